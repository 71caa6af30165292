// The real program on a real terminal: a detached 80x25 tmux pane, read back with its colours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/piped_log.h"
#include "support/program_runner.h"
#include "support/tmux_pane.h"
#include "text/cp437.h"

namespace vortelin::testing {
namespace {

const std::string kSource = VORTELIN_SOURCE_DIR;

// Terminal colour indices of the console's colours as the terminal shows them.
constexpr int kLightCyan = 14;
constexpr int kLightRed = 9;
constexpr int kBrightWhite = 15;
constexpr int kLightGreen = 10;
constexpr int kYellow = 11;
constexpr int kBlack = 0;
constexpr int kBlue = 4;
constexpr int kRed = 1;

using Rows = std::vector<std::vector<SeenCell>>;

const SeenCell& at(const Rows& rows, int row, int column) {
  return rows.at(static_cast<std::size_t>(row - 1)).at(static_cast<std::size_t>(column - 1));
}

void expectColours(const Rows& rows, int row, int column, int foreground, int background) {
  SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(column));
  EXPECT_EQ(at(rows, row, column).foreground, foreground);
  EXPECT_EQ(at(rows, row, column).background, background);
}

// A text centred as the closing lines are: it starts in column (80 - length) / 2.
std::string centred(const std::string& text, std::size_t length) {
  return std::string((80 - length) / 2 - 1, ' ') + text;
}

TEST(TerminalRun, SampleInQuietAndViewModeLeavesTheClosingScreen) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  for (bool view : {false, true}) {
    SCOPED_TRACE(view ? "view mode" : "quiet mode");
    std::string dir = makeTempDir();
    std::string extract = dir + "/VORTELIN.OUT";
    std::string status = dir + "/status";
    TmuxPane pane("cd " + kSource + " && " + VORTELIN_BINARY +
                  " -n1:234/5 -cexamples/VORTELIN.CFG -sexamples/BINKLEY.LOG -d" + extract +
                  (view ? " -v" : "") + "; echo $? > " + status + ".part; mv " + status + ".part " +
                  status + "; sleep 60");
    ASSERT_TRUE(waitForFile(status)) << pane.tmux("capture-pane -p");
    EXPECT_EQ(readFile(status), "0\n");
    Rows rows = parseCapture(pane.tmux("capture-pane -p -e"));
    ASSERT_GE(rows.size(), 14u);

    const std::string line1 =
        " \u2550\u2550\u2550\u2550 Wrote 5 Xtracts to " + extract + " \u2550\u2550\u2550\u2550 ";
    const std::size_t line1Length = 1 + 4 + 20 + extract.size() + 1 + 4 + 1;
    const std::string line2 = "\u2550\u2550 Processing took (0) minutes, (0) seconds \u2550\u2550";
    const std::vector<std::string> expected = {
        "Vortelin Version 1.30  Copyright (C) 2026 The Vortelin developers",
        "Session extractor and toll calculator for mailer logs",
        "",
        "Input : examples/BINKLEY.LOG",
        "Output: " + extract,
        "Config: examples/VORTELIN.CFG",
        std::string("Node  : 1:234/5.0                       View  : ") + (view ? "ON" : "OFF"),
        "Bytes : 5212      of: 5212              Percnt: 100%",
        "Lines : 105                             Xtract: 5",
        "",
        centred(line1, line1Length),
        "",
        centred(line2, 46),
    };
    for (std::size_t row = 0; row < expected.size(); ++row) {
      SCOPED_TRACE("row " + std::to_string(row + 1));
      std::string shown = rowText(rows[row]);
      // The first closing line ends in a blank, which the row text drops.
      EXPECT_EQ(shown,
                row == 10 ? expected[row].substr(0, expected[row].size() - 1) : expected[row]);
    }
    for (std::size_t row = 13; row < rows.size() && row < 25; ++row) {
      EXPECT_EQ(rowText(rows[row]), "") << "row " << row + 1;
    }
    expectColours(rows, 1, 1, kLightCyan, kBlack);
    expectColours(rows, 4, 1, kLightRed, kBlack);
    expectColours(rows, 4, 9, kBrightWhite, kBlack);
    expectColours(rows, 7, 41, kLightRed, kBlack);
    expectColours(rows, 7, 49, kBrightWhite, kBlack);
    expectColours(rows, 8, 1, kLightCyan, kBlack);
    expectColours(rows, 8, 9, kLightGreen, kBlack);
    expectColours(rows, 8, 49, kLightGreen, kBlack);
    expectColours(rows, 9, 49, kLightGreen, kBlack);
    const int line1Column = static_cast<int>((80 - line1Length) / 2);
    expectColours(rows, 11, line1Column, kBrightWhite, kBlue);
    expectColours(rows, 11, 1, kLightGreen, kBlack);  // blanked in the panel's colours
    expectColours(rows, 13, 17, kYellow, kBlack);
    // The terminal's cursor stands where the model's does: below the last closing line.
    EXPECT_EQ(pane.tmux("display-message -p '#{cursor_y} #{cursor_x}'"), "13 0\n");
  }
}

TEST(TerminalRun, ViewWindowShowsControlBytesAsGlyphsAndLeavesTheTerminalAlone) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  const std::string dir = makeTempDir();
  PipedLog log(dir + "/BINKLEY.LOG");
  writeFile(dir + "/VORTELIN.CFG",
            "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\nNOCONNECT Carrier\r\n");
  const std::string done = dir + "/done";
  const std::string before = dir + "/before";
  const std::string after = dir + "/after";
  TmuxPane pane("cd " + dir + " && stty -g > " + before + " && " + VORTELIN_BINARY +
                " -n1:234/5 -v -d" + dir + "/VORTELIN.OUT; echo $? > " + done + "; stty -g > " +
                after + "; sleep 60");
  const std::string title = pane.tmux("display-message -p '#{pane_title}'");

  // Lines a hostile remote could have put into the log: a title change, a screen clear, a
  // colour change, the bell, a cursor move.
  const std::vector<std::string> hostile = {
      "+ 05 Mar 14:00:01 BINK \x1b]0;owned\x07 title",
      "+ 05 Mar 14:00:02 BINK \x1b[2J\x1b[H cleared",
      "+ 05 Mar 14:00:03 BINK \x1b[31;1mred\x1b[?1049h alt",
      "+ 05 Mar 14:00:04 BINK bell\x07\x07 done",
  };
  std::string lines;
  for (const std::string& line : hostile) {
    lines += line + "\r\n";
  }
  // A session the window holds back: its lines pass while the hostile lines stay in view,
  // giving the program many lines, and so frames, to paint.
  lines += ": 05 Mar 14:01:00 BINK Dialing 555\r\n";
  for (int i = 0; i < 4000; ++i) {
    lines += "+ 05 Mar 14:01:01 BINK Sent-Z/32 FILE" + std::to_string(i) + "\r\n";
  }
  log.write(lines);
  const std::string burst = lines.substr(lines.find(": 05 Mar 14:01:00"));
  const std::string lastShown = text::cp437ToUtf8("+ 05 Mar 14:00:04 BINK bell done");
  // Frames come at most about 30 times a second while lines arrive: keep lines coming until
  // the last hostile line is on the screen, however busy the machine is.
  for (int tries = 0; tries < 100; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Rows seen = parseCapture(pane.tmux("capture-pane -p -e"));
    if (seen.size() >= 23 && rowText(seen[22]) == lastShown) {
      break;
    }
    log.write(burst);
  }

  Rows rows = parseCapture(pane.tmux("capture-pane -p -e"));
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(
      rowText(rows[10]), "\u2554" + std::string() + [] {
        std::string s;
        for (int i = 0; i < 21; ++i)
          s += "\u2550";
        s += " View Mode ON ";
        s += "\u2550\u2550 Press ESC to abort ";
        for (int i = 0; i < 21; ++i)
          s += "\u2550";
        return s + "\u2557";
      }());
  EXPECT_EQ(rowText(rows[23]).substr(0, 3), "\u255a");
  expectColours(rows, 11, 1, kBrightWhite, kRed);
  expectColours(rows, 24, 80, kBrightWhite, kRed);
  // The hostile lines sit at the bottom of the window as glyphs, in light grey on red; the bell
  // bytes write nothing.
  const std::vector<std::string> shown = {
      text::cp437ToUtf8("+ 05 Mar 14:00:01 BINK \x1b]0;owned title"),
      text::cp437ToUtf8("+ 05 Mar 14:00:02 BINK \x1b[2J\x1b[H cleared"),
      text::cp437ToUtf8("+ 05 Mar 14:00:03 BINK \x1b[31;1mred\x1b[?1049h alt"),
      text::cp437ToUtf8("+ 05 Mar 14:00:04 BINK bell done"),
  };
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE("window row " + std::to_string(20 + i));
    EXPECT_EQ(rowText(rows[19 + i]), shown[i]);
  }
  expectColours(rows, 23, 1, 7, kRed);
  EXPECT_EQ(pane.tmux("display-message -p '#{pane_title}'"), title);
  EXPECT_EQ(pane.tmux("display-message -p '#{alternate_on}'"), "0\n");

  log.stop();
  ASSERT_TRUE(waitForFile(after)) << pane.tmux("capture-pane -p");
  EXPECT_EQ(readFile(done), "0\n");
  EXPECT_EQ(readFile(before), readFile(after));
  EXPECT_EQ(pane.tmux("display-message -p '#{pane_title}'"), title);
  EXPECT_EQ(pane.tmux("display-message -p '#{alternate_on}'"), "0\n");
}

}  // namespace
}  // namespace vortelin::testing
