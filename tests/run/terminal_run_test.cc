// The real program on a real terminal: a detached 80x25 tmux pane, read back with its colours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
  // The file waited for is moved into place whole, so that it is never read half written.
  TmuxPane pane("cd " + dir + " && stty -g > " + before + " && " + VORTELIN_BINARY +
                " -n1:234/5 -v -d" + dir + "/VORTELIN.OUT; echo $? > " + done + "; stty -g > " +
                after + ".part; mv " + after + ".part " + after + "; sleep 60");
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

const std::string kMarkers =
    "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\nNOCONNECT Carrier\r\n";

// A session of the node 1:234/5 and the mailer line after it that lets it be flushed.
const std::vector<std::string> kNodeSession = {
    ": 05 Mar 14:00:05 BINK Dialing 555-0105",
    "# 05 Mar 14:00:40 BINK Connect 14400/Arq",
    "* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5)",
    "* 05 Mar 14:05:10 BINK End of WaZOO/EMSI Session",
    "+ 05 Mar 14:05:11 BINK Sent-Z/32 C:\\BINKLEY\\OUTBOUND\\03012044.PKT",
};

// Lines of another program after the session, numbered from 1.
std::vector<std::string> otherLines(int count) {
  std::vector<std::string> lines;
  for (int line = 1; line <= count; ++line) {
    lines.push_back("+ 05 Mar 14:06:00 SQSH Tossing packet " + std::to_string(line));
  }
  return lines;
}

// Lines joined with CR LF ends.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line + "\r\n";
  }
  return out;
}

// A row made of texts at the columns given, without trailing blanks.
std::string placedRow(const std::vector<std::pair<int, std::string>>& texts) {
  std::string row;
  for (const auto& [column, text] : texts) {
    row.resize(static_cast<std::size_t>(column - 1), ' ');
    row += text;
  }
  return row;
}

// A directory of its own with the configuration, a log that comes through a FIFO the test
// feeds, and a shell script that notes the keyboard's modes, runs a command line (the program's
// path stands for $BIN) and notes its exit status and the modes again. The log pauses whenever
// the test writes nothing, for as long as the test likes.
struct PaneRun {
  std::string dir = makeTempDir();
  std::optional<PipedLog> log;
  std::optional<TmuxPane> pane;

  // Writes the script; with gate, it waits for release() before it starts.
  explicit PaneRun(const std::string& commandLine, bool gate = false) {
    writeFile(path("VORTELIN.CFG"), kMarkers);
    log.emplace(path("BINKLEY.LOG"));
    writeFile(path("run.sh"), "cd " + dir + "\nBIN=" + VORTELIN_BINARY + "\n" +
                                  (gate ? "while [ ! -e go ]; do sleep 0.01; done\n" : "") +
                                  "stty -g > stty.before\n" + commandLine +
                                  "\necho $? > status.part && mv status.part status\n"
                                  "stty -g > stty.part && mv stty.part stty.after\n"
                                  "printf shell-after-run\nsleep 60\n");
  }
  ~PaneRun() {
    pane.reset();
    log.reset();
    std::filesystem::remove_all(dir);
  }
  PaneRun(const PaneRun&) = delete;
  PaneRun& operator=(const PaneRun&) = delete;

  // Starts a pane of the size given running a shell command: the script under sh unless told.
  void start(const std::string& command = {}, int columns = 80, int rows = 25) {
    pane.emplace(command.empty() ? "sh " + path("run.sh") : command, columns, rows);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  // Records what the program writes to the pane from now on, and lets a gated script start.
  void release() const {
    pane->tmux("pipe-pane -o 'cat > " + path("stream") + "'");
    writeFile(path("go"), "");
  }
  std::string stream() const { return readFile(path("stream")); }
  std::vector<std::string> rows() const { return pane->rows(); }
  std::string screen() const { return pane->tmux("capture-pane -p"); }
  bool screenHolds(const std::string& text, int timeoutMillis = 10'000) const {
    return waitUntil([&] { return screen().find(text) != std::string::npos; }, timeoutMillis);
  }
  // Waits up to a time for a row of the pane (from 0) to be a text.
  bool showsRow(std::size_t row, const std::string& text, int timeoutMillis = 10'000) const {
    return waitUntil(
        [&] {
          const std::vector<std::string> now = rows();
          return now.size() > row && now[row] == text;
        },
        timeoutMillis);
  }
  bool ended(int timeoutMillis = 10'000) const {
    return waitUntil([&] { return std::filesystem::exists(path("status")); }, timeoutMillis);
  }
  // Waits until the script's last word reached the recorded stream.
  bool streamEnded() const {
    return waitUntil([&] { return stream().find("shell-after-run") != std::string::npos; });
  }
  std::string status() const { return readFile(path("status")); }
  // Whether the keyboard's modes after the run are those before it, once they are noted.
  bool keyboardAsBefore() const {
    return waitForFile(path("stty.after")) &&
           readFile(path("stty.after")) == readFile(path("stty.before"));
  }
};

// How many times a text occurs in another.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The progress panel's row of lines and extracts.
std::string linesRow(int lines, int extracts) {
  return placedRow({{1, "Lines :"},
                    {9, std::to_string(lines)},
                    {41, "Xtract:"},
                    {49, std::to_string(extracts)}});
}

// A log that pauses in a FIFO: the screen catches up with every line that arrived while the
// writer holds the pipe silent, and Escape in the pause ends the run at once, far sooner than
// the writer would go on.
TEST(TerminalRun, PausingLogKeepsTheScreenCurrentAndEscapeEndsTheRunAtOnce) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("$BIN -n1:234/5 -v -dVORTELIN.OUT");
  run.start();
  std::vector<std::string> lines = kNodeSession;
  for (const std::string& line : otherLines(68)) {
    lines.push_back(line);
  }
  const std::string bytes = crlf(lines);
  // The writer stops after 73 lines and stays silent for the rest of the test, longer than
  // five seconds: the waits below are shorter.
  run.log->write(bytes);
  ASSERT_TRUE(run.showsRow(22, lines.back())) << run.screen();
  const std::vector<std::string> rows = run.rows();
  // The panel counts every line; a pipe's size and percentage stay blank until its end.
  EXPECT_EQ(
      rows[7],
      placedRow({{1, "Bytes :"}, {9, std::to_string(bytes.size())}, {19, "of:"}, {41, "Percnt:"}}));
  EXPECT_EQ(rows[8], linesRow(73, 1));

  const auto pressed = std::chrono::steady_clock::now();
  run.pane->tmux("send-keys Escape");
  ASSERT_TRUE(run.ended(4000)) << "Escape did not end the run during the pause\n" << run.screen();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - pressed)
                          .count();
  std::printf("Escape during the pause to the end of the run: %lld ms\n",
              static_cast<long long>(millis));
  EXPECT_LT(millis, 1000) << "the key path has generous slack; the pause lasts far longer";
  EXPECT_EQ(run.status(), "0\n");
  EXPECT_TRUE(run.keyboardAsBefore());
  const std::string extract = readFile(run.path("VORTELIN.OUT"));
  EXPECT_NE(extract.find("Tolltown Hub (1:234/5)"), std::string::npos) << extract;
  EXPECT_NE(extract.find("Found 1 Xtract, 1 was toll"), std::string::npos) << extract;
}

// A log that pauses inside a session, as a followed log does while the mailer is on a call:
// the panel counts the session's lines that came before the pause.
TEST(TerminalRun, PausingLogInsideASessionKeepsThePanelCurrent) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("$BIN -n1:234/5 -dVORTELIN.OUT");
  run.start();
  std::vector<std::string> lines = otherLines(3);
  lines.insert(lines.end(), kNodeSession.begin(), kNodeSession.begin() + 3);
  const std::string bytes = crlf(lines);
  run.log->write(bytes);
  EXPECT_TRUE(run.showsRow(8, linesRow(6, 0))) << run.screen();
  EXPECT_TRUE(run.rows()[7].starts_with("Bytes : " + std::to_string(bytes.size()) + " "))
      << run.screen();
  run.log->write(crlf({kNodeSession.begin() + 3, kNodeSession.end()}));
  EXPECT_TRUE(run.showsRow(8, linesRow(8, 1))) << run.screen();
  run.log->stop();
  ASSERT_TRUE(run.ended()) << run.screen();
  EXPECT_EQ(run.status(), "0\n");
}

// A log on standard input behind a pipe: the keys come from the terminal itself, in raw mode,
// so Escape ends the run and nothing of it is echoed afterwards.
TEST(TerminalRun, EscapeReachesARunWhoseLogIsOnAPipe) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("cat BINKLEY.LOG | $BIN -n1:234/5 -s/dev/stdin -dVORTELIN.OUT");
  run.start();
  run.log->write(crlf(kNodeSession));
  ASSERT_TRUE(run.showsRow(8, linesRow(5, 1))) << run.screen();
  run.pane->tmux("send-keys Escape");
  ASSERT_TRUE(waitUntil([&] {
    return readFile(run.path("VORTELIN.OUT")).find("Found") != std::string::npos;
  })) << run.screen();
  run.log->stop();  // cat ends too
  ASSERT_TRUE(run.ended()) << run.screen();
  EXPECT_EQ(run.status(), "0\n");
  EXPECT_TRUE(run.keyboardAsBefore());
  ASSERT_TRUE(run.screenHolds("shell-after-run"));
  EXPECT_EQ(run.screen().find("^["), std::string::npos) << run.screen();
}

TEST(TerminalRun, TerminalBelow80x25GetsNoFramesUntilItIsResized) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  {
    SCOPED_TRACE("60x20 from start to end");
    PaneRun run("$BIN -n1:234/5 -c" + kSource + "/examples/VORTELIN.CFG -s" + kSource +
                    "/examples/BINKLEY.LOG -dVORTELIN.OUT",
                true);
    run.start({}, 60, 20);
    run.release();
    ASSERT_TRUE(run.ended()) << run.screen();
    EXPECT_EQ(run.status(), "0\n");
    ASSERT_TRUE(run.streamEnded());
    const std::string stream = run.stream();
    EXPECT_EQ(stream.find("\x1b[?25l"), std::string::npos) << "a frame was drawn";
    EXPECT_NE(stream.find("vortelin: terminal is 60x20, needs 80x24: screen written as text\r\n"
                          "Vortelin Version "),
              std::string::npos)
        << stream;
    EXPECT_NE(stream.find("Bytes : 5212      of: 5212              Percnt: 100%\r\n"),
              std::string::npos)
        << stream;
    EXPECT_TRUE(run.keyboardAsBefore());
  }
  {
    SCOPED_TRACE("60x20 resized to 80x25 during the scan");
    PaneRun run("$BIN -n1:234/5 -dVORTELIN.OUT", true);
    run.start({}, 60, 20);
    run.release();
    run.log->write(crlf(kNodeSession));
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(run.path("VORTELIN.OUT")).find("Filtering") != std::string::npos; }));
    EXPECT_EQ(run.stream().find("\x1b[?25l"), std::string::npos) << "a frame was drawn";
    run.pane->tmux("resize-window -x 80 -y 25");
    ASSERT_TRUE(run.showsRow(8, linesRow(5, 1))) << run.screen();
    const std::vector<std::string> rows = run.rows();
    EXPECT_TRUE(rows[0].starts_with("Vortelin Version ")) << run.screen();
    EXPECT_EQ(rows[3], "Input : BINKLEY.LOG");
    run.log->stop();
    ASSERT_TRUE(run.ended()) << run.screen();
    EXPECT_EQ(run.status(), "0\n");
    EXPECT_TRUE(run.keyboardAsBefore());
    EXPECT_TRUE(run.screenHolds("Wrote 1 Xtract to VORTELIN.OUT")) << run.screen();
  }
}

// Started in the background of a shell with job control: no frame, no raw mode (which would
// have stopped the program for output from the background), the screen as text in its file.
// The job gets the default handling of the terminal's signals, as an interactive shell gives
// it (the pane's shell has them ignored).
TEST(TerminalRun, BackgroundStartDrawsNothingAndLeavesTheKeyboardAlone) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("set -m\nenv --default-signal=TTIN,TTOU,TSTP $BIN -n1:234/5 -c" + kSource +
                  "/examples/VORTELIN.CFG -s" + kSource +
                  "/examples/BINKLEY.LOG -dVORTELIN.OUT > out 2> err &\nwait $!",
              true);
  run.start("bash " + run.path("run.sh"));  // bash: its set -m gives the job a group of its own
  run.release();
  ASSERT_TRUE(run.ended()) << run.screen();
  EXPECT_EQ(run.status(), "0\n");
  EXPECT_TRUE(run.keyboardAsBefore());
  EXPECT_NE(readFile(run.path("out")).find("Wrote 5 Xtracts to VORTELIN.OUT"), std::string::npos)
      << readFile(run.path("out")) << readFile(run.path("err"));
  EXPECT_EQ(readFile(run.path("err")), "");
  ASSERT_TRUE(run.streamEnded());
  EXPECT_EQ(run.stream().find("\x1b["), std::string::npos) << run.stream();
}

// Ctrl-Z in an interactive shell: the shell gets the terminal back in its own mode; fg brings
// back the whole screen and the keys.
TEST(TerminalRun, CtrlZGivesTheShellItsTerminalAndFgRepaintsTheScreen) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("$BIN -n1:234/5 -v -dVORTELIN.OUT");
  writeFile(run.path("rc"), "PS1='$ '\nHISTFILE=/dev/null\n");
  run.start("bash --noprofile --rcfile " + run.path("rc") + " -i");
  auto type = [&](const std::string& line) {
    run.pane->tmux("send-keys -l '" + line + "'");
    run.pane->tmux("send-keys Enter");
  };
  ASSERT_TRUE(run.screenHolds("$"));
  type("sh " + run.path("run.sh"));
  run.log->write(crlf(kNodeSession));
  ASSERT_TRUE(run.showsRow(8, linesRow(5, 1))) << run.screen();

  run.pane->tmux("send-keys C-z");
  ASSERT_TRUE(run.screenHolds("Stopped")) << run.screen();
  type("stty -g > " + run.path("stty.part") + " && mv " + run.path("stty.part") + " " +
       run.path("stty.stopped"));
  ASSERT_TRUE(waitForFile(run.path("stty.stopped"))) << run.screen();
  EXPECT_EQ(readFile(run.path("stty.stopped")), readFile(run.path("stty.before")))
      << "the shell got the terminal in the mode it had";

  type("fg");
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<std::string> rows = run.rows();
    const std::string screen = run.screen();
    return rows.size() >= 25 && rows[0].starts_with("Vortelin Version ") &&
           rows[8] == linesRow(5, 1) && screen.find("Stopped") == std::string::npos &&
           screen.find("stty") == std::string::npos;
  })) << run.screen();
  run.pane->tmux("send-keys Escape");
  ASSERT_TRUE(run.ended()) << run.screen();
  EXPECT_EQ(run.status(), "0\n");
  EXPECT_TRUE(run.keyboardAsBefore());
}

// A line full of bells rings once in the frame that shows it, not once a byte.
TEST(TerminalRun, BellsRingAtMostOncePerFrame) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("$BIN -n1:234/5 -v -sbells.log -dVORTELIN.OUT", true);
  writeFile(run.path("bells.log"), "+ 05 Mar 14:00:01 BINK before\r\n" +
                                       std::string(200'000, '\x07') +
                                       "\r\n+ 05 Mar 14:00:02 BINK after\r\n");
  run.start();
  run.release();
  ASSERT_TRUE(run.ended()) << run.screen();
  EXPECT_EQ(run.status(), "0\n");
  ASSERT_TRUE(run.streamEnded());
  const std::string stream = run.stream();
  const std::size_t bells = occurrences(stream, "\a");
  const std::size_t frames = occurrences(stream, "\x1b[?25l");
  EXPECT_GE(bells, 1u);
  EXPECT_LE(bells, frames) << bells << " bells in " << frames << " frames";
}

// NO_COLOR: no cell in a colour; the lines of an extracted session stand out in bold.
TEST(TerminalRun, NoColorDrawsWithoutColourAndExtractedLinesInBold) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("NO_COLOR=1 $BIN -n1:234/5 -v -dVORTELIN.OUT");
  run.start();
  std::vector<std::string> lines = kNodeSession;
  for (const std::string& line : otherLines(2)) {
    lines.push_back(line);
  }
  run.log->write(crlf(lines));
  ASSERT_TRUE(run.showsRow(22, lines.back())) << run.screen();
  const Rows rows = parseCapture(run.pane->tmux("capture-pane -p -e"));
  ASSERT_GE(rows.size(), 25u);
  for (std::size_t row = 0; row < 25; ++row) {
    for (const SeenCell& cell : rows[row]) {
      ASSERT_EQ(cell.foreground, -1) << "row " << row + 1;
      ASSERT_EQ(cell.background, -1) << "row " << row + 1;
    }
  }
  // Window rows 17 to 23: the session's four lines were extracted, the three after it not.
  for (int row = 17; row <= 23; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(rowText(rows[static_cast<std::size_t>(row - 1)]),
              lines[static_cast<std::size_t>(row - 17)]);
    EXPECT_EQ(at(rows, row, 1).bold, row <= 20);
  }
  EXPECT_FALSE(at(rows, 1, 1).bold);
  run.log->stop();
  ASSERT_TRUE(run.ended()) << run.screen();
  EXPECT_TRUE(run.keyboardAsBefore());
}

}  // namespace
}  // namespace vortelin::testing
