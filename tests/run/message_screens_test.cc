/*
 * Draws refusal and failure screens on a Console in memory and compares them cell by cell with
 * what a user should see. Refusals pass through drawRefusal, which clears the old screen first,
 * while showOpenFailure and showRunFailure go on below the cursor. The single lines made by
 * reasonLine and failureLine are compared as plain strings. Rows and columns count from 1, and the
 * order of drawing matters, since cursor, colours and scrolling carry over from what was printed
 * before.
 */
#include "run/message_screens.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "support/console_rows.h"

namespace vortelin::run {
namespace {

using testing::rowText;

// Compares rows first to first + expected.size() - 1 with the texts.
void expectRows(const screen::Console& console, int first, const std::vector<std::string>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    int row = first + static_cast<int>(i);
    // Names the row in a failure message, as the line of the check is the same for the whole list.
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(rowText(console, row), rows[i]);
  }
}

// Checks the colour pair of a cell.
void expectColour(const screen::Console& console, int row, int column, int foreground,
                  int background) {
  SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(column));
  EXPECT_EQ(console.cell(row, column).foreground, foreground);
  EXPECT_EQ(console.cell(row, column).background, background);
}

// A console on which something was drawn before the screen: every screen that clears must
// leave none of it.
screen::Console usedConsole() {
  screen::Console console;
  for (int row = 1; row <= 24; ++row) {
    console.printLine("C:\\MAIL> old text on the screen");
  }
  return console;
}

// Five rows, so on the screens that carry this banner the text of their own begins at row 6.
const std::vector<std::string> kBannerRows = {"", "", "Vortelin Version 1.30",
                                              "Copyright (C) 2026 The Vortelin developers", ""};

TEST(MessageScreensTest, UsageScreenRowByRow) {
  screen::Console console = usedConsole();
  // The rows expected below reach down to row 25, and the blank ones at the end show that no old
  // text is left under the last line.
  drawRefusal(console, refusalOn(RefusalScreen::kUsage, kExitRefused));
  expectRows(console, 1, kBannerRows);
  expectRows(console, 6,
             {"How to use Vortelin:",
              "",
              "VORTELIN -nX:YYY/ZZZ [-cCFG.FIL] [-sSOURCE.FIL] [-dDEST.FIL] [-$xxx] [-v] [-a]",
              "",
              "Switch                                                 Default Value",
              "",
              "-n = the node number to search for                     (none)",
              "-c = filename of the configuration file                VORTELIN.CFG",
              "-s = filename of the input logfile                     BINKLEY.LOG",
              "-d = filename to write the segments to                 VORTELIN.OUT",
              "-$ = the Cost/Minute in CENTS, ie 27 = 27 cents        0",
              "-v = turns VIDEO OUTPUT ON                             QUIET MODE",
              "-a = tells Vortelin to APPEND to the output file       OVERWRITE",
              "",
              "The -s, -d, -v, and -$ values may be specified in VORTELIN.CFG.  However,",
              "anything specified on the command line will OVERRIDE these values.",
              "",
              "",
              "",
              ""});
  // The right-hand column starts in column 56.
  EXPECT_EQ(console.cell(10, 56).ch, 'D');
  // Row 16 is the line of the -$ switch, whose default is 0.
  EXPECT_EQ(console.cell(16, 56).ch, '0');
  // Row 22 follows the last line of text in row 21: the screen ends with a line end and has not
  // scrolled.
  EXPECT_EQ(console.cursorRow, 22);
  EXPECT_EQ(console.cursorColumn, 1);
  // The clear came in the initial colours; the text is bright white on black.
  expectColour(console, 1, 1, 7, 0);
  expectColour(console, 3, 1, 15, 0);
  // The usage line is 78 characters long, so column 79 is the first cell after it and keeps the
  // colours of the clear.
  expectColour(console, 8, 80 - 1, 7, 0);
  expectColour(console, 8, 1, 15, 0);
  expectColour(console, 21, 1, 15, 0);
}

TEST(MessageScreensTest, MissingMarkersScreenShowsAllFourMarkers) {
  screen::Console console = usedConsole();
  // CONNECT and NOCONNECT stay empty. The screen shows all four values, but the reason line names
  // just these two.
  SessionMarkers markers;
  markers.beginText = "CALLING";
  // The name, the equals sign and the opening quote take 9 of the 80 columns. That leaves room for
  // 71 of the 75 letters, and the other 4 and the closing quote fall on the next row.
  markers.endText = std::string(75, 'E');
  const Refusal refusal = missingMarkersRefusal(markers, "etc/My Vortelin.cfg");
  drawRefusal(console, refusal);
  EXPECT_EQ(refusal.exitStatus, kExitFailed);
  EXPECT_EQ(refusal.reasonLine, "vortelin: etc/My Vortelin.cfg: missing CONNECT, NOCONNECT");
  expectRows(console, 1, kBannerRows);
  // The file is named as it was written.
  expectRows(
      console, 6,
      {"ERROR!", "", "One or more missing parameters in etc/My Vortelin.cfg", "",
       "BEGINTEXT=\"CALLING\"", "CONNECT=\"\"",
       // A value longer than the row goes on at the start of the next row.
       "ENDTEXT=\"" + std::string(71, 'E'), std::string(4, 'E') + "\"", "NOCONNECT=\"\"", ""});
  // The cells checked are the first of the heading, the opening quote of the BEGINTEXT value in
  // column 11, and one below the text that still has the colours of the clear.
  expectColour(console, 6, 1, 15, 0);
  expectColour(console, 10, 11, 15, 0);
  expectColour(console, 16, 1, 7, 0);
}

TEST(MessageScreensTest, BadNodeScreenShowsTheNodeText) {
  screen::Console console = usedConsole();
  // A node that cannot be understood ends with kExitRefused, unlike missing markers, which end
  // with kExitFailed.
  const Refusal refusal = badNodeRefusal("0:0/0.0", "vortelin: no node address");
  EXPECT_EQ(refusal.exitStatus, kExitRefused);
  drawRefusal(console, refusal);
  expectRows(console, 1, kBannerRows);
  expectRows(
      console, 6,
      {"ERROR!", "", "Could not understand the provided node number", "", "NodeNum=0:0/0.0", ""});
  // NodeNum= takes 8 columns, so column 9 is the first character of the node as it was passed in.
  expectColour(console, 10, 9, 15, 0);
  EXPECT_EQ(console.cursorRow, 11);
}

TEST(MessageScreensTest, JokeScreenBeepsAroundItsOneLine) {
  screen::Console console = usedConsole();
  drawRefusal(console, refusalOn(RefusalScreen::kJoke, kExitRefused));
  // No banner here: the text stands in row 3, where the other refusal screens have the version.
  expectRows(console, 1, {"", "", "Wash your mouth out with soap!!!", ""});
  for (int row = 4; row <= 25; ++row) {
    EXPECT_EQ(rowText(console, row), "") << "row " << row;
  }
  // The terminal sounds the bells with the next frame, so only their number shows.
  EXPECT_EQ(console.bells, 3u);
  // Columns 1 and 32 are the first and last characters of the line. It keeps the initial colours
  // instead of turning bright white.
  expectColour(console, 3, 1, 7, 0);
  expectColour(console, 3, 32, 7, 0);
}

TEST(MessageScreensTest, FailureScreensPrintBelowTheCursorWithoutClearing) {
  struct FailureCase {
    const char* name;
    void (*draw)(screen::Console&);
    // Compared through rowText, which gives no blanks at the end of a row, so the blank after
    // "device" does not show here.
    std::string lastRow;
  };
  const std::vector<FailureCase> cases = {
      {"open failure", [](screen::Console& c) { showOpenFailure(c, "Mail/Vortelin.Cfg"); },
       "Could not open file Mail/Vortelin.Cfg"},
      {"open failure with an empty path", [](screen::Console& c) { showOpenFailure(c, ""); },
       "Could not open file"},
      {"run failure", [](screen::Console& c) { showRunFailure(c, 62); },
       "Got Error Code 62  at line 0  on device"},
      {"run failure 5", [](screen::Console& c) { showRunFailure(c, 5); },
       "Got Error Code 5  at line 0  on device"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    screen::Console console;
    console.printLine("first row");
    // Leaves the cursor in the middle of row 2, like a prompt with a command typed. The screen
    // must end that row first, then leave row 3 blank, put its two lines in rows 4 and 5 and stop
    // at the start of row 6.
    console.print("C:\\MAIL> vortelin");
    c.draw(console);
    expectRows(console, 1, {"first row", "C:\\MAIL> vortelin", "", "ERROR!", c.lastRow, ""});
    // The text printed earlier must not take on the bright white of the failure.
    expectColour(console, 2, 1, 7, 0);
    expectColour(console, 4, 1, 15, 0);
    expectColour(console, 5, 1, 15, 0);
    EXPECT_EQ(console.cursorRow, 6);
    EXPECT_EQ(console.cursorColumn, 1);
  }
}

TEST(ReasonLineTest, NamesTheSubjectAndWhy) {
  EXPECT_EQ(reasonLine("-x", "unknown switch"), "vortelin: -x: unknown switch");
  // An empty subject goes together with its colon, so no gap is left after the program's name.
  EXPECT_EQ(reasonLine("", "no arguments"), "vortelin: no arguments");
  // A control character of an argument can neither break the line nor steer a terminal.
  EXPECT_EQ(reasonLine("a\nb\x1b[2J", "not a switch"), "vortelin: a?b?[2J: not a switch");
  struct FailureCase {
    std::string line;
    std::string expected;
  };
  // A reason given with the failure, such as "is the log", is shown as it stands. The overflow has
  // no file to name, so its line carries the error code instead.
  const std::vector<FailureCase> cases = {
      {failureLine(text::openFailureForErrno("nope.log", ENOENT)),
       "vortelin: nope.log: No such file or directory"},
      {failureLine(text::openFailureForErrno("secret.log", EACCES)),
       "vortelin: secret.log: Permission denied"},
      {failureLine(text::openFailureForErrno("logs", EISDIR)), "vortelin: logs: is a directory"},
      {failureLine(text::OpenFailure("out", text::kPermissionDenied, 0, "is the log")),
       "vortelin: out: is the log"},
      {failureLine(text::failureForErrno(ENOSPC, "VORTELIN.OUT")),
       "vortelin: VORTELIN.OUT: No space left on device"},
      {failureLine(text::Failure(text::kOverflow)), "vortelin: overflow (error code 6)"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(c.line, c.expected);
  }
  EXPECT_EQ(versionLine(), "vortelin 1.30");
}

TEST(MessageScreensTest, RunFailureLineEndsInTheBlankAfterDevice) {
  screen::Console console;
  showRunFailure(console, 62);
  // The blank at the end belongs to the expected text, which makes it 40 characters. On a fresh
  // console it stands in row 4, after two blank rows and the heading.
  const std::string line = "Got Error Code 62  at line 0  on device ";
  for (std::size_t i = 0; i < line.size(); ++i) {
    EXPECT_EQ(console.cell(4, static_cast<int>(i) + 1).ch, line[i]) << "column " << i + 1;
  }
  // An untouched cell would look like a blank too, but with foreground 7. Finding 15 in column 40
  // proves that the blank was printed.
  expectColour(console, 4, static_cast<int>(line.size()), 15, 0);
}

TEST(MessageScreensTest, FailureScreenScrollsThePrintWindowAtItsBottom) {
  screen::Console console;
  for (int row = 1; row <= 24; ++row) {
    console.print("row " + std::to_string(row));
    // Row 24 gets no line end, so the window is full but has not scrolled yet.
    if (row < 24) {
      console.printLine("");
    }
  }
  showOpenFailure(console, "X.LOG");
  // The screen makes four line ends from the bottom row, each scrolling by one, so "row 24" moves
  // up from row 24 to row 20 and the cursor's row 24 is blank.
  expectRows(console, 19, {"row 23", "row 24", "", "ERROR!", "Could not open file X.LOG", ""});
}

}  // namespace
}  // namespace vortelin::run
