/*
 * Exact byte strings pin down what the renderer writes for a console. Each test draws on a Console
 * and passes it to renderFrame, either with a second Console holding what the terminal shows, so
 * that just the differences go out, or with a null pointer, so that the written cells are painted
 * without a comparison. rememberFrame brings that second console up to date, so it has to run
 * after one frame and before the changes meant for the next. The last tests cover the plain text
 * form and the pause between frames.
 */
#include "screen/render.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "screen/console.h"
#include "text/cp437.h"

namespace vortelin::screen {
namespace {

// A console after a clear in 7 on 0, painted once: what the terminal shows.
Console clearedAndShown(Console& shown) {
  Console now;
  now.clear();
  // Without this the blanks written by clear would count as changes and turn up in the first frame
  // a test compares.
  rememberFrame(now, shown);
  return now;
}

// The frame with the renderer's own sequences taken out: the glyphs alone.
std::string glyphsOnly(const std::string& frame) {
  static const std::regex kSequence("\x1b\\[[0-9;?]*[A-Za-z]");
  return std::regex_replace(frame, kSequence, "");
}

TEST(RenderFrame, SmallChangePaintsOnlyThatChangeInItsColours) {
  Console shown;
  Console now = clearedAndShown(shown);
  now.moveTo(3, 5);
  now.setColour(14, 12);
  now.print("Hi");
  // Foreground 14 is 8 + 6: bright gives the 90 range and palette colour 6 is terminal colour 3,
  // hence 93. Background 12 loses its 8, and the remaining 4 is terminal colour 1, hence 41. The
  // cursor ends in column 7, after two characters from column 5.
  EXPECT_EQ(renderFrame(now, &shown), "\x1b[?25l\x1b[3;5H\x1b[0;93;41mHi\x1b[0m\x1b[3;7H\x1b[?25h");

  rememberFrame(now, shown);
  EXPECT_EQ(renderFrame(now, &shown), "");  // nothing changed: nothing to write
  now.moveTo(10, 1);
  EXPECT_EQ(renderFrame(now, &shown), "\x1b[?25l\x1b[10;1H\x1b[?25h");

  // Two changes apart on one row: the cursor is placed for each; a pair already set stays.
  rememberFrame(now, shown);
  now.moveTo(4, 1);
  now.print("a");
  now.moveTo(4, 3);
  now.print("b");
  now.moveTo(4, 80);
  now.print("c");
  // The offset of 2 puts row 4 on terminal row 6. Printing in column 80 leaves the cursor pending
  // a wrap, and it is placed on column 80, not past the edge.
  EXPECT_EQ(renderFrame(now, &shown, 2),
            "\x1b[?25l\x1b[6;1H\x1b[0;93;41ma\x1b[6;3Hb\x1b[6;80Hc\x1b[0m\x1b[6;80H\x1b[?25h");
}

TEST(RenderFrame, ColourPairsUseThePaletteOnTheTerminal) {
  struct Case {
    int foreground;
    int background;
    const char* sequence;
  };
  // The terminal swaps the red and blue bits, so 1 becomes 4 and 6 becomes 3. Foregrounds from 16
  // blink: 30 is 16 + 14, giving 93 and a 5 at the end. Backgrounds use their low three bits, so 9
  // shows as 1, which is 44.
  const std::vector<Case> cases = {
      {7, 0, "\x1b[0;37;40m"},    {15, 12, "\x1b[0;97;41m"},  {1, 1, "\x1b[0;34;44m"},
      {4, 6, "\x1b[0;31;43m"},    {8, 15, "\x1b[0;90;47m"},   {6, 3, "\x1b[0;33;46m"},
      {30, 9, "\x1b[0;93;44;5m"}, {16, 0, "\x1b[0;30;40;5m"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.foreground) + " on " + std::to_string(row.background));
    Console now;
    now.setColour(row.foreground, row.background);
    now.print("x");
    std::string frame = renderFrame(now, nullptr);
    EXPECT_NE(frame.find(std::string(row.sequence) + "x"), std::string::npos) << frame;
  }
}

TEST(RenderFrame, WithoutColourOnlyExtractedLinesStandOutInBold) {
  Console shown;
  Console now = clearedAndShown(shown);
  now.setColour(11, 0);
  now.print("Vortelin");
  now.setWindow(12, 23);
  now.moveTo(22, 1);
  now.setColour(7, 12);
  now.print("log line");
  now.moveTo(23, 1);
  now.setColour(14, 12);
  now.print("extracted");
  now.moveTo(25, 1);
  now.setColour(28, 0);  // blinking
  now.print("x");
  const std::string frame = renderFrame(now, &shown, 0, false);
  // Bold follows the highlight pair 14 on 12, not brightness: 11 on 0 stays plain, and 28, which
  // is 16 + 12, blinks without bold. The log line needs no sequence of its own because plain is
  // still set.
  EXPECT_EQ(frame,
            "\x1b[?25l\x1b[1;1H\x1b[0mVortelin\x1b[22;1Hlog line\x1b[23;1H\x1b[0;1mextracted"
            "\x1b[25;1H\x1b[0;5mx\x1b[0m\x1b[25;2H\x1b[?25h");
  static const std::regex kColour("\x1b\\[[0-9;]*(3|4|9|10)[0-9]m");
  EXPECT_FALSE(std::regex_search(frame, kColour));
  EXPECT_EQ(glyphsOnly(frame), glyphsOnly(renderFrame(now, &shown)));
}

TEST(RenderFrame, EveryByteGoesOutAsItsGlyphAndEscapeOnlyInOwnSequences) {
  Console now;
  now.setWindow(1, 25);
  for (int byte = 0; byte < 256; ++byte) {
    // The cells are filled directly because print would act on control bytes instead of storing
    // them. This array counts from 0, and byte 255 lands in row index 3, column index 15.
    Cell& cell = now.cells[byte / kColumns][byte % kColumns];
    cell = Cell{static_cast<unsigned char>(byte), 7, 0, true};
  }
  std::string frame = renderFrame(now, nullptr);
  // Every 27 in the frame starts one of the renderer's own sequences.
  static const std::regex kOwnSequence("^\x1b\\[(\\?25[lh]|[0-9]+;[0-9]+H|0(;[0-9]+)*m)");
  for (std::size_t at = frame.find('\x1b'); at != std::string::npos;
       at = frame.find('\x1b', at + 1)) {
    EXPECT_TRUE(std::regex_search(frame.substr(at, 20), kOwnSequence)) << "at " << at;
  }
  std::string glyphs = glyphsOnly(frame);
  for (char byte : glyphs) {
    auto value = static_cast<unsigned char>(byte);
    // The bytes of a multi-byte UTF-8 glyph are all 0x80 or higher, so a hit here is a real
    // control byte.
    EXPECT_FALSE(value < 0x20 || value == 0x7f) << "raw control byte " << int{value};
  }
  std::string expected;
  for (int byte = 0; byte < 256; ++byte) {
    expected += text::cp437Glyph(static_cast<unsigned char>(byte));
  }
  EXPECT_EQ(glyphs, expected);
  EXPECT_EQ(text::cp437Glyph(1), "\u263A");
  EXPECT_EQ(text::cp437Glyph(13), "\u266A");
  EXPECT_EQ(text::cp437Glyph(27), "\u2190");
  EXPECT_EQ(text::cp437Glyph(127), "\u2302");
  EXPECT_EQ(text::cp437Glyph(205), "\u2550");
  EXPECT_EQ(text::cp437Glyph(255), "\u00A0");
}

TEST(RenderFrame, CellsNeverWrittenAreLeftToTheTerminal) {
  Console now;
  now.cursorRow = 7;
  now.cursorColumn = 3;
  // Even with nothing to compare against, unwritten cells give neither blanks nor colours, just
  // the cursor position.
  EXPECT_EQ(renderFrame(now, nullptr), "\x1b[?25l\x1b[7;3H\x1b[?25h");
}

TEST(RenderFrame, ScrollsAreRepeatedOnTheTerminalBeforePainting) {
  Console now;
  now.cursorRow = 24;
  now.print("x");
  now.printLine("");
  // Rows the program never wrote moved up with the scroll: the terminal scrolls its rows 1-24.
  std::string frame = renderFrame(now, nullptr, 10);
  // With offset 10, rows 1 to 24 are terminal rows 11 to 34. A line feed on the bottom margin
  // scrolls the band, and the margins are then reset. The x moves from row 24 to 23, so it is
  // painted on terminal row 33.
  EXPECT_EQ(frame.find("\x1b[?25l\x1b[0m\x1b[11;34r\x1b[34;1H\n\x1b[r"), 0u) << frame;
  EXPECT_NE(frame.find("\x1b[33;1H\x1b[0;37;40mx"), std::string::npos);
  EXPECT_NE(frame.find("\x1b[34;1H" + std::string(80, ' ')), std::string::npos);

  // Thousands of scrolls of one band cost at most a band's height of line feeds.
  Console shown;
  Console view = clearedAndShown(shown);
  view.setWindow(12, 23);
  view.moveTo(23, 1);
  for (int line = 0; line < 5000; ++line) {
    view.printLine("line " + std::to_string(line));
  }
  std::string viewFrame = renderFrame(view, &shown);
  // The band of rows 12 to 23 is 12 high, so 12 line feeds already push out all it held.
  EXPECT_NE(viewFrame.find("\x1b[12;23r\x1b[23;1H" + std::string(12, '\n') + "\x1b[r"),
            std::string::npos);
  EXPECT_NE(viewFrame.find("line 4999"), std::string::npos);
  // The last line end left row 23 blank: rows 12 to 22 hold the last eleven lines.
  EXPECT_NE(viewFrame.find("line 4989"), std::string::npos);
  EXPECT_EQ(viewFrame.find("line 4988"), std::string::npos);
}

TEST(RenderFrame, ForgottenScrollsAreNotGuessedButWrittenCellsStillPainted) {
  Console shown;
  Console now;
  rememberFrame(now, shown);
  // More runs of different bands than the console keeps.
  for (int run = 0; run < kScrollRunsKept + 2; ++run) {
    // Alternating the top row between 1 and 2 keeps neighbouring scrolls from joining into one
    // run.
    int top = 1 + run % 2;
    now.setWindow(top, 24);
    now.moveTo(24, 1);
    now.printLine("r");
  }
  std::string frame = renderFrame(now, &shown);
  EXPECT_EQ(frame.find('\n'), std::string::npos);
  EXPECT_FALSE(std::regex_search(frame, std::regex("\x1b\\[[0-9;]*r"))) << "no scrolling margins";
  EXPECT_NE(frame.find("\x1b[0;37;40m"), std::string::npos);
}

TEST(PlainText, RowsAreTrimmedAndTrailingEmptyRowsDropped) {
  Console console;
  EXPECT_EQ(plainText(console), "");
  console.print("Vortelin  ");
  console.moveTo(3, 5);
  console.print(std::string("\xc9\xcd\xbb\x01", 4));
  console.moveTo(5, 80);
  // The length is given because a literal holding just a 0 would convert to an empty string.
  console.print(std::string(1, '\0'));  // a 0 shows as a blank: trimmed like one
  console.moveTo(6, 1);
  console.setColour(15, 12);
  console.print("   ");
  // Row 2 stays as an empty line because row 3 has text, while rows 5 and 6 hold just blanks and
  // vanish, whatever their colours.
  EXPECT_EQ(plainText(console), "Vortelin\n\n    \u2554\u2550\u2557\u263A\n");
}

TEST(RepaintDue, AboutThirtyTimesASecond) {
  EXPECT_FALSE(repaintDue(1'000'000'000, 1'000'000'000 + kFrameNanos - 1));
  EXPECT_TRUE(repaintDue(1'000'000'000, 1'000'000'000 + kFrameNanos));
  // The bounds allow 29 to 31 frames a second, about 32.3 to 34.5 milliseconds each.
  EXPECT_GE(kFrameNanos, 1'000'000'000 / 31);
  EXPECT_LE(kFrameNanos, 1'000'000'000 / 29);
}

}  // namespace
}  // namespace vortelin::screen
