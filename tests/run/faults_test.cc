// The real program against the faults of a real machine: files it cannot open, a disk that
// fills up, a log that grows, is huge or holds garbage, signals in the middle of a scan and
// hostile bytes on a terminal. Each time nothing may be lost: the log stays as it was, the
// extract file holds only whole blocks, and the screen and the exit status say what happened.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/extract_blocks.h"
#include "support/piped_log.h"
#include "support/program_runner.h"
#include "support/tmux_pane.h"
#include "text/cp437.h"

namespace vortelin::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSource = VORTELIN_SOURCE_DIR;
const std::string kMarkers =
    "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\nNOCONNECT Carrier\r\n";
// One outgoing session for the node 1:234/5 and one incoming session of another node.
const std::string kSessions =
    ": 05 Mar 14:00:05 BINK Dialing 555-0105\r\n"
    "# 05 Mar 14:00:40 BINK Connect 14400/Arq\r\n"
    "* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5)\r\n"
    "+ 05 Mar 14:01:58 BINK Sent-Z/32 C:\\BINKLEY\\OUTBOUND\\03012044.PKT\r\n"
    "* 05 Mar 14:05:10 BINK End of WaZOO/EMSI Session\r\n"
    "+ 05 Mar 14:05:11 SQSH Begin, Squish v1.11\r\n"
    "# 05 Mar 15:10:00 BINK Connect 2400\r\n"
    "* 05 Mar 15:10:06 BINK Elsewhere BBS (2:250/1)\r\n"
    "* 05 Mar 15:12:00 BINK End of WaZOO/EMSI Session\r\n";

// A temporary directory that goes away with its files, big logs included.
struct Workspace {
  std::string dir = makeTempDir();
  Workspace() { fs::permissions(dir, fs::perms(0755)); }
  ~Workspace() { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

// The launcher that runs the program as an unprivileged user when the tests run as root, whom
// no permission stops; empty when the tests run unprivileged already.
std::vector<std::string> unprivileged() {
  if (::geteuid() != 0) {
    return {};
  }
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// True when the launcher works on this machine.
bool canDropPrivileges() {
  return ::geteuid() != 0 || std::system(
                                 "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups true "
                                 ">/dev/null 2>&1") == 0;
}

// The numbers of the closing screen's byte count: bytes read and the log size.
std::pair<long long, long long> bytesShown(const std::string& screen) {
  std::smatch match;
  if (!std::regex_search(screen, match, std::regex("Bytes : (\\d+) +of: (\\d+)"))) {
    return {-1, -1};
  }
  return {std::stoll(match[1]), std::stoll(match[2])};
}

// The count of the closing line "Wrote N Xtracts", or -1 without one.
int extractsShown(const std::string& screen) {
  std::smatch match;
  if (!std::regex_search(screen, match, std::regex("Wrote (\\d+) Xtracts? to "))) {
    return -1;
  }
  return std::stoi(match[1]);
}

// A log made of the sample log over and over, at least the given number of bytes.
std::string repeatedSample(std::size_t atLeast) {
  std::string sample = readFile(kSource + "/examples/BINKLEY.LOG");
  std::string log;
  log.reserve(atLeast + sample.size());
  while (log.size() < atLeast) {
    log += sample;
  }
  return log;
}

struct OpenCase {
  const char* name;
  std::vector<std::string> arguments;
  bool needsUnprivileged;
  const char* shown;   // the file the open-failure screen names
  const char* reason;  // the last line on standard error
};

TEST(Faults, FilesThatCannotBeOpenedLeaveEveryFileAsItWas) {
  const std::vector<OpenCase> cases = {
      {"missing configuration",
       {"-cNONE.CFG"},
       false,
       "NONE.CFG",
       "vortelin: NONE.CFG: No such file or directory"},
      {"missing log",
       {"-sNONE.LOG"},
       false,
       "NONE.LOG",
       "vortelin: NONE.LOG: No such file or directory"},
      {"log is a directory", {"-sdir"}, false, "dir", "vortelin: dir: is a directory"},
      {"configuration is a directory",
       {"--config=dir"},
       false,
       "dir",
       "vortelin: dir: is a directory"},
      {"extract is a directory", {"-d", "dir"}, false, "dir", "vortelin: dir: is a directory"},
      {"unreadable log",
       {"-ssecret.log"},
       true,
       "secret.log",
       "vortelin: secret.log: Permission denied"},
      {"extract in a missing directory",
       {"-dnone/X.OUT"},
       false,
       "none/X.OUT",
       "vortelin: none/X.OUT: No such file or directory"},
      {"extract in a read-only directory",
       {"-dro/X.OUT"},
       true,
       "ro/X.OUT",
       "vortelin: ro/X.OUT: Permission denied"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsUnprivileged && !canDropPrivileges()) {
      std::printf("skipped: cannot run as an unprivileged user here\n");
      continue;
    }
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    writeFile(ws.path("BINKLEY.LOG"), kSessions);
    writeFile(ws.path("secret.log"), kSessions);
    fs::permissions(ws.path("secret.log"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_directory(ws.path("dir"));
    fs::create_directory(ws.path("ro"));
    fs::permissions(ws.path("ro"), fs::perms(0555));
    const std::string earlier = "an earlier run's extract file\r\n";
    writeFile(ws.path("VORTELIN.OUT"), earlier);
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = {"-n1:234/5"};
    run.arguments.insert(run.arguments.end(), c.arguments.begin(), c.arguments.end());
    if (c.needsUnprivileged) {
      run.launcher = unprivileged();
    }
    ProgramResult result = runVortelin(run);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("ERROR!\nCould not open file " + std::string(c.shown) + "\n"),
              std::string::npos)
        << result.err;
    // One line after the screen says why.
    EXPECT_TRUE(result.err.ends_with("\n" + std::string(c.reason) + "\n")) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(ws.path("BINKLEY.LOG")), kSessions);
    EXPECT_EQ(readFile(ws.path("secret.log")), kSessions);
    EXPECT_EQ(readFile(ws.path("VORTELIN.CFG")), kMarkers);
    EXPECT_EQ(readFile(ws.path("VORTELIN.OUT")), earlier) << "the default extract file";
    EXPECT_FALSE(fs::exists(ws.path("ro/X.OUT")));
    fs::permissions(ws.path("ro"), fs::perms(0755));
  }
}

struct FullCase {
  const char* name;
  std::string extract;  // the extract path
  long long room;       // bytes the file may grow by; -1 for no limit
  const char* code;     // the failure line
  int blocksBefore;     // blocks of the earlier run that must stay
};

TEST(Faults, DiskThatFillsUpKeepsOnlyWholeBlocks) {
  // Sessions long enough that the limit can land inside one of them, and an earlier run in the
  // extract file, which the append mode must never damage.
  std::string session =
      ": 05 Mar 14:00:05 BINK Dialing 555-0105\r\n"
      "* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5)\r\n";
  for (int line = 0; line < 40; ++line) {
    session += "+ 05 Mar 14:01:58 BINK Sent-Z/32 C:\\BINKLEY\\OUTBOUND\\PACKET" +
               std::to_string(line) + ".PKT\r\n";
  }
  session += "* 05 Mar 14:05:10 BINK End of WaZOO/EMSI Session\r\n";
  const std::string log = session + session + session;
  Workspace setup;
  writeFile(setup.path("VORTELIN.CFG"), kMarkers);
  writeFile(setup.path("BINKLEY.LOG"), log);
  ProgramRun first;
  first.directory = setup.dir;
  first.arguments = {"-n1:234/5"};
  ASSERT_EQ(runVortelin(first).exitStatus, 0);
  const std::string earlier = readFile(setup.path("VORTELIN.OUT"));
  ASSERT_EQ(readBlocks(earlier).sessions, 3);
  const long long headerSize = 3 * 60;
  const long long sessionSize = static_cast<long long>(session.size()) + 60;
  ASSERT_GT(static_cast<long long>(earlier.size()), 8000) << "the screen text must still fit";

  const std::vector<FullCase> cases = {
      {"no room at all", "/dev/full", -1, "Got Error Code 61  at line 0  on device\n", 0},
      {"full inside the header", "VORTELIN.OUT", headerSize / 2, "Got Error Code 57 ", 5},
      {"full inside the second session", "VORTELIN.OUT", headerSize + sessionSize * 3 / 2,
       "Got Error Code 57 ", 5},
      {"full inside the summary", "VORTELIN.OUT", headerSize + sessionSize * 3 + 100,
       "Got Error Code 57 ", 5},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    writeFile(ws.path("BINKLEY.LOG"), log);
    writeFile(ws.path("VORTELIN.OUT"), earlier);
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = {"-n1:234/5", "-a", "-d" + c.extract};
    if (c.room >= 0) {
      run.fileSizeLimit = static_cast<long long>(earlier.size()) + c.room;
    }
    ProgramResult result = runVortelin(run);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("ERROR!"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.code), std::string::npos) << result.err;
    EXPECT_EQ(readFile(ws.path("BINKLEY.LOG")), log);
    std::string extract = readFile(ws.path("VORTELIN.OUT"));
    Blocks blocks = readBlocks(extract);
    EXPECT_TRUE(blocks.whole) << extract.substr(earlier.size());
    EXPECT_EQ(extract.substr(0, earlier.size()), earlier);
    EXPECT_EQ(blocks.found, std::vector<int>{3}) << "no summary for the failed run";
  }
}

// Re-points the extract path at an input while the run waits on its first log, a pipe that stays
// silent until the test has done so: the header block is in the file, and every block after it
// and the summary come once the path names the input.
struct RelinkCase {
  const char* name;
  bool symlinked;  // the path is a symlink swapped for one to the input; else a file renamed
  const char* input;
};

TEST(Faults, ExtractPathRelinkedToAnInputMidRunLeavesTheInputWhole) {
  const std::string log = repeatedSample(16 << 20);
  const std::vector<RelinkCase> cases = {
      {"symlink swapped to the configuration", true, "VORTELIN.CFG"},
      {"renamed and hard-linked to the log", false, "BINKLEY.LOG"},
      {"symlink swapped to the log", true, "BINKLEY.LOG"},
  };
  for (const RelinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    writeFile(ws.path("BINKLEY.LOG"), log);
    PipedLog piped(ws.path("PIPE.LOG"));
    // The file the run opens, whatever becomes of its path.
    const std::string opened = ws.path(c.symlinked ? "first.out" : "X.OUT");
    if (c.symlinked) {
      fs::create_symlink("first.out", ws.path("X.OUT"));
    }
    bool headerBeforeRelink = false;
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = {"-n1:234/5", "-dX.OUT", "--keep-order", "-sPIPE.LOG", "-sBINKLEY.LOG"};
    run.whileRunning = [&](int) {
      headerBeforeRelink = waitUntil([&] {
        std::error_code error;
        return fs::file_size(opened, error) > 0 && !error;
      });
      if (c.symlinked) {
        fs::create_symlink(c.input, ws.path("swap"));
        fs::rename(ws.path("swap"), ws.path("X.OUT"));
      } else {
        fs::rename(ws.path("X.OUT"), ws.path("first.out"));
        fs::create_hard_link(ws.path(c.input), ws.path("X.OUT"));
      }
      piped.write(kSessions);
      piped.stop();
    };
    ProgramResult result = runVortelin(run);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(headerBeforeRelink) << "the run opened its extract file before the relink";
    EXPECT_EQ(readFile(ws.path("VORTELIN.CFG")), kMarkers);
    EXPECT_TRUE(readFile(ws.path("BINKLEY.LOG")) == log) << "the log lost or gained bytes";
    const int extracts = extractsShown(result.out);
    EXPECT_GT(extracts, 1000);
    Blocks blocks = readBlocks(readFile(ws.path("first.out")));
    EXPECT_TRUE(blocks.whole);
    EXPECT_EQ(blocks.headers, 2);
    EXPECT_EQ(blocks.sessions, extracts);
    EXPECT_EQ(blocks.found, std::vector<int>{extracts});
  }
}

TEST(Faults, LogAppendedToWhileScannedIsReadAsItWasOpened) {
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  const std::string log = repeatedSample(20 << 20);
  writeFile(ws.path("BINKLEY.LOG"), log);
  // What the same log gives when nothing writes to it.
  ProgramRun run;
  run.directory = ws.dir;
  run.arguments = {"-n1:234/5", "-dquiet.out"};
  ProgramResult still = runVortelin(run);
  ASSERT_EQ(still.exitStatus, 0) << still.err;
  const int extracts = extractsShown(still.out);
  ASSERT_GT(extracts, 1000);

  // The mailer goes on writing sessions for the node during the whole run.
  std::atomic<bool> done{false};
  std::thread mailer([&] {
    std::ofstream out(ws.path("BINKLEY.LOG"), std::ios::binary | std::ios::app);
    while (!done) {
      out << kSessions << std::flush;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  run.arguments = {"-n1:234/5", "-dgrowing.out"};
  ProgramResult growing = runVortelin(run);
  done = true;
  mailer.join();
  ASSERT_EQ(growing.exitStatus, 0) << growing.err;
  // The log as it was at the open, which the mailer may have lengthened already, is read
  // whole, and nothing written after it.
  const auto [read, size] = bytesShown(growing.out);
  EXPECT_EQ(read, size) << growing.out;
  EXPECT_GE(size, static_cast<long long>(log.size()));
  EXPECT_LT(size, static_cast<long long>(fs::file_size(ws.path("BINKLEY.LOG"))))
      << "the mailer wrote during the scan";
  EXPECT_NE(growing.out.find("Percnt: 100%"), std::string::npos) << growing.out;
  const int grown = extractsShown(growing.out);
  EXPECT_GE(grown, extracts);
  Blocks blocks = readBlocks(readFile(ws.path("growing.out")));
  EXPECT_TRUE(blocks.whole);
  EXPECT_EQ(blocks.sessions, grown);
  EXPECT_EQ(blocks.found, std::vector<int>{grown});
  EXPECT_EQ(readFile(ws.path("BINKLEY.LOG")).compare(0, log.size(), log), 0);
}

struct HostileCase {
  const char* name;
  std::string log;
  long long bytesRead;  // what the closing screen must show as read
  const char* lines;    // the line count shown
  int extracts;         // -1: at least one
};

TEST(Faults, HostileLogsEndInACompletedRunWithConsistentCounts) {
  std::mt19937 random(7);
  std::string noise(16 << 20, '\0');
  for (char& byte : noise) {
    byte = static_cast<char>(random() & 0xff);
  }
  // Garbage with sessions for the node between it: every end-of-file character taken out.
  std::string mixed;
  for (std::size_t at = 0; at < noise.size(); at += 64 << 10) {
    std::string chunk = noise.substr(at, 64 << 10);
    for (char& byte : chunk) {
      if (byte == '\x1a') {
        byte = '\x1b';
      }
    }
    mixed += chunk + "\r\n" + kSessions;
  }
  const std::vector<HostileCase> cases = {
      {"one line of 200 MB", std::string(200 << 20, 'x'), 200 << 20, "Lines : 1 ", 0},
      {"only NUL bytes", std::string(8 << 20, '\0'), 8 << 20, "Lines : 1 ", 0},
      // The scan stops at the first end-of-file character, and what follows it counts as taken.
      {"random bytes", noise, static_cast<long long>(noise.size()), "Lines : ", 0},
      {"random bytes around sessions", mixed, static_cast<long long>(mixed.size()), "Lines : ", -1},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    writeFile(ws.path("BINKLEY.LOG"), c.log);
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = {"-n1:234/5"};
    ProgramResult result = runVortelin(run);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(bytesShown(result.out),
              std::make_pair(c.bytesRead, static_cast<long long>(c.log.size())))
        << result.out;
    EXPECT_NE(result.out.find(c.lines), std::string::npos) << result.out;
    const int extracts = extractsShown(result.out);
    if (c.extracts < 0) {
      EXPECT_GT(extracts, 0);
    } else {
      EXPECT_EQ(extracts, c.extracts);
    }
    Blocks blocks = readBlocks(readFile(ws.path("VORTELIN.OUT")));
    EXPECT_TRUE(blocks.whole);
    EXPECT_EQ(blocks.sessions, extracts);
    EXPECT_EQ(blocks.found, std::vector<int>{extracts});
  }
}

// A shell script that waits for the file "go", notes the keyboard's modes, runs the program
// with its process id in the file "pid", then notes its exit status and the modes again.
std::string paneScript(const Workspace& ws, const std::string& arguments) {
  return "cd " + ws.dir +
         "\n"
         "while [ ! -e go ]; do sleep 0.02; done\n"
         "stty -g > stty.before\n"
         "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " VORTELIN_BINARY " " +
         arguments +
         "\n"
         "echo $? > status.part && mv status.part status\n"
         "stty -g > stty.after\n"
         "printf shell-after-run\n"
         "sleep 60\n";
}

// The whole content of a small text file without its line end.
std::string firstLine(const std::string& path) {
  std::string text = readFile(path);
  return text.substr(0, text.find('\n'));
}

// Checks what a run left on the terminal: the keyboard's modes as before, the cursor shown,
// no alternate screen, the title as before, and text written after it in the terminal's own
// colours.
void expectTerminalRestored(const Workspace& ws, const TmuxPane& pane, const std::string& title,
                            const std::string& stream) {
  EXPECT_EQ(readFile(ws.path("stty.after")), readFile(ws.path("stty.before")));
  EXPECT_EQ(pane.tmux("display-message -p '#{cursor_flag} #{alternate_on}'"), "1 0\n");
  EXPECT_EQ(pane.tmux("display-message -p '#{pane_title}'"), title);
  std::size_t after = stream.rfind("shell-after-run");
  ASSERT_NE(after, std::string::npos);
  std::string program = stream.substr(0, after);
  std::size_t lastCursor = program.rfind("\x1b[?25");
  ASSERT_NE(lastCursor, std::string::npos);
  EXPECT_EQ(program.substr(lastCursor, 6), "\x1b[?25h") << "the cursor shown last";
  // The last colour sequence: ESC [ digits and semicolons m.
  std::string lastColour;
  for (std::size_t at = program.rfind("\x1b["); at != std::string::npos && lastColour.empty();
       at = at == 0 ? std::string::npos : program.rfind("\x1b[", at - 1)) {
    std::size_t end = program.find_first_not_of("0123456789;", at + 2);
    if (end != std::string::npos && program[end] == 'm') {
      lastColour = program.substr(at, end + 1 - at);
    }
  }
  EXPECT_EQ(lastColour, "\x1b[0m") << "the colours reset last";
  bool foundAfter = false;
  for (const auto& row : parseCapture(pane.tmux("capture-pane -p -e -N"))) {
    const std::string mark = "shell-after-run";
    for (std::size_t at = 0; at + mark.size() <= row.size(); ++at) {
      std::string word;
      for (std::size_t cell = at; cell < at + mark.size(); ++cell) {
        word += row[cell].glyph;
      }
      if (word == mark) {
        foundAfter = true;
        for (std::size_t cell = at; cell < at + mark.size(); ++cell) {
          EXPECT_EQ(row[cell].foreground, -1);
          EXPECT_EQ(row[cell].background, -1);
        }
      }
    }
  }
  EXPECT_TRUE(foundAfter);
}

// Starts the script's run with the pane's output recorded, and returns the pane's title.
std::string startRecorded(const Workspace& ws, const TmuxPane& pane) {
  std::string title = pane.tmux("display-message -p '#{pane_title}'");
  pane.tmux("pipe-pane -o 'cat > " + ws.path("stream") + "'");
  writeFile(ws.path("go"), "");
  return title;
}

// Waits up to a minute for the script's run to end.
bool waitForStatus(const Workspace& ws) {
  for (int tries = 0; tries < 1200; ++tries) {
    if (fs::exists(ws.path("status"))) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(Faults, SignalInTheMiddleOfAScanRestoresTheTerminal) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  // The log comes through a pipe that never ends on its own, so the signal always finds the
  // scan running, however fast the machine.
  const std::string sample = repeatedSample(1 << 20);
  for (int signalNumber : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signalNumber);
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    PipedLog log(ws.path("BINKLEY.LOG"));
    log.feed("", sample);
    writeFile(ws.path("run.sh"), paneScript(ws, "-n1:234/5 -v"));
    TmuxPane pane("sh " + ws.path("run.sh"));
    std::string title = startRecorded(ws, pane);
    // Wait until the scan has written some sessions, then signal it.
    bool scanning = false;
    for (int tries = 0; tries < 400 && !scanning; ++tries) {
      std::error_code error;
      scanning = fs::file_size(ws.path("VORTELIN.OUT"), error) > 20'000 && !error;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(scanning) << pane.tmux("capture-pane -p");
    ASSERT_FALSE(fs::exists(ws.path("status"))) << "the scan ended before the signal";
    pid_t pid = std::stoi(firstLine(ws.path("pid")));
    ASSERT_EQ(::kill(pid, signalNumber), 0);
    ASSERT_TRUE(waitForStatus(ws)) << pane.tmux("capture-pane -p");
    EXPECT_EQ(firstLine(ws.path("status")), std::to_string(128 + signalNumber));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    expectTerminalRestored(ws, pane, title, readFile(ws.path("stream")));
    // The shell goes on at the bottom row, below the status display, not over its panel.
    auto rows = parseCapture(pane.tmux("capture-pane -p -e -N"));
    ASSERT_GE(rows.size(), 25u);
    EXPECT_EQ(rowText(rows[24]), "shell-after-run");
    EXPECT_EQ(rowText(rows[7]).substr(0, 7), "Bytes :");
    Blocks blocks = readBlocks(readFile(ws.path("VORTELIN.OUT")));
    EXPECT_TRUE(blocks.whole);
    EXPECT_EQ(blocks.headers, 1);
    EXPECT_GT(blocks.sessions, 0);
    EXPECT_TRUE(blocks.found.empty()) << "an interrupted run has no summary";
  }
}

// Inputs that keep the program waiting or reading for ever: a signal still ends the run at
// once, with its status, and leaves only whole blocks.
TEST(Faults, SignalEndsARunThatWaitsOnItsInput) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* piped;  // a file that is a pipe the test holds open without writing, or nothing
    bool pipeNobody;    // the log is a pipe nobody ever opens for writing
    bool headerOnly;    // the extract file holds the header block and nothing else
  };
  const std::vector<Case> cases = {
      {"log on a pipe that stays silent", {"-n1:234/5"}, "BINKLEY.LOG", false, true},
      {"log on a pipe nobody writes to", {"-n1:234/5"}, "", true, false},
      {"log without end", {"-n1:234/5", "-s/dev/zero"}, "", false, true},
      {"configuration on a pipe that stays silent",
       {"-n1:234/5", "-cSILENT.CFG"},
       "SILENT.CFG",
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    std::optional<PipedLog> piped;
    if (*c.piped != 0) {
      piped.emplace(ws.path(c.piped));
    }
    if (c.pipeNobody) {
      ASSERT_EQ(::mkfifo(ws.path("BINKLEY.LOG").c_str(), 0600), 0);
    }
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = c.arguments;
    run.signalAfterMillis = 300;
    run.signalNumber = SIGTERM;
    ProgramResult result = runVortelin(run);
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM) << result.err;
    Blocks blocks = readBlocks(readFile(ws.path("VORTELIN.OUT")));
    EXPECT_TRUE(blocks.whole);
    EXPECT_EQ(blocks.headers, c.headerOnly ? 1 : 0);
    EXPECT_EQ(blocks.sessions, 0);
    EXPECT_TRUE(blocks.found.empty());
  }
}

// How each signal, and each handling a signal had when the program started, ends a run on a
// terminal: the keyboard's modes as before, only whole blocks in the extract file, the exit
// status listed and the screen written.
struct SignalCase {
  const char* name;
  const char* prelude;     // shell lines before the run
  std::string line;        // the run: the program with its pid noted, its status into "code"
  int signalNumber;        // sent once the scan has written some sessions; 0 for none
  bool burst;              // sent again and again until the run has ended
  bool endLog;             // the log ends after the signal, so that the run may complete
  int status;              // the program's exit status
  const char* screenFile;  // where the screen text went
  const char* reason;      // in the screen file, or nothing
  bool blocksInFile;       // the extract is the file VORTELIN.OUT
};

TEST(Faults, SignalsAndTheirHandlingAtStartLeaveTheTerminalAndWholeBlocks) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  const std::string run = "sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " VORTELIN_BINARY " -n1:234/5";
  const std::vector<SignalCase> cases = {
      {"SIGPIPE: the extract on a pipe whose reader is gone", "",
       "{ " + run + " -d/dev/stdout 2> screen; echo $? > code; } | head -c 3000 > head.out", 0,
       false, false, 1, "screen", "vortelin: /dev/stdout: Broken pipe", false},
      {"SIGQUIT ends the run like SIGTERM", "", "{ " + run + " > screen 2>&1; echo $? > code; }",
       SIGQUIT, false, false, 128 + SIGQUIT, "screen", "", true},
      {"SIGXFSZ under ulimit -f", "ulimit -f 64", "{ " + run + " > screen 2>&1; echo $? > code; }",
       0, false, false, 1, "screen", "vortelin: VORTELIN.OUT: File too large", true},
      {"SIGHUP ignored at start (nohup) stays ignored", "trap '' HUP",
       "{ " + run + " > screen 2>&1; echo $? > code; }", SIGHUP, false, true, 0, "screen", "",
       true},
      {"a burst of SIGTERM", "", "{ " + run + " > screen 2>&1; echo $? > code; }", SIGTERM, true,
       false, 128 + SIGTERM, "screen", "", true},
  };
  const std::string sample = repeatedSample(1 << 20);
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    PipedLog log(ws.path("BINKLEY.LOG"));
    log.feed("", sample);
    writeFile(ws.path("run.sh"), "cd " + ws.dir +
                                     "\n"
                                     "while [ ! -e go ]; do sleep 0.02; done\n"
                                     "stty -g > stty.before\n" +
                                     c.prelude + "\n" + c.line +
                                     "\n"
                                     "stty -g > stty.part && mv stty.part stty.after\n"
                                     "echo done > status.part && mv status.part status\n"
                                     "sleep 60\n");
    TmuxPane pane("sh " + ws.path("run.sh"));
    writeFile(ws.path("go"), "");
    if (c.signalNumber != 0) {
      ASSERT_TRUE(waitUntil([&] {
        std::error_code error;
        return fs::file_size(ws.path("VORTELIN.OUT"), error) > 20'000 && !error;
      })) << pane.tmux("capture-pane -p");
      ASSERT_FALSE(fs::exists(ws.path("code"))) << "the run ended before the signal";
      const pid_t pid = std::stoi(firstLine(ws.path("pid")));
      ASSERT_EQ(::kill(pid, c.signalNumber), 0);
      // A burst: the signal keeps coming, as fast as it can be sent, until the run has ended;
      // each one must find it still caught, up to the last byte of the screen.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (c.burst && !fs::exists(ws.path("code")) && std::chrono::steady_clock::now() < end) {
        for (int sent = 0; sent < 100; ++sent) {
          ::kill(pid, c.signalNumber);
        }
      }
      if (c.endLog) {
        log.stop();
      }
    }
    ASSERT_TRUE(waitForStatus(ws)) << pane.tmux("capture-pane -p");
    log.stop();
    EXPECT_EQ(firstLine(ws.path("code")), std::to_string(c.status));
    EXPECT_EQ(readFile(ws.path("stty.after")), readFile(ws.path("stty.before")));
    const std::string screen = readFile(ws.path(c.screenFile));
    EXPECT_NE(screen.find("Bytes : "), std::string::npos) << "the screen was written\n" << screen;
    EXPECT_TRUE(screen.ends_with(std::string(c.reason) + (*c.reason != 0 ? "\n" : ""))) << screen;
    if (c.status == 1) {
      EXPECT_NE(screen.find("ERROR!"), std::string::npos) << screen;
    }
    if (c.blocksInFile) {
      Blocks blocks = readBlocks(readFile(ws.path("VORTELIN.OUT")));
      EXPECT_TRUE(blocks.whole);
      EXPECT_EQ(blocks.headers, 1);
      EXPECT_GT(blocks.sessions, 0);
      EXPECT_EQ(blocks.found.size(), c.status == 0 ? 1u : 0u);
    } else {
      EXPECT_TRUE(readFile(ws.path("head.out")).starts_with(": ")) << "the header came first";
    }
  }
}

TEST(Faults, ControlBytesInViewModeComeBackAsGlyphs) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  // Lines that would retitle the window, switch screens, hide the cursor, reset the terminal,
  // change its character set or colours, were they passed through. Of their bytes only the
  // bell acts (it sounds and writes nothing); every other byte comes back as its glyph.
  const std::vector<std::string> hostile = {
      "title \x1b]0;owned\x07 set",
      "title \x1b]2;owned\x1b\\ set",
      "screen \x1b[?1049h alternate",
      "cursor \x1b[?25l hidden",
      "reset \x1b"
      "c done",
      "charset \x1b(0 \x0e shifted",
      "colour \x1b[31;41m red \x1b[5m",
      "bell \x07 back \x08\x08 c1 \x9b"
      "2J",
  };
  std::string log;
  for (const std::string& line : hostile) {
    log += line + "\r\n";
  }
  log +=
      ": 05 Mar 14:00:05 BINK Dialing \x1b]0;owned\x07\r\n"
      "* 05 Mar 14:00:45 BINK Hub (1:234/5) \x1b[?1049h\r\n"
      "* 05 Mar 14:05:10 BINK End of session\r\n";
  // Then a long session of another node whose other programs' lines are neither kept nor
  // shown: the view window keeps the lines above while the scan goes on, until a signal.
  log += ": 05 Mar 14:10:00 BINK Dialing 555-0200\r\n";
  std::string others;
  while (others.size() < (64 << 10)) {
    others += "+ 05 Mar 14:10:01 SQSH Tossing\r\n";
  }
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  PipedLog piped(ws.path("BINKLEY.LOG"));
  piped.feed(log, others);
  writeFile(ws.path("run.sh"), paneScript(ws, "-n1:234/5 -v"));
  TmuxPane pane("sh " + ws.path("run.sh"));
  std::string title = startRecorded(ws, pane);
  auto glyphs = [](std::string line) {
    std::erase(line, '\x07');
    return text::cp437ToUtf8(line);
  };
  const std::string lastShown = glyphs(hostile.back());
  for (int tries = 0; tries < 400; ++tries) {
    if (pane.tmux("capture-pane -p").find(lastShown) != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(::kill(std::stoi(firstLine(ws.path("pid"))), SIGTERM), 0);
  ASSERT_TRUE(waitForStatus(ws)) << pane.tmux("capture-pane -p");
  EXPECT_EQ(firstLine(ws.path("status")), std::to_string(128 + SIGTERM));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  expectTerminalRestored(ws, pane, title, readFile(ws.path("stream")));
  std::string screen;
  for (const auto& row : parseCapture(pane.tmux("capture-pane -p -e -N"))) {
    screen += rowText(row) + "\n";
  }
  for (const std::string& line : hostile) {
    SCOPED_TRACE(line);
    EXPECT_NE(screen.find(glyphs(line)), std::string::npos) << screen;
  }
  Blocks blocks = readBlocks(readFile(ws.path("VORTELIN.OUT")));
  EXPECT_TRUE(blocks.whole);
  EXPECT_EQ(blocks.sessions, 1);
}

}  // namespace
}  // namespace vortelin::testing
