#include "screen/status_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "screen/render.h"
#include "support/console_rows.h"
#include "text/clock.h"
#include "text/number_forms.h"

namespace vortelin::screen {
namespace {

// The code page 437 form of a row written with the box-drawing characters in UTF-8.
std::string cp437(std::string_view utf8) {
  static const std::vector<std::pair<std::string_view, char>> kBoxes = {
      {"╔", '\xC9'}, {"╗", '\xBB'}, {"╚", '\xC8'}, {"╝", '\xBC'}, {"═", '\xCD'}};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    bool box = false;
    for (const auto& [glyph, byte] : kBoxes) {
      if (utf8.substr(i, glyph.size()) == glyph) {
        out += byte;
        i += glyph.size();
        box = true;
        break;
      }
    }
    if (!box) {
      out += utf8[i++];
    }
  }
  return out;
}

// A row written from column `column`, blank elsewhere, as the 80 bytes of the row.
std::string rowOf(std::string_view utf8, int column = 1) {
  std::string row(static_cast<std::size_t>(column - 1), ' ');
  row += cp437(utf8);
  row.resize(kColumns, ' ');
  return row;
}

// A row holding texts at the given columns, blank elsewhere.
std::string placed(const std::vector<std::pair<int, std::string>>& texts) {
  std::string row(kColumns, ' ');
  for (const auto& [column, text] : texts) {
    row.replace(static_cast<std::size_t>(column - 1), text.size(), text);
  }
  return row;
}

// count times a UTF-8 glyph.
std::string repeated(std::string_view glyph, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += glyph;
  }
  return text;
}

// Every row is compared with its trailing blanks.
std::string rowText(const Console& console, int row) { return testing::rowBytes(console, row); }

// The text from a column up to the next blank.
std::string wordAt(const Console& console, int row, int column) {
  std::string text;
  for (; column <= kColumns && console.cell(row, column).ch != ' '; ++column) {
    text += static_cast<char>(console.cell(row, column).ch);
  }
  return text;
}

struct Colours {
  int foreground;
  int background;
};

// Expects every cell of a row's columns first to last to hold the colour pair.
void expectColours(const Console& console, int row, int first, int last, Colours colours) {
  for (int column = first; column <= last; ++column) {
    const Cell& cell = console.cell(row, column);
    if (cell.foreground != colours.foreground || cell.background != colours.background) {
      ADD_FAILURE() << "row " << row << " column " << column << " is " << int{cell.foreground}
                    << " on " << int{cell.background} << ", expected " << colours.foreground
                    << " on " << colours.background;
      return;
    }
  }
}

// Where later output lands: the cursor, the colours and the print window.
void expectSamePlace(const Console& actual, const Console& expected) {
  EXPECT_EQ(actual.cursorRow, expected.cursorRow);
  EXPECT_EQ(actual.cursorColumn, expected.cursorColumn);
  EXPECT_EQ(actual.foreground, expected.foreground);
  EXPECT_EQ(actual.background, expected.background);
  EXPECT_EQ(actual.windowTop, expected.windowTop);
  EXPECT_EQ(actual.windowBottom, expected.windowBottom);
}

// The console state that decides where later output lands.
void expectSameState(const Console& actual, const Console& expected) {
  expectSamePlace(actual, expected);
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const Cell& a = actual.cell(row, column);
      const Cell& e = expected.cell(row, column);
      if (a.ch != e.ch || a.foreground != e.foreground || a.background != e.background ||
          a.written != e.written) {
        ADD_FAILURE() << "cell " << row << "," << column << " differs";
        return;
      }
    }
  }
  // The scrolls the terminal layer repeats for rows the program never wrote.
  EXPECT_EQ(actual.scrolledLines, expected.scrolledLines);
  ASSERT_EQ(actual.scrollRunCount, expected.scrollRunCount);
  for (std::uint64_t serial = 0; serial < actual.scrollRunCount; ++serial) {
    const ScrollRun& a = actual.scrollRuns[serial % kScrollRunsKept];
    const ScrollRun& e = expected.scrollRuns[serial % kScrollRunsKept];
    EXPECT_EQ(a.top, e.top);
    EXPECT_EQ(a.bottom, e.bottom);
    EXPECT_EQ(a.firstLine, e.firstLine);
    EXPECT_EQ(a.count, e.count);
  }
}

constexpr Colours kLabel{12, 0};
constexpr Colours kValue{15, 0};
constexpr Colours kTitle{11, 0};
constexpr Colours kPanel{10, 0};
constexpr Colours kWindow{15, 12};

// What a run hands the status display: its settings, its counters and its clock.
struct ScreenRun {
  explicit ScreenRun(const std::string& viewMode) { settings.viewMode = viewMode; }
  ScreenRun(const ScreenRun&) = delete;
  ScreenRun& operator=(const ScreenRun&) = delete;

  struct Settings {
    std::string logPath = "BINKLEY.LOG";
    std::string extractPath = "VORTELIN.OUT";
    std::string configPath = "VORTELIN.CFG";
    std::string nodeAddress = "2:280/1.0";
    std::string viewMode;
  } settings;
  ProgressCounts counters;
  StatusDisplay display;
  // The display's console as it stands: reading it shows nothing held back since the last frame.
  Console& console = display.console();
  float runStartSeconds = 0;
  text::Clock clock;
};

ScreenRun makeRun(const std::string& viewMode) { return ScreenRun(viewMode); }

// The console as the next drawing finds it, from a copy of the display.
Console settledCopy(const ScreenRun& run) {
  StatusDisplay copy = run.display;
  return copy.console();
}

// The display's operations as the run driver calls them.
void drawStatusScreen(ScreenRun& run) {
  const ScreenRun::Settings& s = run.settings;
  drawStatusScreen(run.display,
                   {s.logPath, s.extractPath, s.configPath, s.nodeAddress, s.viewMode});
}
void updateProgress(ScreenRun& run) { updateProgress(run.display, run.counters); }
void showViewLine(ScreenRun& run, std::string_view line, int colour) {
  showViewLine(run.display, line, colour);
}
// A frame: the display writes what it held back as its console is asked for.
void takeFrame(ScreenRun& run) { run.display.console(); }
void showClosingScreen(ScreenRun& run) {
  showClosingScreen(run.display, run.counters.extracts, run.settings.extractPath,
                    run.runStartSeconds, text::clockSeconds(run.clock()));
}

// The rows both layouts share, 1 to 10.
void expectUpperRows(const Console& console, const std::string& viewMode) {
  const std::vector<std::string> rows = {
      rowOf("Vortelin Version 1.30  Copyright (C) 2026 The Vortelin developers"),
      rowOf("Session extractor and toll calculator for mailer logs"),
      rowOf(""),
      rowOf("Input : BINKLEY.LOG"),
      rowOf("Output: VORTELIN.OUT"),
      rowOf("Config: VORTELIN.CFG"),
      rowOf("Node  : 2:280/1.0                       View  : " + viewMode),
      rowOf("Bytes :           of:                   Percnt: "),
      rowOf("Lines :                                 Xtract: "),
      rowOf(""),
  };
  for (int row = 1; row <= 10; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(rowText(console, row), rows[static_cast<std::size_t>(row - 1)]);
  }
  expectColours(console, 1, 1, 65, kTitle);
  expectColours(console, 2, 1, 53, kTitle);
  for (int row = 4; row <= 7; ++row) {
    expectColours(console, row, 1, 8, kLabel);
  }
  expectColours(console, 4, 9, 19, kValue);
  expectColours(console, 5, 9, 20, kValue);
  expectColours(console, 6, 9, 20, kValue);
  expectColours(console, 7, 9, 17, kValue);
  expectColours(console, 7, 41, 48, kLabel);
  expectColours(console, 7, 49, 48 + static_cast<int>(viewMode.size()), kValue);
  expectColours(console, 8, 1, 48, kTitle);
  expectColours(console, 9, 1, 48, kTitle);
}

TEST(StatusScreen, LogNameOfSeveralReplacesTheInputRowAndLeavesTheRestAlone) {
  ScreenRun run = makeRun("OFF");
  drawStatusScreen(run);
  const Console before = settledCopy(run);
  showLogName(run.display, "/var/spool/mailer/BINKLEY.LOG.1", 2, 3);
  EXPECT_EQ(rowText(run.console, 4), rowOf("Input : /var/spool/mailer/BINKLEY.LOG.1 (2 of 3)"));
  // A long path loses its middle, its count stays whole; a shorter name blanks the longer one.
  const std::string longPath = "/" + std::string(50, 'a') + "/" + std::string(50, 'b') + ".LOG";
  showLogName(run.display, longPath, 12, 31);
  const std::string shown = rowText(run.console, 4);
  EXPECT_TRUE(shown.ends_with("bbbb.LOG (12 of 31) ")) << shown;
  EXPECT_NE(shown.find("aaa...bbb"), std::string::npos) << shown;
  showLogName(run.display, "B", 3, 3);
  EXPECT_EQ(rowText(run.console, 4), rowOf("Input : B (3 of 3)"));
  expectColours(run.console, 4, 9, 18, kValue);
  for (int row = 1; row <= kRows; ++row) {
    if (row != 4) {
      EXPECT_EQ(rowText(run.console, row), rowText(before, row)) << "row " << row;
    }
  }
  EXPECT_EQ(run.console.cursorRow, before.cursorRow);
  EXPECT_EQ(run.console.foreground, before.foreground);
}

TEST(StatusScreen, QuietLayoutRowByRow) {
  ScreenRun run = makeRun("OFF");
  drawStatusScreen(run);
  const Console& console = run.console;
  expectUpperRows(console, "OFF");
  EXPECT_EQ(rowText(console, 11), rowOf(" View Mode OFF ══ Press ESC to abort ", 21));
  expectColours(console, 11, 21, 57, kWindow);
  expectColours(console, 11, 1, 20, {7, 0});
  expectColours(console, 11, 58, 80, {7, 0});
  for (int row = 12; row <= kRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(rowText(console, row), rowOf(""));
    expectColours(console, row, 1, 80, {7, 0});
  }
  EXPECT_EQ(console.foreground, 15);
  EXPECT_EQ(console.background, 12);
}

TEST(StatusScreen, ViewLayoutRowByRow) {
  ScreenRun run = makeRun("ON");
  drawStatusScreen(run);
  const Console& console = run.console;
  expectUpperRows(console, "ON");
  EXPECT_EQ(
      rowText(console, 11),
      cp437("╔═════════════════════ View Mode ON ══ Press ESC to abort ═════════════════════╗"));
  for (int row = 12; row <= 23; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(rowText(console, row), rowOf(""));
  }
  EXPECT_EQ(rowText(console, 24), cp437("╚" + repeated("═", 78) + "╝"));
  for (int row = 11; row <= 24; ++row) {
    expectColours(console, row, 1, 80, kWindow);
  }
  EXPECT_EQ(rowText(console, 25), rowOf(""));
  // The 80-character rows leave no line end behind: nothing scrolled, the cursor is pending on
  // the bottom frame.
  EXPECT_EQ(console.cursorRow, 24);
  EXPECT_EQ(console.cursorColumn, 81);
}

TEST(StatusScreen, PathTooLongForItsRowLosesItsMiddle) {
  ScreenRun run = makeRun("OFF");
  const std::string log = "/var/spool/mailer/" + std::string(60, 'L') + "/BINKLEY.LOG";
  const std::string extract = "/home/sysop/" + std::string(78, 'X') + "/NODE5.OUT";
  ASSERT_EQ(extract.size(), 100u);
  run.settings.logPath = log;
  run.settings.extractPath = extract;
  run.settings.configPath = std::string(72, 'C');
  drawStatusScreen(run);
  // Both ends of a path stay, 72 characters in all, and every row keeps its own text.
  EXPECT_EQ(rowText(run.console, 4),
            rowOf("Input : " + log.substr(0, 35) + "..." + log.substr(log.size() - 34)));
  EXPECT_EQ(rowText(run.console, 5), rowOf("Output: " + extract.substr(0, 35) + "..." +
                                           extract.substr(extract.size() - 34)));
  EXPECT_EQ(rowText(run.console, 6), rowOf("Config: " + std::string(72, 'C')));
  EXPECT_EQ(rowText(run.console, 7).substr(0, 17), "Node  : 2:280/1.0");
  EXPECT_EQ(rowText(run.console, 8).substr(0, 22), "Bytes :           of: ");
}

TEST(StatusScreen, CentredColumn) {
  struct Row {
    std::size_t length;
    int column;
  };
  for (const Row& row : std::vector<Row>{
           {0, 40}, {37, 21}, {43, 18}, {46, 17}, {78, 1}, {79, 1}, {80, 1}, {200, 1}}) {
    SCOPED_TRACE("length " + std::to_string(row.length));
    EXPECT_EQ(centredColumn(std::string(row.length, 'x')), row.column);
  }
}

// The panel as the eager algorithm draws it after every line.
// A view line written at once, the way the window shows it: scroll, then the line on row 23
// (in view mode only).
void eagerViewLine(ScreenRun& run, std::string_view line, int colour) {
  if (run.settings.viewMode != "ON") {
    return;
  }
  Console& console = run.console;
  console.setWindow(12, 23);
  console.setColour(colour, kWindowBackground);
  console.moveTo(23, 1);
  console.printLine("");
  console.print(line);
}

void eagerProgress(ScreenRun& run) {
  Console& console = run.console;
  console.setWindow(1, 25);
  console.setColour(10, 0);
  const ProgressCounts& c = run.counters;
  std::string percent =
      c.logSize == 0 ? "100%" : text::bareNumber(c.bytesRead * 100 / c.logSize) + "%";
  console.moveTo(8, 8);
  console.print(text::printedNumber(c.bytesRead));
  console.moveTo(8, 22);
  console.print(text::printedNumber(c.logSize));
  console.moveTo(8, 49);
  console.print(percent);
  console.moveTo(9, 8);
  console.print(text::printedNumber(c.linesRead));
  console.moveTo(9, 48);
  console.print(text::printedNumber(c.extracts));
}

TEST(ProgressPanel, ValuesAfterAFewLines) {
  ScreenRun run = makeRun("OFF");
  drawStatusScreen(run);
  run.counters.logSize = 100000;
  run.counters.bytesRead = 1000;
  run.counters.linesRead = 3;
  updateProgress(run);
  run.counters.bytesRead = 1234;
  run.counters.linesRead = 4;
  run.counters.extracts = 12;
  updateProgress(run);
  takeFrame(run);
  const Console& console = run.console;
  EXPECT_EQ(
      rowText(console, 8),
      placed(
          {{1, "Bytes :"}, {9, "1234"}, {19, "of:"}, {23, "100000"}, {41, "Percnt:"}, {49, "1%"}}));
  EXPECT_EQ(rowText(console, 9), placed({{1, "Lines :"}, {9, "4"}, {41, "Xtract:"}, {49, "12"}}));
  expectColours(console, 8, 1, 7, kTitle);
  expectColours(console, 8, 8, 13, kPanel);
  expectColours(console, 8, 14, 21, kTitle);
  expectColours(console, 8, 22, 29, kPanel);
  expectColours(console, 8, 41, 48, kTitle);
  expectColours(console, 8, 49, 50, kPanel);
  expectColours(console, 9, 8, 10, kPanel);
  expectColours(console, 9, 41, 47, kTitle);
  expectColours(console, 9, 48, 51, kPanel);
  for (int row = 12; row <= kRows; ++row) {
    EXPECT_EQ(rowText(console, row), rowOf("")) << "row " << row;
  }

  // A value one digit shorter leaves nothing behind: the trailing blank covers the old digit.
  run.counters.bytesRead = 999;
  updateProgress(run);
  takeFrame(run);
  EXPECT_EQ(rowText(console, 8).substr(0, 30),
            placed({{1, "Bytes :"}, {9, "999"}, {19, "of:"}, {23, "100000"}}).substr(0, 30));

  // Ten digits would reach the "o" of "of:": the rest of the row moves one column to the right,
  // labels in their colours, and nothing is left where they stood.
  run.counters.bytesRead = 1234567890;
  updateProgress(run);
  takeFrame(run);
  EXPECT_EQ(rowText(console, 8), placed({{1, "Bytes :"},
                                         {9, "1234567890"},
                                         {20, "of:"},
                                         {24, "100000"},
                                         {42, "Percnt:"},
                                         {50, "1234567%"}}));
  expectColours(console, 8, 8, 19, kPanel);
  expectColours(console, 8, 20, 22, kTitle);
  expectColours(console, 8, 23, 30, kPanel);
  expectColours(console, 8, 42, 49, kTitle);
  expectColours(console, 8, 50, 57, kPanel);
}

// Counts and sizes of any length keep every label whole: a value that needs more room than its
// field pushes all that follows it on the row to the right, one blank after it. A size that is not
// known (a pipe before its end) leaves the size and the percentage blank.
TEST(ProgressPanel, LongValuesPushTheRestOfTheRow) {
  struct Row {
    std::int64_t bytesRead;
    std::int64_t logSize;
    std::vector<std::pair<int, std::string>> shown;
  };
  const std::vector<Row> rows = {
      {999999999,
       999999999,
       {{9, "999999999"}, {19, "of:"}, {23, "999999999"}, {41, "Percnt:"}, {49, "100%"}}},
      {4325960201,
       4325960201,
       {{9, "4325960201"}, {20, "of:"}, {24, "4325960201"}, {42, "Percnt:"}, {50, "100%"}}},
      {5,
       100000000000000000,
       {{9, "5"}, {19, "of:"}, {23, "100000000000000000"}, {42, "Percnt:"}, {50, "0%"}}},
      {12345678901234567,
       12345678901234567,
       {{9, "12345678901234567"},
        {27, "of:"},
        {31, "12345678901234567"},
        {49, "Percnt:"},
        {57, "100%"}}},
      {5212, -1, {{9, "5212"}, {19, "of:"}, {41, "Percnt:"}}},
      {1234567890, -1, {{9, "1234567890"}, {20, "of:"}, {42, "Percnt:"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.bytesRead) + " of " + std::to_string(row.logSize));
    ScreenRun run = makeRun("OFF");
    drawStatusScreen(run);
    run.counters.bytesRead = row.bytesRead;
    run.counters.logSize = row.logSize;
    updateProgress(run);
    takeFrame(run);
    std::vector<std::pair<int, std::string>> shown = row.shown;
    shown.emplace(shown.begin(), 1, "Bytes :");
    EXPECT_EQ(rowText(run.console, 8), placed(shown));
    EXPECT_EQ(rowText(run.console, 9),
              placed({{1, "Lines :"}, {9, "0"}, {41, "Xtract:"}, {49, "0"}}));
  }
}

TEST(ProgressPanel, PercentageInWholeNumbers) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  struct Row {
    std::int64_t bytesRead;
    std::int64_t logSize;
    const char* text;
  };
  for (const Row& row : std::vector<Row>{{0, 100, "0%"},
                                         {53, 100, "53%"},
                                         {29, 100, "29%"},
                                         {999, 1000, "99%"},
                                         {12, 10, "120%"},
                                         {10, 0, "100%"},
                                         {kMax - 1, kMax, "99%"},
                                         {kMax, kMax, "100%"},
                                         {kMax, 1, "922337203685477580700%"}}) {
    SCOPED_TRACE(row.text);
    ScreenRun run = makeRun("OFF");
    drawStatusScreen(run);
    run.counters.bytesRead = row.bytesRead;
    run.counters.logSize = row.logSize;
    updateProgress(run);
    takeFrame(run);
    const std::string panel = rowText(run.console, 8);
    const std::size_t label = panel.find("Percnt: ");
    ASSERT_NE(label, std::string::npos) << panel;
    EXPECT_EQ(wordAt(run.console, 8, static_cast<int>(label) + 9), row.text);
  }
}

// A followed log grows after it was read to its end: the percentage falls, and nothing of the
// longer text stays behind it.
TEST(ProgressPanel, FallingPercentageLeavesNoRestOfTheOldOne) {
  ScreenRun run = makeRun("OFF");
  drawStatusScreen(run);
  run.counters.bytesRead = run.counters.logSize = 979;
  updateProgress(run);
  takeFrame(run);
  run.counters.logSize = 2454;
  updateProgress(run);
  takeFrame(run);
  std::string panel = rowText(run.console, 8);
  panel.erase(panel.find_last_not_of(' ') + 1);
  EXPECT_TRUE(panel.ends_with("Percnt: 39%")) << panel;
}

// Runs the same scan-like sequence with the lazy panel and with the eager one: after every
// step both consoles must lead later output to the same place, and once the pending values are
// written the screens must be the same cell for cell.
TEST(ProgressPanel, LazyPanelMatchesEagerDrawing) {
  for (const std::string mode : {"ON", "OFF"}) {
    SCOPED_TRACE(mode);
    ScreenRun lazy = makeRun(mode);
    ScreenRun eager = makeRun(mode);
    lazy.counters.logSize = eager.counters.logSize = 5000;
    drawStatusScreen(lazy);
    drawStatusScreen(eager);
    for (int step = 1; step <= 40; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      // Step 7 shows exactly 80 characters, which leaves the cursor pending a wrap.
      const std::string line =
          step == 7
              ? std::string(80, 'w')
              : std::string(static_cast<std::size_t>(step * 7 % 97), 'a') + std::to_string(step);
      for (ScreenRun* run : {&lazy, &eager}) {
        run->counters.bytesRead += static_cast<std::int64_t>(line.size()) + 2;
        run->counters.linesRead += 1;
        if (step % 9 == 0) {
          run->counters.extracts += 1;
        }
      }
      if (step % 5 == 3) {
        // A line taken into a session: counted but neither shown nor put on the panel.
        continue;
      }
      const int colour = step % 9 == 0 ? kHighlightColour : kNormalColour;
      showViewLine(lazy, line, colour);
      eagerViewLine(eager, line, colour);
      if (step % 7 == 0) {
        // A frame shown between a view line and the panel (the cursor may be pending a wrap).
        takeFrame(lazy);
        expectSameState(lazy.console, eager.console);
      }
      updateProgress(lazy);
      eagerProgress(eager);
      // Where later output lands, as anything that draws next finds the console: seen on a
      // settled copy, so that what the display holds back stays held back.
      const Console next = settledCopy(lazy);
      EXPECT_EQ(next.cursorRow, eager.console.cursorRow);
      EXPECT_EQ(next.cursorColumn, eager.console.cursorColumn);
      EXPECT_EQ(next.foreground, eager.console.foreground);
      EXPECT_EQ(next.background, eager.console.background);
      EXPECT_EQ(next.windowTop, eager.console.windowTop);
      EXPECT_EQ(next.windowBottom, eager.console.windowBottom);
      if (step % 4 == 0) {
        takeFrame(lazy);
        expectSameState(lazy.console, eager.console);
      }
    }
    // Output at the cursor the panel left lands alike, once the values are written.
    takeFrame(lazy);
    lazy.console.print("after");
    eager.console.print("after");
    expectSameState(lazy.console, eager.console);
  }
}

// View lines held back until the next frame against lines written at once: random lines of
// every length around one and two rows, exact multiples of a row and lines of many rows, NUL
// and other bytes that show as glyphs, tabs anywhere (also where they reach column 80 or start
// a row), some other control bytes (which are written at once, after the rows held back), long
// runs between frames, and frames right after a view line.
TEST(ViewWindow, HeldBackLinesMatchLinesWrittenAtOnce) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> length(0, 170);
  std::uniform_int_distribution<int> manyRows(0, 2000);
  std::uniform_int_distribution<int> percent(0, 99);
  const std::string glyphs("abc XYZ09:/\xB0\xDB\0\x1b\x01\x1a", 17);
  const std::string controls = "\x07\x09\x0a\x0d\x1c\x1d\x1e\x1f";
  const std::vector<int> rowEdges = {79, 80, 81, 159, 160, 960, 961, 1040};
  ScreenRun held = makeRun("ON");
  ScreenRun atOnce = makeRun("ON");
  held.counters.logSize = atOnce.counters.logSize = 1'000'000;
  drawStatusScreen(held);
  drawStatusScreen(atOnce);
  int frames = 0;
  for (int step = 1; step <= 4000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::string line;
    const int kind = percent(random);
    const int size = kind < 55   ? length(random) % 81
                     : kind < 85 ? length(random)
                     : kind < 93 ? manyRows(random)
                                 : rowEdges[static_cast<std::size_t>(step) % rowEdges.size()];
    for (int i = 0; i < size; ++i) {
      line += glyphs[static_cast<std::size_t>(percent(random)) % glyphs.size()];
    }
    if (kind >= 93 && step % 3 == 0) {
      // A tab right at the row's end or after it, in the pending wrap.
      line += "\tx";
    }
    if (percent(random) < 10) {
      for (int tabs = percent(random) % 4 + 1; tabs > 0; --tabs) {
        line.insert(line.empty() ? 0 : static_cast<std::size_t>(manyRows(random)) % line.size(), 1,
                    '\t');
      }
    }
    if (percent(random) < 3) {
      line.insert(line.size() / 2, 1, controls[static_cast<std::size_t>(step) % controls.size()]);
    }
    const int colour = percent(random) < 20 ? kHighlightColour : kNormalColour;
    for (ScreenRun* run : {&held, &atOnce}) {
      run->counters.bytesRead += static_cast<std::int64_t>(line.size()) + 2;
      run->counters.linesRead += 1;
    }
    showViewLine(held, line, colour);
    eagerViewLine(atOnce, line, colour);
    if (percent(random) < 70) {
      updateProgress(held);
      updateProgress(atOnce);
      takeFrame(atOnce);
    }
    // Frames now and then, after runs of up to some hundred lines.
    if (percent(random) < 2) {
      ++frames;
      takeFrame(held);
      takeFrame(atOnce);
      expectSameState(held.console, atOnce.console);
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
  takeFrame(held);
  takeFrame(atOnce);
  expectSameState(held.console, atOnce.console);
  EXPECT_EQ(held.console.bells, atOnce.console.bells);
  EXPECT_GT(atOnce.console.bells, 0u);
  EXPECT_GT(frames, 20);
}

std::vector<std::string> windowRows(const Console& console) {
  std::vector<std::string> rows;
  for (int row = 12; row <= 23; ++row) {
    rows.push_back(rowText(console, row));
  }
  return rows;
}

// The same cells, bells and place of later output; lines given up unseen scroll one row each,
// so the counts of scrolls may differ (the frames, which repeat them, do not).
void expectSameLook(const Console& actual, const Console& expected) {
  EXPECT_EQ(actual.cells, expected.cells);
  EXPECT_EQ(actual.bells, expected.bells);
  expectSamePlace(actual, expected);
}

// Paints a frame of each run onto what its terminal shows: the same bytes, and then the same look.
void expectSameFrame(ScreenRun& actual, Console& actualShown, ScreenRun& expected,
                     Console& expectedShown) {
  const std::string actualFrame = renderFrame(actual.display.console(), &actualShown);
  const std::string expectedFrame = renderFrame(expected.display.console(), &expectedShown);
  EXPECT_EQ(actualFrame, expectedFrame);
  rememberFrame(actual.console, actualShown);
  rememberFrame(expected.console, expectedShown);
  expectSameLook(actual.console, expected.console);
}

// A run of lines taken at once, whole or in two pieces, against its lines shown one by one: runs
// of one line to a few hundred, every line end, tabs and bells anywhere, some other control bytes
// (also among the latest lines of a run), long lines, and frames after some runs, which must paint
// the same bytes on the terminal.
TEST(ViewWindow, RunOfLinesMatchesItsLinesShownOneByOne) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> runLines(1, 300);
  const std::string glyphs = "abc XYZ09:/\xB0\xDB\x1b\x01";
  const std::string controls = "\x0b\x0c\x1c\x1d\x1e\x1f";
  const std::vector<std::string> lineEnds = {"\r\n", "\r", "\n"};
  ScreenRun atOnce = makeRun("ON");
  ScreenRun oneByOne = makeRun("ON");
  drawStatusScreen(atOnce);
  drawStatusScreen(oneByOne);
  Console shownAtOnce = atOnce.console;
  Console shownOneByOne = oneByOne.console;
  int frames = 0;
  for (int step = 1; step <= 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int count = percent(random) < 20 ? percent(random) % 14 + 1 : runLines(random);
    const int colour = percent(random) < 20 ? kHighlightColour : kNormalColour;
    std::string bytes;
    std::string end;
    std::vector<std::size_t> lineStarts;
    for (int i = 0; i < count; ++i) {
      lineStarts.push_back(bytes.size());
      std::string line;
      const int size = percent(random) < 90 ? percent(random) : percent(random) * 7;
      for (int at = 0; at < size; ++at) {
        line += glyphs[static_cast<std::size_t>(percent(random)) % glyphs.size()];
      }
      const int extra = percent(random);
      if (extra < 8) {
        line.insert(line.size() / 3, 1, extra < 4 ? '\t' : '\a');
      } else if (extra < 10) {
        line.insert(line.size() / 2, 1, controls[static_cast<std::size_t>(step) % controls.size()]);
      }
      // An empty line after a lone carriage return does not end in a lone line feed, which would
      // join that carriage return's line end.
      do {
        end = lineEnds[static_cast<std::size_t>(percent(random)) % lineEnds.size()];
      } while (line.empty() && end == "\n" && !bytes.empty() && bytes.back() == '\r');
      showViewLine(oneByOne, line, colour);
      bytes += line + end;
    }
    if (percent(random) < 50) {
      showViewRun(atOnce.display, bytes, static_cast<std::uint64_t>(count), colour);
    } else {
      // In two pieces, split where a line starts.
      const std::size_t split =
          lineStarts[static_cast<std::size_t>(runLines(random)) % lineStarts.size()];
      showViewRun(atOnce.display, std::string_view(bytes).substr(0, split),
                  std::string_view(bytes).substr(split), static_cast<std::uint64_t>(count), colour);
    }
    if (percent(random) < 40) {
      ++frames;
      expectSameFrame(atOnce, shownAtOnce, oneByOne, shownOneByOne);
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
  EXPECT_GT(frames, 100);
  EXPECT_GT(oneByOne.console.bells, 0u);
}

// Lines shown later against the same lines shown at once: single lines and runs (some with a
// first part that is copied at once), many of them between two keeps or frames, so that most are
// given up unseen; tabs, bells, NUL, other control bytes, lines exactly a row or two wide and
// lines of many rows, both colours, and the panel updated between them. The bytes the later
// lines stand in are written over right after each keep, and a first part right after its call,
// so that a line read too late shows. Bells outside the bytes said to hold none are counted.
TEST(ViewWindow, LinesShownLaterMatchLinesShownAtOnce) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> percent(0, 99);
  const std::string glyphs("abc XYZ09:/\xB0\xDB\x1b\x01", 13);
  const std::string controls = "\x0b\x0c\x1c\x1d\x1e\x1f";
  const std::vector<std::string> lineEnds = {"\r\n", "\r", "\n"};
  const std::vector<int> widths = {0, 1, 79, 80, 81, 160, 1000};
  ScreenRun later = makeRun("ON");
  ScreenRun atOnce = makeRun("ON");
  drawStatusScreen(later);
  drawStatusScreen(atOnce);
  Console shownLater = later.console;
  Console shownAtOnce = atOnce.console;
  // A line of random glyphs, now and then with a tab, a bell, a NUL or another control byte.
  const auto makeLine = [&](bool nul, bool bells) {
    std::string line;
    const int kind = percent(random);
    const int size = kind < 80 ? percent(random) : widths[static_cast<std::size_t>(kind % 7)];
    for (int at = 0; at < size; ++at) {
      line += glyphs[static_cast<std::size_t>(percent(random)) % glyphs.size()];
    }
    const int extra = percent(random);
    if (extra < 6) {
      line.insert(line.size() / 3, 1, '\t');
    } else if (extra < 9 && bells) {
      line.insert(line.size() / 2, 1, '\a');
    } else if (extra < 11) {
      line.insert(line.size() / 2, 1, controls[static_cast<std::size_t>(extra) % controls.size()]);
    } else if (extra < 13 && nul) {
      line.insert(line.size() / 2, 1, '\0');
    }
    return line;
  };
  // count whole lines with their line ends, after the bytes so far.
  const auto addLines = [&](std::string& bytes, int count, bool bells) {
    for (int i = 0; i < count; ++i) {
      const std::string line = makeLine(false, bells);
      std::string end;
      // An empty line after a lone carriage return does not end in a lone line feed, which
      // would join that carriage return's line end.
      do {
        end = lineEnds[static_cast<std::size_t>(percent(random)) % lineEnds.size()];
      } while (line.empty() && end == "\n" && !bytes.empty() && bytes.back() == '\r');
      bytes += line + end;
    }
  };
  // The bytes that later lines stand in until the next keep: never moved, since they never
  // grow past what is reserved.
  constexpr std::size_t kUnitBytes = 1 << 22;
  std::string unit;
  unit.reserve(kUnitBytes);
  bool unitBellFree = false;
  // Lines that stand elsewhere, with a bell now and then.
  std::string elsewhere;
  elsewhere.reserve(kUnitBytes);
  int frames = 0;
  for (int step = 1; step <= 6000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Now and then a long stretch without a keep or a frame, in which the copies pile up.
    const bool stretch = step % 2000 >= 1000 && step % 2000 < 1900;
    const int colour = percent(random) < 20 ? kHighlightColour : kNormalColour;
    const int kind = percent(random);
    if (kind < 40) {
      const std::size_t at = unit.size();
      unit += makeLine(true, !unitBellFree);
      const std::string_view line = std::string_view(unit).substr(at);
      showViewLineLater(later.display, line, colour);
      showViewLine(atOnce.display, line, colour);
    } else if (kind < 45) {
      const std::size_t at = elsewhere.size();
      elsewhere += makeLine(true, true);
      const std::string_view line = std::string_view(elsewhere).substr(at);
      showViewLineLater(later.display, line, colour);
      showViewLine(atOnce.display, line, colour);
    } else {
      const int count =
          stretch || percent(random) < 80 ? percent(random) % 14 + 1 : percent(random) + 1;
      const int split = percent(random) < 50 ? 0 : stretch ? count : percent(random) % count + 1;
      // The first part holds bells anywhere, and is now and then too long to be copied.
      std::string before;
      if (split > 0 && !stretch && percent(random) < 5) {
        before.assign(5000, 'L');
      }
      addLines(before, split, true);
      std::string bytes = before;
      addLines(bytes, count - split, !unitBellFree);
      const std::size_t at = unit.size();
      unit.append(bytes, before.size());
      const std::string_view kept = std::string_view(unit).substr(at);
      showViewRunLater(later.display, before, kept, static_cast<std::uint64_t>(count), colour);
      showViewRun(atOnce.display, before, kept, static_cast<std::uint64_t>(count), colour);
      before.assign(before.size(), '#');
    }
    if (percent(random) < 60) {
      updateProgress(later);
      updateProgress(atOnce);
    }
    if ((!stretch && percent(random) < 2) || unit.size() > kUnitBytes / 2 ||
        elsewhere.size() > kUnitBytes / 2) {
      // The bytes are about to change: what is still needed of them is copied, and the next
      // bytes may be known to hold no bell.
      keepViewLines(later.display);
      for (std::string* bytes : {&unit, &elsewhere}) {
        bytes->assign(bytes->size(), '#');
        bytes->clear();
      }
      unitBellFree = percent(random) < 70;
      viewBytesWithoutBells(later.display, unitBellFree ? std::string_view(unit.data(), kUnitBytes)
                                                        : std::string_view());
    }
    if (!stretch && percent(random) < 1) {
      ++frames;
      expectSameFrame(later, shownLater, atOnce, shownAtOnce);
      if (::testing::Test::HasFailure()) {
        return;
      }
    }
  }
  takeFrame(later);
  takeFrame(atOnce);
  expectSameLook(later.console, atOnce.console);
  EXPECT_GT(atOnce.console.bells, 100u);
  EXPECT_GT(frames, 30);
}

// Runs shown later whose bytes lie side by side, as a log's lines do, against their lines shown
// one by one: joined or not, they show the same lines, in their colours and with their bells,
// also where a lone carriage return ends one run and an empty line ended by a line feed starts
// the next, and the bytes say neither once kept.
TEST(ViewWindow, RunsSideBySideShowTheirLines) {
  struct Line {
    std::string text;
    std::string end;
  };
  struct Run {
    std::vector<Line> lines;
    int colour;
  };
  const std::vector<Line> many = [] {
    std::vector<Line> lines;
    for (int i = 1; i <= 20; ++i) {
      lines.push_back({"many " + std::to_string(i) + (i == 2 ? "\a" : ""), "\r\n"});
    }
    return lines;
  }();
  const struct Case {
    std::string name;
    std::vector<Run> runs;
  } cases[] = {
      {"one colour", {{{{"a1", "\r\n"}, {"a2", "\r\n"}}, 7}, {{{"b1", "\r\n"}}, 7}}},
      {"two colours", {{{{"a1", "\r\n"}}, 7}, {{{"b1", "\r\n"}}, 14}, {{{"c1", "\r\n"}}, 7}}},
      {"lone CR, then an empty line",
       {{{{"a1", "\r"}}, 7}, {{{"", "\n"}, {"b2", "\r\n"}}, 7}, {{{"c1", "\n"}}, 7}}},
      {"many lines, a bell among the hidden",
       {{many, 7}, {{{"x", "\r"}}, 7}, {{{"", "\n"}}, 7}, {{{"y\a", "\r\n"}}, 7}}},
      {"one-line runs past a window",
       {{{{"1", "\r\n"}}, 7},
        {{{"2", "\r"}}, 7},
        {{{"", "\n"}}, 7},
        {{{"4", "\n"}}, 7},
        {{{"5", "\r\n"}}, 14},
        {{{"6", "\r\n"}}, 14},
        {{{"7", "\r"}}, 14},
        {{{"", "\n"}}, 14},
        {{{"9", "\r\n"}}, 7},
        {{{"10", "\r\n"}}, 7},
        {{{"11", "\r\n"}}, 7},
        {{{"12", "\r\n"}}, 7},
        {{{"13", "\r"}}, 7},
        {{{"", "\n"}}, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRun later = makeRun("ON");
    ScreenRun oneByOne = makeRun("ON");
    drawStatusScreen(later);
    drawStatusScreen(oneByOne);
    std::string bytes;
    std::vector<std::size_t> starts;
    for (const Run& run : c.runs) {
      starts.push_back(bytes.size());
      for (const Line& line : run.lines) {
        bytes += line.text + line.end;
        showViewLine(oneByOne.display, line.text, run.colour);
      }
    }
    starts.push_back(bytes.size());
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      showViewRunLater(later.display, {},
                       std::string_view(bytes).substr(starts[i], starts[i + 1] - starts[i]),
                       c.runs[i].lines.size(), c.runs[i].colour);
    }
    keepViewLines(later.display);
    bytes.assign(bytes.size(), '#');
    takeFrame(later);
    takeFrame(oneByOne);
    expectSameLook(later.console, oneByOne.console);
  }
}

// Shown at once, later, and later with a keep after each line (whose bytes then change).
TEST(ViewWindow, KeepsTheLatestTwelveRows) {
  for (const int way : {0, 1, 2}) {
    SCOPED_TRACE(way);
    ScreenRun run = makeRun("ON");
    drawStatusScreen(run);
    const std::string frameTop = rowText(run.console, 11);
    const std::string frameBottom = rowText(run.console, 24);
    std::vector<std::string> lines;
    lines.reserve(15);
    for (int i = 1; i <= 15; ++i) {
      lines.push_back("line " + std::to_string(i));
      if (way == 0) {
        showViewLine(run, lines.back(), kNormalColour);
      } else {
        showViewLineLater(run.display, lines.back(), kNormalColour);
      }
      if (way == 2) {
        keepViewLines(run.display);
        lines.back().assign(lines.back().size(), '#');
      }
      updateProgress(run);
    }
    takeFrame(run);
    std::vector<std::string> expected;
    for (int i = 4; i <= 15; ++i) {
      expected.push_back(rowOf("line " + std::to_string(i)));
    }
    EXPECT_EQ(windowRows(run.console), expected);
    for (int row = 12; row <= 23; ++row) {
      expectColours(run.console, row, 1, 80, {7, 12});
    }
    EXPECT_EQ(rowText(run.console, 11), frameTop);
    EXPECT_EQ(rowText(run.console, 24), frameBottom);
    expectColours(run.console, 11, 1, 80, kWindow);
    expectColours(run.console, 24, 1, 80, kWindow);
  }
}

TEST(ViewWindow, LongLinesWrapAndSessionsShowInTheirColour) {
  ScreenRun run = makeRun("ON");
  drawStatusScreen(run);
  std::string hundred;
  for (int i = 0; i < 100; ++i) {
    hundred += static_cast<char>('0' + i % 10);
  }
  showViewLine(run, hundred, kNormalColour);
  updateProgress(run);
  const std::string exactly80(80, 'x');
  showViewLine(run, exactly80, kNormalColour);
  updateProgress(run);
  // An extracted session: its lines come together in the highlight colour, then one update.
  for (const char* line : {"+ 05 Mar 15:30:00 BINK begin", "", "= 05 Mar 15:31:00 BINK end"}) {
    showViewLine(run, line, kHighlightColour);
  }
  updateProgress(run);
  showViewLine(run, "after", kNormalColour);
  updateProgress(run);
  takeFrame(run);

  const std::vector<std::string> rows = windowRows(run.console);
  EXPECT_EQ(rows[5], rowOf(hundred.substr(0, 80)));
  EXPECT_EQ(rows[6], rowOf(hundred.substr(80)));
  EXPECT_EQ(rows[7], exactly80);  // 80 characters take one row, not two
  EXPECT_EQ(rows[8], rowOf("+ 05 Mar 15:30:00 BINK begin"));
  EXPECT_EQ(rows[9], rowOf(""));
  EXPECT_EQ(rows[10], rowOf("= 05 Mar 15:31:00 BINK end"));
  EXPECT_EQ(rows[11], rowOf("after"));
  // Rows 12 to 16 still hold the window's own blanks.
  for (int row = 12; row <= 16; ++row) {
    expectColours(run.console, row, 1, 80, kWindow);
  }
  for (int row = 17; row <= 23; ++row) {
    const int colour = row >= 20 && row <= 22 ? kHighlightColour : kNormalColour;
    expectColours(run.console, row, 1, 80, {colour, 12});
  }
}

TEST(ViewWindow, ControlBytesStayInsideTheWindow) {
  ScreenRun run = makeRun("ON");
  drawStatusScreen(run);
  run.counters.linesRead = 1;
  updateProgress(run);
  takeFrame(run);
  std::vector<std::string> before;
  for (int row = 1; row <= kRows; ++row) {
    before.push_back(rowText(run.console, row));
  }
  showViewLine(run, "older", kNormalColour);
  updateProgress(run);
  // Form feed blanks the window, vertical tab and cursor-up go no higher than its top row.
  showViewLine(run, "\x0c\x0b\x1e\x1e abc\x07\tx", kNormalColour);
  updateProgress(run);
  takeFrame(run);
  EXPECT_EQ(run.console.bells, 1u);
  for (int row = 1; row <= kRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    if (row == 12) {
      EXPECT_EQ(rowText(run.console, row), rowOf(" abc    x"));
    } else if (row >= 13 && row <= 23) {
      EXPECT_EQ(rowText(run.console, row), rowOf(""));
    } else {
      EXPECT_EQ(rowText(run.console, row), before[static_cast<std::size_t>(row - 1)]);
    }
  }
}

TEST(ViewWindow, QuietModeLeavesTheLowerRowsAlone) {
  ScreenRun run = makeRun("OFF");
  drawStatusScreen(run);
  for (int i = 1; i <= 20; ++i) {
    run.counters.linesRead = i;
    showViewLine(run, "line " + std::to_string(i), i % 2 ? kNormalColour : 14);
    updateProgress(run);
  }
  takeFrame(run);
  EXPECT_EQ(wordAt(run.console, 9, 9), "20");
  for (int row = 12; row <= kRows; ++row) {
    EXPECT_EQ(rowText(run.console, row), rowOf("")) << "row " << row;
    expectColours(run.console, row, 1, 80, {7, 0});
  }
}

text::ClockReading readingAt(float seconds) {
  text::ClockReading reading;
  const auto hundredths = static_cast<int>(seconds * 100 + 0.5f);
  reading.hour = hundredths / 360000;
  reading.minute = hundredths / 6000 % 60;
  reading.second = hundredths / 100 % 60;
  reading.hundredths = hundredths % 100;
  return reading;
}

TEST(ClosingScreen, Lines) {
  struct Row {
    const char* name;
    std::int64_t extracts;
    float start;
    float end;
    const char* first;
    int firstColumn;
    const char* second;
    int secondColumn;
  };
  for (const Row& row : std::vector<Row>{
           {"three in five seconds", 3, 100, 105, " ════ Wrote 3 Xtracts to VORTELIN.OUT ════ ", 18,
            "══ Processing took (0) minutes, (5) seconds ══", 17},
           {"one extract", 1, 100, 100, " ════ Wrote 1 Xtract to VORTELIN.OUT ════ ", 19,
            "══ Processing took (0) minutes, (0) seconds ══", 17},
           {"no extract", 0, 100, 100, " ════ Wrote 0 Xtracts to VORTELIN.OUT ════ ", 18,
            "══ Processing took (0) minutes, (0) seconds ══", 17},
           {"75 minutes", 12, 3600, 8100, " ════ Wrote 12 Xtracts to VORTELIN.OUT ════ ", 18,
            "══ Processing took (75) minutes, (0) seconds ══", 16},
           {"past midnight", 2, 86000, 100, " ════ Wrote 2 Xtracts to VORTELIN.OUT ════ ", 18,
            "══ Processing took (8) minutes, (20) seconds ══", 16},
           {"59.6 seconds", 2, 0, 59.6f, " ════ Wrote 2 Xtracts to VORTELIN.OUT ════ ", 18,
            "══ Processing took (1) minutes, (0) seconds ══", 17},
           {"58.5 seconds", 2, 0, 58.5f, " ════ Wrote 2 Xtracts to VORTELIN.OUT ════ ", 18,
            "══ Processing took (0) minutes, (58) seconds ══", 16},
       }) {
    SCOPED_TRACE(row.name);
    for (const std::string mode : {"ON", "OFF"}) {
      SCOPED_TRACE(mode);
      ScreenRun run = makeRun(mode);
      run.runStartSeconds = text::clockSeconds(readingAt(row.start));
      run.clock = text::fixedClock(readingAt(row.end));
      drawStatusScreen(run);
      run.counters.logSize = 10;
      run.counters.bytesRead = 10;
      run.counters.extracts = row.extracts;
      showViewLine(run, "last line", kNormalColour);
      updateProgress(run);
      showClosingScreen(run);
      const Console& console = run.console;
      const std::string first = cp437(row.first);
      const std::string second = cp437(row.second);
      const int firstColumn = row.firstColumn;
      const int secondColumn = row.secondColumn;
      EXPECT_EQ(rowText(console, 11), rowOf(row.first, firstColumn));
      EXPECT_EQ(rowText(console, 12), rowOf(""));
      EXPECT_EQ(rowText(console, 13), rowOf(row.second, secondColumn));
      expectColours(console, 11, firstColumn, firstColumn + static_cast<int>(first.size()) - 1,
                    {15, 1});
      expectColours(console, 13, secondColumn, secondColumn + static_cast<int>(second.size()) - 1,
                    {14, 0});
      expectColours(console, 12, 1, 80, kPanel);
      for (int r = 14; r <= 24; ++r) {
        EXPECT_EQ(rowText(console, r), rowOf("")) << "row " << r;
        expectColours(console, r, 1, 80, kPanel);
      }
      // The panel values taken last are on the screen.
      EXPECT_EQ(wordAt(console, 8, 49), "100%");
      EXPECT_EQ(wordAt(console, 9, 49), std::to_string(row.extracts));
    }
  }
}

TEST(ClosingScreen, LongExtractPathStartsInColumnOne) {
  struct Row {
    std::size_t pathLength;
    int firstColumn;
  };
  // With three extracts the line is the path and 31 characters; a longer path than the row
  // holds loses its middle.
  for (const Row& row : std::vector<Row>{{45, 2}, {46, 1}, {47, 1}, {48, 1}, {49, 1}, {100, 1}}) {
    SCOPED_TRACE("path of " + std::to_string(row.pathLength));
    ScreenRun run = makeRun("ON");
    run.settings.extractPath = std::string(row.pathLength, 'P');
    run.runStartSeconds = 100;
    run.clock = text::fixedClock(readingAt(105));
    drawStatusScreen(run);
    run.counters.extracts = 3;
    updateProgress(run);
    showClosingScreen(run);
    const std::string path = row.pathLength <= 49
                                 ? run.settings.extractPath
                                 : std::string(23, 'P') + "..." + std::string(23, 'P');
    const std::string first = cp437(" ════ Wrote 3 Xtracts to " + path + " ════ ");
    ASSERT_LE(first.size(), 80u);
    std::string shown = rowText(run.console, 11);
    EXPECT_EQ(shown.substr(static_cast<std::size_t>(row.firstColumn - 1), first.size()), first);
    EXPECT_EQ(rowText(run.console, 12), rowOf(""));
    EXPECT_EQ(rowText(run.console, 13),
              rowOf("══ Processing took (0) minutes, (5) seconds ══", 17));
  }
}

}  // namespace
}  // namespace vortelin::screen
