// A test helper: draws a known screen through the real terminal session, so that a test can
// read it back from a terminal. Usage: draw_screen screen|flow DONE_FILE. "screen" clears and
// draws colours, glyphs and a log line full of escape sequences; "flow" prints lines without a
// clear, under whatever the terminal showed. DONE_FILE is created once the session has ended.
#include <cstdio>
#include <string>
#include <string_view>

#include "run/platform.h"
#include "screen/console.h"

namespace {

using vortelin::screen::Console;

// The known screen of the "screen" mode.
void drawScreen(Console& console) {
  console.setColour(7, 0);
  console.clear();
  console.setColour(15, 12);
  console.print("\xc9\xcd\xcd\xbb");
  console.moveTo(2, 10);
  console.setColour(14, 1);
  console.print("Hello");
  console.moveTo(3, 1);
  console.setColour(7, 0);
  // Glyph bytes below 32 (the controls 7, 9-13 and 28-31 left out), 127, and some above.
  console.print(
      std::string_view("\x01\x02\x03\x04\x05\x06\x08\x0e\x0f\x10\x1b\x7f\xb0\xdb\xe1", 15));
  console.moveTo(4, 1);
  console.setColour(10, 0);
  // A hostile log line: its escape bytes must show as glyphs and change nothing.
  console.print("evil \x1b[2J\x1b]0;owned\x1b\\ \x1b[31mred");
  console.setWindow(12, 23);
  console.moveTo(23, 1);
  console.setColour(15, 12);
  for (int line = 1; line <= 14; ++line) {
    console.printLine("view " + std::to_string(line));
  }
  console.moveTo(25, 1);
  console.setColour(28, 0);
  console.print("bottom row");
  console.moveTo(20, 5);
}

// The "flow" mode: lines printed where the shell left the cursor, scrolling its lines up.
void drawFlow(Console& console) {
  for (int line = 1; line <= 22; ++line) {
    console.printLine("line " + std::to_string(line));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: draw_screen screen|flow DONE_FILE\n", stderr);
    return 2;
  }
  std::string mode = argv[1];
  {
    Console console;
    vortelin::run::TerminalSession session(console);
    if (mode == "screen") {
      drawScreen(console);
    } else {
      drawFlow(console);
    }
    vortelin::run::finishTerminal(session, console, 0);
  }
  if (std::FILE* done = std::fopen(argv[2], "w")) {
    std::fclose(done);
  }
  return 0;
}
