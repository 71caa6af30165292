// A test helper: draws a known screen through the real terminal session, so that a test can
// read it back from a terminal. Usage: draw_screen screen|flow|keys DONE_FILE. "screen" clears
// and draws colours, glyphs and a log line full of escape sequences; "flow" prints lines without
// a clear, under whatever the terminal showed; "keys" polls the keyboard until Escape and writes
// each key as hexadecimal bytes, one key a line, to DONE_FILE.keys, after creating
// DONE_FILE.ready once the keyboard is ready. DONE_FILE is created once the session has ended.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "run/terminal_session.h"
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

// Creates an empty file.
void touch(const std::string& path) {
  if (std::FILE* file = std::fopen(path.c_str(), "w")) {
    std::fclose(file);
  }
}

// The "keys" mode: every key up to Escape, as hexadecimal bytes, for ten seconds at most.
void recordKeys(vortelin::run::TerminalSession& session, const std::string& donePath) {
  touch(donePath + ".ready");
  std::string lines;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    std::string key = vortelin::run::pollKey(session);
    if (key.empty()) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      continue;
    }
    for (std::size_t at = 0; at < key.size(); ++at) {
      char hex[4];
      std::snprintf(hex, sizeof hex, at == 0 ? "%02x" : " %02x",
                    static_cast<unsigned>(static_cast<unsigned char>(key[at])));
      lines += hex;
    }
    lines += '\n';
    if (key == "\x1b") {
      break;
    }
  }
  if (std::FILE* file = std::fopen((donePath + ".keys").c_str(), "w")) {
    std::fputs(lines.c_str(), file);
    std::fclose(file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: draw_screen screen|flow|keys DONE_FILE\n", stderr);
    return 2;
  }
  std::string mode = argv[1];
  {
    Console console;
    vortelin::run::TerminalSession session(console, vortelin::run::realTerminal());
    if (mode == "screen") {
      drawScreen(console);
    } else if (mode == "keys") {
      recordKeys(session, argv[2]);
    } else {
      drawFlow(console);
    }
    vortelin::run::finishTerminal(session, console, 0);
  }
  touch(argv[2]);
  return 0;
}
