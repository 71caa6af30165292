/*
 * Checks the screen kept in memory: how text, line ends, tabs and control bytes change the cells,
 * the cursor and the scroll records. Rows and columns count from 1, and the cursor, window,
 * colours and an owed scroll are shared by all calls, so the order of calls within a test matters.
 * Most scroll checks first fill each row with its own letter, so a row that moved, or stayed, can
 * be told by its letter. Column 81 stands for a full row whose wrap is still pending.
 */
#include "screen/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/console_rows.h"
#include "text/failure.h"

namespace vortelin::screen {
namespace {

// Every row is compared with its trailing blanks.
std::string rowText(const Console& console, int row) { return testing::rowBytes(console, row); }

// Fills every row with its own letter (row 1 'A', row 2 'B', ...), written in 7 on 0.
void fillRows(Console& console) {
  for (int row = 1; row <= kRows; ++row) {
    // Writes the cells directly, so the cursor, the window, the current colours and the scroll
    // records stay as they were.
    for (Cell& cell : console.cells[row - 1]) {
      cell = Cell{static_cast<unsigned char>('A' + row - 1), 7, 0, true};
    }
  }
}

// Whether a whole row is blanks in the given colours.
bool rowIsBlank(const Console& console, int row, int foreground, int background) {
  for (int column = 1; column <= kColumns; ++column) {
    const Cell& cell = console.cell(row, column);
    // A new console's cells are blanks too, but not marked as written; asking for the mark tells a
    // blanked row from an untouched one.
    if (cell.ch != ' ' || cell.foreground != foreground || cell.background != background ||
        !cell.written) {
      return false;
    }
  }
  return true;
}

TEST(Console, StartsBlankWithCursorHomeAndWindowOneToTwentyFour) {
  Console console;
  EXPECT_EQ(console.cursorRow, 1);
  EXPECT_EQ(console.cursorColumn, 1);
  EXPECT_EQ(console.windowTop, 1);
  EXPECT_EQ(console.windowBottom, 24);
  EXPECT_EQ(console.foreground, 7);
  EXPECT_EQ(console.background, 0);
  // All 25 rows hold blanks, row 25 included though it lies outside the starting window, and their
  // first cells are not marked as written.
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_EQ(rowText(console, row), std::string(80, ' '));
    EXPECT_FALSE(console.cell(row, 1).written);
  }
  EXPECT_EQ(console.bells, 0u);
}

TEST(Console, EightyCharactersIntoTheBottomRowFillItWithoutScrolling) {
  Console console;
  fillRows(console);
  console.moveTo(24, 1);
  console.print(std::string(80, 'x'));
  EXPECT_EQ(rowText(console, 24), std::string(80, 'x'));
  EXPECT_EQ(rowText(console, 23), std::string(80, 'W'));
  EXPECT_EQ(console.cursorRow, 24);
  // The row is full, but the move to the next one is put off. Had it been made at once, row 24
  // would have scrolled and row 23 would no longer show its "W".
  EXPECT_EQ(console.cursorColumn, 81);
  EXPECT_EQ(console.scrolledLines, 0u);
  // Moving the cursor drops the pending wrap, so the next text goes exactly where it was sent.
  console.moveTo(3, 5);
  console.print("y");
  EXPECT_EQ(console.cell(3, 5).ch, 'y');
  EXPECT_EQ(console.cursorColumn, 6);
}

TEST(Console, LineEndInPendingWrapMovesDownOneRow) {
  Console console;
  console.moveTo(10, 1);
  // The full row and the line end together make one move, from row 10 to row 11; a wrap counted
  // separately would leave an empty row and end on row 12.
  console.printLine(std::string(80, 'x'));
  EXPECT_EQ(console.cursorRow, 11);
  EXPECT_EQ(console.cursorColumn, 1);
  EXPECT_EQ(rowText(console, 11), std::string(80, ' '));
}

TEST(Console, TextLongerThanTheRoomLeftStartsOnTheNextRow) {
  Console console;
  // From column 50 there is room for 31 characters. The 40 do not fit, so the text is moved as a
  // whole and row 5 stays blank. From column 41 there is room for exactly 40, so the text further
  // down stays on its row.
  console.moveTo(5, 50);
  console.print(std::string(40, 'a'));
  EXPECT_EQ(rowText(console, 5), std::string(80, ' '));
  EXPECT_EQ(rowText(console, 6), std::string(40, 'a') + std::string(40, ' '));
  EXPECT_EQ(console.cursorRow, 6);
  EXPECT_EQ(console.cursorColumn, 41);

  console.moveTo(8, 41);
  console.print(std::string(40, 'b'));
  EXPECT_EQ(rowText(console, 8), std::string(40, ' ') + std::string(40, 'b'));
  EXPECT_EQ(console.cursorRow, 8);
  EXPECT_EQ(console.cursorColumn, 81);

  // In the pending-wrap state any text moves on first; an empty text moves nothing.
  console.print("");
  EXPECT_EQ(console.cursorRow, 8);
  console.print("c");
  EXPECT_EQ(console.cell(9, 1).ch, 'c');
}

TEST(Console, HundredCharactersFromTheWindowBottomScrollOnceAndWrap) {
  Console console;
  fillRows(console);
  console.setWindow(12, 23);
  console.moveTo(23, 1);
  // At column 1 a move to the next row would gain nothing, so text longer than a row is split: 80
  // fill row 23, one scroll lifts them to row 22, and 20 follow. Row 12 then shows "M", the letter
  // of row 13, which proves a single scroll.
  std::string text = std::string(80, 'p') + std::string(20, 'q');
  console.print(text);
  EXPECT_EQ(rowText(console, 22), std::string(80, 'p'));
  EXPECT_EQ(rowText(console, 23), std::string(20, 'q') + std::string(60, ' '));
  EXPECT_EQ(rowText(console, 12), std::string(80, 'M'));
  EXPECT_EQ(console.cursorRow, 23);
  EXPECT_EQ(console.cursorColumn, 21);
}

TEST(Console, LineEndAtTheWindowBottomScrollsOnlyTheWindow) {
  Console console;
  fillRows(console);
  console.setWindow(12, 23);
  console.setColour(15, 12);
  console.moveTo(23, 1);
  // Rows 12 to 23 move up by one, so row 12 takes the "M" and row 22 the "W". The new row gets the
  // current colours, 15 on 12, while rows 11, 24 and 25 keep their letters.
  console.printLine("");
  EXPECT_EQ(rowText(console, 11), std::string(80, 'K'));
  EXPECT_EQ(rowText(console, 12), std::string(80, 'M'));
  EXPECT_EQ(rowText(console, 22), std::string(80, 'W'));
  EXPECT_TRUE(rowIsBlank(console, 23, 15, 12));
  EXPECT_EQ(rowText(console, 24), std::string(80, 'X'));
  EXPECT_EQ(rowText(console, 25), std::string(80, 'Y'));
  EXPECT_EQ(console.cursorRow, 23);
  EXPECT_EQ(console.cursorColumn, 1);
}

TEST(Console, RowTwentyFiveOutsideTheWindowJoinsItAtTheBottomOnALineEnd) {
  Console console;
  fillRows(console);
  console.setWindow(12, 23);
  // Row 25 can be reached although it is outside the window 12 to 23.
  console.moveTo(25, 1);
  console.print("status");
  EXPECT_EQ(rowText(console, 25).substr(0, 7), "statusY");
  // The line end brings the cursor back to the window's bottom row and scrolls the window to make
  // an empty line there; the status text stays where it is.
  console.printLine("");
  EXPECT_EQ(console.cursorRow, 23);
  EXPECT_TRUE(rowIsBlank(console, 23, 7, 0));
  EXPECT_EQ(rowText(console, 22), std::string(80, 'W'));
  EXPECT_EQ(rowText(console, 25).substr(0, 7), "statusY");
}

TEST(Console, SingleRowWindowIsBlankedInsteadOfScrolled) {
  Console console;
  fillRows(console);
  // Setting the window also puts the cursor on its top row, so the print below needs no moveTo.
  // With one row there is none to move up, and a line end can only blank it.
  console.setWindow(5, 5);
  console.print("abc");
  console.printLine("");
  EXPECT_TRUE(rowIsBlank(console, 5, 7, 0));
  EXPECT_EQ(rowText(console, 4), std::string(80, 'D'));
  EXPECT_EQ(rowText(console, 6), std::string(80, 'F'));
  EXPECT_EQ(console.cursorRow, 5);
}

TEST(Console, OutOfRangeArgumentsFailWithFiveAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(Console&)> call;
  };
  // With the window at 12 to 23, rows 11 and 24 are refused although they are on the screen, and
  // so is row 26 below it. Foreground and background have different limits: 16 is already too high
  // for a background, while a foreground of 30 is accepted in a later test.
  const std::vector<Case> cases = {
      {"moveTo row below window", [](Console& c) { c.moveTo(24, 1); }},
      {"moveTo row above window", [](Console& c) { c.moveTo(11, 1); }},
      {"moveTo row 26", [](Console& c) { c.moveTo(26, 1); }},
      {"moveTo column 0", [](Console& c) { c.moveTo(12, 0); }},
      {"moveTo column 81", [](Console& c) { c.moveTo(12, 81); }},
      {"setWindow 24 to 11", [](Console& c) { c.setWindow(24, 11); }},
      {"setWindow top 0", [](Console& c) { c.setWindow(0, 10); }},
      {"setWindow bottom 26", [](Console& c) { c.setWindow(1, 26); }},
      {"setColour background 32", [](Console& c) { c.setColour(7, 32); }},
      {"setColour background 16", [](Console& c) { c.setColour(7, 16); }},
      {"setColour foreground 32", [](Console& c) { c.setColour(32, 0); }},
      {"setColour foreground -1", [](Console& c) { c.setColour(-1, 0); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Console console;
    fillRows(console);
    console.setWindow(12, 23);
    console.setColour(14, 12);
    console.moveTo(15, 30);
    // A start on row 25 owes a scroll; a failing call must not pay it.
    console.scrollBeforeFirstOutput = true;
    const Console before = console;
    try {
      row.call(console);
      // Reached only when the call returned normally; without it, a call that wrongly succeeds
      // could pass if it changed nothing.
      ADD_FAILURE() << "no failure";
    } catch (const text::Failure& failure) {
      EXPECT_EQ(failure.number, 5);
    }
    EXPECT_EQ(console.cells, before.cells);
    EXPECT_EQ(console.cursorRow, before.cursorRow);
    EXPECT_EQ(console.cursorColumn, before.cursorColumn);
    EXPECT_EQ(console.windowTop, before.windowTop);
    EXPECT_EQ(console.windowBottom, before.windowBottom);
    EXPECT_EQ(console.foreground, before.foreground);
    EXPECT_EQ(console.background, before.background);
    EXPECT_TRUE(console.scrollBeforeFirstOutput);
  }
}

TEST(Console, WindowOfAllRowsPutsTheCursorOnRowOne) {
  Console console;
  console.moveTo(10, 10);
  console.print("x");
  // Widening the window moves the cursor to its top but leaves the cells alone.
  console.setWindow(1, 25);
  EXPECT_EQ(console.cursorRow, 1);
  EXPECT_EQ(console.cursorColumn, 1);
  EXPECT_EQ(console.cell(10, 10).ch, 'x');
  console.moveTo(25, 80);
  console.print("z");
  console.printLine("");
  // Row 25 is now the window's bottom: the whole screen scrolls.
  EXPECT_EQ(console.cell(9, 10).ch, 'x');
  EXPECT_EQ(console.cell(24, 80).ch, 'z');
  EXPECT_EQ(console.cursorRow, 25);
}

TEST(Console, ClearBlanksWindowAndRowTwentyFiveInTheCurrentColours) {
  Console console;
  fillRows(console);
  console.setColour(15, 12);
  // Row 25 is blanked together with the window 1 to 24, although it is not part of it, and the
  // cursor goes to the window's top row.
  console.clear();
  for (int row = 1; row <= kRows; ++row) {
    EXPECT_TRUE(rowIsBlank(console, row, 15, 12)) << "row " << row;
  }
  EXPECT_EQ(console.cursorRow, 1);
  console.print("Hi");
  EXPECT_EQ(console.cell(1, 1), (Cell{'H', 15, 12, true}));

  // A clear inside a smaller window leaves the rows between the window and row 25.
  fillRows(console);
  console.setWindow(12, 23);
  console.setColour(7, 0);
  console.clear();
  EXPECT_EQ(rowText(console, 11), std::string(80, 'K'));
  EXPECT_TRUE(rowIsBlank(console, 12, 7, 0));
  EXPECT_TRUE(rowIsBlank(console, 23, 7, 0));
  EXPECT_EQ(rowText(console, 24), std::string(80, 'X'));
  EXPECT_TRUE(rowIsBlank(console, 25, 7, 0));
  EXPECT_EQ(console.cursorRow, 12);
}

TEST(Console, ColoursAreKeptAsSetInTheCells) {
  Console console;
  console.setColour(30, 9);
  console.print("a");
  EXPECT_EQ(console.cell(1, 1), (Cell{'a', 30, 9, true}));
  // A new colour applies to later output only; the cell already written keeps 30 on 9.
  console.setColour(0, 0);
  EXPECT_EQ(console.cell(1, 1).foreground, 30);
}

TEST(Console, TabToBlanksUpToTheTargetColumn) {
  struct Case {
    int startColumn;
    int target;
    int rowAfter;
    int columnAfter;
    int blanksOnStartRow;  // cells blanked from the start column
  };
  // A target left of the cursor goes to the next row: from 45 to 41 the start row is untouched and
  // 40 cells are blanked on row 6. Targets of 0 or less count as column 1. Targets beyond 80 wrap
  // around: 121 - 80 = 41, so 38 cells are blanked from column 3. A target equal to the cursor's
  // column does nothing.
  const std::vector<Case> cases = {
      {9, 41, 5, 41, 32}, {45, 41, 6, 41, 0},  {41, 41, 5, 41, 0}, {1, 0, 5, 1, 0},
      {1, -7, 5, 1, 0},   {3, 121, 5, 41, 38}, {1, 80, 5, 80, 79}, {2, 1, 6, 1, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.startColumn) + " tabTo " + std::to_string(row.target));
    Console console;
    fillRows(console);
    console.moveTo(5, row.startColumn);
    console.tabTo(row.target);
    EXPECT_EQ(console.cursorRow, row.rowAfter);
    EXPECT_EQ(console.cursorColumn, row.columnAfter);
    std::string expected = std::string(80, 'E');
    // Columns count from 1 and string positions from 0: from column 9 with 32 blanks, positions 8
    // to 39 are replaced.
    expected.replace(row.startColumn - 1, row.blanksOnStartRow, row.blanksOnStartRow, ' ');
    EXPECT_EQ(rowText(console, 5), expected);
    if (row.rowAfter == 6) {
      std::string next = std::string(80, 'F');
      next.replace(0, row.columnAfter - 1, row.columnAfter - 1, ' ');
      EXPECT_EQ(rowText(console, 6), next);
    }
  }
}

TEST(Console, TabToFromPendingWrapMovesToTheNextRow) {
  Console console;
  console.moveTo(5, 1);
  console.print(std::string(80, 'a'));
  // From the pending column 81 the target lies to the left, so the tab goes to the next row as it
  // would from any later column.
  console.tabTo(41);
  EXPECT_EQ(console.cursorRow, 6);
  EXPECT_EQ(console.cursorColumn, 41);
}

TEST(Console, TabByteBlanksToTheNextStop) {
  Console console;
  fillRows(console);
  console.moveTo(2, 1);
  // Stops are 8 columns apart, at 1, 9, 17 and so on. After "ab" the cursor is at column 3,
  // columns 3 to 8 are blanked and "c" lands on 9.
  console.print("ab\tc");
  EXPECT_EQ(rowText(console, 2).substr(0, 10), "ab      cB");
  console.moveTo(3, 9);
  console.print("\t");  // at a stop already: a whole stop of blanks
  EXPECT_EQ(console.cursorColumn, 17);
  console.moveTo(4, 75);
  console.print("\t");  // up to column 80, then the pending-wrap state
  EXPECT_EQ(console.cursorRow, 4);
  EXPECT_EQ(console.cursorColumn, 81);
  // Position 72 is column 73, so two letters remain before the six blanks in columns 75 to 80.
  EXPECT_EQ(rowText(console, 4).substr(72), "DD      ");
  console.print("\tx");  // the text does not fit: line end first, then the tab
  EXPECT_EQ(console.cursorRow, 5);
  EXPECT_EQ(rowText(console, 5).substr(0, 10), "        xE");
}

TEST(Console, ControlBytesActAndOtherLowBytesShowAsGlyphs) {
  Console console;
  fillRows(console);
  console.setWindow(3, 6);
  console.moveTo(4, 1);
  // The length 8 is given because a zero byte would end the string early. The literal is cut after
  // \x07 and \x7f, as the letters "b" and "c" are hexadecimal digits and would be read as part of
  // the byte before them.
  console.print(
      std::string("a\x07"
                  "b\x00\x08\x1b\x7f"
                  "c",
                  8));
  EXPECT_EQ(console.bells, 1u);
  // Eight bytes make seven cells: the bell is counted and takes no cell, while 0, 8, 27 and 127
  // are stored as characters.
  EXPECT_EQ(rowText(console, 4).substr(0, 7), std::string("ab\x00\x08\x1b\x7f"
                                                          "c",
                                                          7));

  console.print("\x0b");  // cursor to the window's top
  EXPECT_EQ(console.cursorRow, 3);
  EXPECT_EQ(console.cursorColumn, 1);

  console.print("\x1d");  // left from column 1 of the top row: stays
  EXPECT_EQ(console.cursorColumn, 1);
  console.print("\x1e");  // up from the top row: stays
  EXPECT_EQ(console.cursorRow, 3);
  console.print("\x1f\x1f\x1f\x1f");  // down stops at the bottom row
  EXPECT_EQ(console.cursorRow, 6);
  console.moveTo(5, 80);
  console.print("\x1c");  // right from column 80 wraps to the next row
  EXPECT_EQ(console.cursorRow, 6);
  EXPECT_EQ(console.cursorColumn, 1);
  console.print("\x1d");  // left from column 1 goes to column 80 of the row above
  EXPECT_EQ(console.cursorRow, 5);
  EXPECT_EQ(console.cursorColumn, 80);
  console.moveTo(6, 80);
  console.print("\x1c");  // at the window's last cell: stays
  EXPECT_EQ(console.cursorRow, 6);
  EXPECT_EQ(console.cursorColumn, 80);
  // None of the cursor moves may scroll, not even those tried at the window's top and bottom
  // edges.
  EXPECT_EQ(console.scrolledLines, 0u);

  console.print("\x0c");  // blanks the window, cursor to its top
  EXPECT_EQ(console.cursorRow, 3);
  EXPECT_TRUE(rowIsBlank(console, 3, 7, 0));
  EXPECT_TRUE(rowIsBlank(console, 6, 7, 0));
  EXPECT_EQ(rowText(console, 2), std::string(80, 'B'));
  EXPECT_EQ(rowText(console, 7), std::string(80, 'G'));

  console.print("x\ry\nz");  // 13 and 10 are each a line end
  EXPECT_EQ(console.cell(3, 1).ch, 'x');
  EXPECT_EQ(console.cell(4, 1).ch, 'y');
  EXPECT_EQ(console.cell(5, 1).ch, 'z');
  // The cell after the "x" is blank, so byte 13 acted as a line end and was not stored as a glyph.
  EXPECT_EQ(console.cell(3, 2).ch, ' ');
  EXPECT_EQ(console.bells, 1u);
}

TEST(Console, StartOnRowTwentyFiveScrollsOnceBeforeTheFirstOutput) {
  Console console;
  fillRows(console);
  // Sets up the state directly: the cursor on row 24 with a scroll still owed.
  console.cursorRow = 24;
  console.cursorColumn = 7;
  console.scrollBeforeFirstOutput = true;
  console.beep();
  EXPECT_EQ(rowText(console, 1), std::string(80, 'A'));  // the bell does not scroll
  console.print("hi");
  // The owed scroll moves rows 1 to 24 up by one, so row 1 shows "B" and row 23 "X". The cursor
  // keeps row 24, column 7, and row 25 is left alone.
  EXPECT_EQ(rowText(console, 1), std::string(80, 'B'));
  EXPECT_EQ(rowText(console, 23), std::string(80, 'X'));
  EXPECT_EQ(rowText(console, 24).substr(0, 9), "      hi ");
  EXPECT_EQ(rowText(console, 25), std::string(80, 'Y'));
  // The scroll is owed only once: more text leaves row 1 as it is and the count at 1.
  console.print("!");
  EXPECT_EQ(rowText(console, 1), std::string(80, 'B'));
  EXPECT_EQ(console.scrolledLines, 1u);

  Console colours;
  fillRows(colours);
  colours.scrollBeforeFirstOutput = true;
  // Setting a colour counts as output here and pays the scroll too, even though no text is
  // written.
  colours.setColour(1, 2);
  EXPECT_EQ(rowText(colours, 1), std::string(80, 'B'));
  EXPECT_FALSE(colours.scrollBeforeFirstOutput);
}

TEST(Console, ScrollsAreRecordedAsRunsOfOneBand) {
  Console console;
  console.setWindow(12, 23);
  console.moveTo(23, 1);
  // Each line end on the window's bottom row scrolls once, and the five scrolls of rows 12 to 23
  // grow one run. The scroll after the window change has another band and opens a second run,
  // whose firstLine is 5, the number of lines scrolled before it.
  for (int line = 0; line < 5; ++line) {
    console.printLine("x");
  }
  console.setWindow(1, 24);
  console.moveTo(24, 1);
  console.printLine("y");
  EXPECT_EQ(console.scrolledLines, 6u);
  ASSERT_EQ(console.scrollRunCount, 2u);
  EXPECT_EQ(console.scrollRuns[0].top, 12);
  EXPECT_EQ(console.scrollRuns[0].bottom, 23);
  EXPECT_EQ(console.scrollRuns[0].count, 5u);
  EXPECT_EQ(console.scrollRuns[1].firstLine, 5u);
  EXPECT_EQ(console.scrollRuns[1].top, 1);
  EXPECT_EQ(console.scrollRuns[1].count, 1u);
}

// Scrolling the window by a count against as many line ends on its bottom row: the same cells,
// cursor and scroll records, for counts below, at and above the window's height, after a scroll
// of another band (a new run) and right after one of the same band (the run grows).
TEST(Console, ScrollWindowIsThatManyLineEnds) {
  // The window 12 to 23 has 12 rows, so 11, 12 and 13 lie around the point where nothing of the
  // old text is left, and 0 must change nothing.
  for (const std::uint64_t count : {0u, 1u, 5u, 11u, 12u, 13u, 40u}) {
    for (const bool sameBandBefore : {false, true}) {
      SCOPED_TRACE("count " + std::to_string(count) + (sameBandBefore ? " after" : ""));
      Console byCount;
      fillRows(byCount);
      byCount.setWindow(1, 24);
      byCount.moveTo(24, 1);
      // Makes a first run for rows 1 to 24, so there is a last run to compare even when the count
      // is 0.
      byCount.printLine("");
      byCount.setWindow(12, 23);
      if (sameBandBefore) {
        byCount.moveTo(23, 1);
        byCount.printLine("");
      }
      byCount.setColour(14, 12);
      byCount.moveTo(17, 9);
      // Copied after the setup, so both consoles start with the same cells, colours, cursor and
      // scroll records.
      Console byLines = byCount;
      byCount.scrollWindow(count);
      // Line ends scroll only from the window's bottom row, whereas scrollWindow works from any
      // cursor position and must leave the cursor there; the second moveTo puts this one back for
      // the comparison.
      byLines.moveTo(23, 1);
      for (std::uint64_t i = 0; i < count; ++i) {
        byLines.printLine("");
      }
      byLines.moveTo(17, 9);
      EXPECT_EQ(byCount.cells, byLines.cells);
      EXPECT_EQ(byCount.cursorRow, 17);
      EXPECT_EQ(byCount.cursorColumn, 9);
      EXPECT_EQ(byCount.scrolledLines, byLines.scrolledLines);
      ASSERT_EQ(byCount.scrollRunCount, byLines.scrollRunCount);
      // The newest run sits at its number modulo kScrollRunsKept. With a count of 5 it has
      // firstLine 1 and count 5 as a new run, but count 6 when a scroll of the same band came just
      // before.
      const ScrollRun& a = byCount.scrollRuns[(byCount.scrollRunCount - 1) % kScrollRunsKept];
      const ScrollRun& b = byLines.scrollRuns[(byLines.scrollRunCount - 1) % kScrollRunsKept];
      EXPECT_EQ(a.top, b.top);
      EXPECT_EQ(a.bottom, b.bottom);
      EXPECT_EQ(a.firstLine, b.firstLine);
      EXPECT_EQ(a.count, b.count);
    }
  }
}

// The console holds no hooks: a copy is a screen of its own, bells counted apart.
static_assert(std::is_trivially_copyable_v<Console>);

TEST(Console, ACopyIsAScreenOfItsOwn) {
  Console console;
  console.print("a\x07");
  // The copy takes over the one bell already counted and adds two of its own, one printed and one
  // from beep, while the original stays at 1.
  Console copy = console;
  copy.print("b\x07");
  copy.beep();
  EXPECT_EQ(console.bells, 1u);
  EXPECT_EQ(copy.bells, 3u);
  EXPECT_EQ(rowText(console, 1).substr(0, 2), "a ");
  EXPECT_EQ(rowText(copy, 1).substr(0, 2), "ab");
}

}  // namespace
}  // namespace vortelin::screen
