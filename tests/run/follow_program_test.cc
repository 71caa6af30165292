// The real program following a real log file as the mailer writes it (--follow): sessions reach
// the extract file as they end, rotation is followed, and SIGTERM or Escape end the run with
// everything written.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/extract_blocks.h"
#include "support/program_runner.h"
#include "support/tmux_pane.h"

namespace vortelin::testing {
namespace {

const std::string kSource = VORTELIN_SOURCE_DIR;

std::vector<std::string> linesOf(const std::string& log) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < log.size();) {
    const std::size_t end = log.find('\n', at);
    lines.push_back(log.substr(at, end - at + 1));
    at = end + 1;
  }
  return lines;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to && i < lines.size(); ++i) {
    text += lines[i];
  }
  return text;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

void append(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::app | std::ios::binary) << bytes;
}

TEST(FollowProgram, SessionsArriveAsTheyEndThroughRotationUntilSigterm) {
  const std::string dir = makeTempDir();
  const std::string log = dir + "/BINKLEY.LOG";
  const std::string extract = dir + "/VORTELIN.OUT";
  const std::vector<std::string> lines = linesOf(readFile(kSource + "/examples/BINKLEY.LOG"));
  // The first part ends with the end line of a toll session and nothing after it: only the
  // log's rest writes it.
  writeFile(log, joined(lines, 0, 22));
  ProgramRun run;
  run.directory = dir;
  run.arguments = {"-n1:234/5", "-c" + kSource + "/examples/VORTELIN.CFG", "-f",
                   "--report-file=report.txt"};
  run.environment = frozenClock("2026-03-06 08:00:00.00");
  bool live = false;
  bool appended = false;
  bool rotated = false;
  run.whileRunning = [&](int pid) {
    live = waitUntil([&] { return count(readFile(extract), "Xtracting") == 1; }, 5000);
    // Half a line first: it waits for its line end.
    append(log, joined(lines, 22, 44) + lines[44].substr(0, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    append(log, lines[44].substr(10) + joined(lines, 45, 64));
    appended = waitUntil([&] { return count(readFile(extract), "Xtracting") == 3; }, 5000);
    std::filesystem::rename(log, log + ".1");
    writeFile(log, joined(lines, 64, lines.size()));
    rotated = waitUntil([&] { return count(readFile(extract), "Xtracting") == 4; }, 5000);
    ::kill(pid, SIGTERM);
  };
  const ProgramResult result = runVortelin(run);
  EXPECT_TRUE(live) << "the first session did not reach the extract file while the log rested";
  EXPECT_TRUE(appended);
  EXPECT_TRUE(rotated) << readFile(extract);
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM) << result.err;
  // The whole log as one run reads it: the same sessions, the summary, the report.
  ProgramRun whole;
  whole.directory = dir;
  writeFile(dir + "/whole", readFile(kSource + "/examples/BINKLEY.LOG"));
  whole.arguments = {"-n1:234/5", "-c" + kSource + "/examples/VORTELIN.CFG", "-swhole",
                     "-dwhole.out", "--report-file=whole.txt"};
  whole.environment = run.environment;
  ASSERT_EQ(runVortelin(whole).exitStatus, 0);
  const std::string followed = readFile(extract);
  EXPECT_EQ(count(followed, "Xtracting"), 5u);
  EXPECT_NE(followed.find("Found 5 Xtracts, 3 were toll"), std::string::npos) << followed;
  // Every session block and the summary as the whole log's run writes them; the line cut in two
  // by the writer is one line.
  const std::string wholeExtract = readFile(dir + "/whole.out");
  EXPECT_EQ(followed.substr(followed.find("Xtracting")),
            wholeExtract.substr(wholeExtract.find("Xtracting")));
  const std::string report = readFile(dir + "/report.txt");
  EXPECT_NE(report.find("Calls per month"), std::string::npos) << report;
  // The same report but for the title, which names the log.
  const auto body = [](const std::string& text) {
    const std::size_t from = text.find("Calls per month");
    return text.substr(from, text.find("Scan:") - from);
  };
  EXPECT_EQ(body(report), body(readFile(dir + "/whole.txt")));
}

TEST(FollowProgram, AStateFileKeepsTheLogThatRotationRenamed) {
  // A followed log is rotated, then a daily run with the same state file reads the renamed log
  // and the new one: every session once, also one that rotation cut while it was open.
  const std::vector<std::string> lines = linesOf(readFile(kSource + "/examples/BINKLEY.LOG"));
  struct Case {
    const char* name;
    std::size_t cut;          // the log holds the lines before it when rotation renames it
    std::size_t followedTo;   // the new log holds the lines from cut to it until SIGTERM
    std::size_t extractedAt;  // the session blocks written once the renamed log is read
    bool truncated;           // the log is cut back to nothing in place instead
  };
  const std::vector<Case> cases = {
      {"between sessions", 64, lines.size(), 3, false},
      {"inside a session", 60, 62, 2, false},
      {"truncated in place", 64, 94, 3, true},
  };
  const std::string config = "-c" + kSource + "/examples/VORTELIN.CFG";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = makeTempDir();
    const std::string log = dir + "/BINKLEY.LOG";
    const std::string extract = dir + "/VORTELIN.OUT";
    writeFile(log, joined(lines, 0, c.cut));
    ProgramRun follow;
    follow.directory = dir;
    follow.arguments = {"-n1:234/5", config, "-f", "-a", "--state=state"};
    follow.environment = frozenClock("2026-03-06 08:00:00.00");
    bool read = false;
    follow.whileRunning = [&](int pid) {
      read =
          waitUntil([&] { return count(readFile(extract), "Xtracting") == c.extractedAt; }, 5000);
      if (c.truncated) {
        std::filesystem::resize_file(log, 0);
        append(log, joined(lines, c.cut, c.followedTo));
      } else {
        std::filesystem::rename(log, log + ".1");
        writeFile(log, joined(lines, c.cut, c.followedTo));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      ::kill(pid, SIGTERM);
    };
    const ProgramResult followed = runVortelin(follow);
    EXPECT_TRUE(read) << readFile(extract);
    EXPECT_EQ(followed.exitStatus, 128 + SIGTERM) << followed.err;
    append(log, joined(lines, c.followedTo, lines.size()));
    ProgramRun daily = follow;
    daily.arguments = {"-n1:234/5", config, "-q", "-a", "--state=state", "-sBINKLEY.LOG"};
    if (!c.truncated) {
      // Older, as its modification time would also say.
      daily.arguments.insert(daily.arguments.end() - 1, "-sBINKLEY.LOG.1");
    }
    daily.whileRunning = nullptr;
    const ProgramResult result = runVortelin(daily);
    ASSERT_EQ(result.exitStatus, 0) << result.err;

    // The whole log in one run, but for its last session, which is still open: a run with a
    // state file leaves it for the run that sees its end.
    writeFile(dir + "/whole", joined(lines, 0, lines.size()));
    ProgramRun whole = daily;
    whole.arguments = {"-n1:234/5", config, "-q", "-swhole", "-dwhole.out"};
    ASSERT_EQ(runVortelin(whole).exitStatus, 0);
    std::string expected = sessionBlocks(readFile(dir + "/whole.out"));
    expected.erase(expected.rfind("! 06 Mar 08:00:00 VORT Xtracting"));
    EXPECT_EQ(sessionBlocks(readFile(extract)), expected);
  }
}

TEST(FollowProgram, EscapeInARealTerminalEndsTheFollowWithStatusZero) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  const std::string dir = makeTempDir();
  writeFile(dir + "/BINKLEY.LOG", readFile(kSource + "/examples/BINKLEY.LOG"));
  writeFile(dir + "/run.sh", "cd " + dir + "\n" + VORTELIN_BINARY + " -n1:234/5 -c" + kSource +
                                 "/examples/VORTELIN.CFG --follow\necho $? > status\nsleep 60\n");
  TmuxPane pane("sh " + dir + "/run.sh");
  // The whole log is read and the run waits on it, its panel live: it counts the lines of the
  // session the log ends in, which is still open.
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<std::string> rows = pane.rows();
    return rows.size() > 8 && rows[8].find("Xtract: 4") != std::string::npos;
  })) << pane.tmux("capture-pane -p");
  EXPECT_TRUE(waitUntil([&] { return pane.rows()[8].starts_with("Lines : 105 "); }, 3000))
      << pane.tmux("capture-pane -p");
  // A toll session for the node, whose begin line drops the open session the log ended with.
  append(dir + "/BINKLEY.LOG",
         ": 06 Mar 10:00:00 BINK Dialing 1-555-0105\r\n# 06 Mar 10:00:30 BINK Connect 2400\r\n"
         "* 06 Mar 10:00:40 BINK Tolltown Hub (1:234/5)\r\n"
         "* 06 Mar 10:02:00 BINK End of WaZOO/EMSI Session\r\n");
  ASSERT_TRUE(waitUntil([&] {
    return pane.tmux("capture-pane -p").find("Xtract: 5") != std::string::npos;
  })) << pane.tmux("capture-pane -p");
  EXPECT_FALSE(std::filesystem::exists(dir + "/status"));
  pane.tmux("send-keys Escape");
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir + "/status"); }))
      << pane.tmux("capture-pane -p");
  EXPECT_EQ(readFile(dir + "/status"), "0\n");
  const std::string followed = readFile(dir + "/VORTELIN.OUT");
  EXPECT_NE(followed.find("Found 5 Xtracts, 4 were toll"), std::string::npos) << followed;
  // The closing panel counts the lines that came while it was followed as read.
  const std::string size = std::to_string(std::filesystem::file_size(dir + "/BINKLEY.LOG"));
  const std::vector<std::string> rows = pane.rows();
  ASSERT_GT(rows.size(), 7u);
  EXPECT_TRUE(rows[7].starts_with("Bytes : " + size + " ")) << rows[7];
  EXPECT_TRUE(
      rows[7].ends_with("of: " + size + std::string(18 - size.size(), ' ') + "Percnt: 100%"))
      << rows[7];
}

}  // namespace
}  // namespace vortelin::testing
