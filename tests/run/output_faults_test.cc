// The real program where its outputs meet the outside world: a report on standard output that
// cannot be written, signals at every phase of a run (also while a write is blocked), appenders
// that share one extract file, and a report file that is replaced whole or not at all. Each case
// is a reproduction run as a user runs it, through the shell, with what must hold afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/extract_blocks.h"
#include "support/piped_log.h"
#include "support/program_runner.h"
#include "support/tmux_pane.h"

namespace vortelin::testing {
namespace {

namespace fs = std::filesystem;

const std::string kMarkers =
    "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\nNOCONNECT Carrier\r\n";

// A call of the node 1:234/5 with some lines of traffic, and then a call of another node; a call
// that is not ended is the log's last.
std::string call(int number, int trafficLines, bool ended = true) {
  std::string text = ": 05 Mar 14:00:05 BINK Dialing 1-555-" + std::to_string(number) +
                     "\r\n"
                     "# 05 Mar 14:00:40 BINK Connect 14400/Arq\r\n"
                     "* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5)\r\n";
  for (int line = 0; line < trafficLines; ++line) {
    text += "+ 05 Mar 14:01:58 BINK Sent-Z/32 C:\\BINKLEY\\OUTBOUND\\P" + std::to_string(line) +
            ".PKT\r\n";
  }
  if (!ended) {
    return text;
  }
  text += "* 05 Mar 14:05:10 BINK End of WaZOO/EMSI Session\r\n";
  text +=
      "# 05 Mar 15:10:00 BINK Connect 2400\r\n"
      "* 05 Mar 15:10:06 BINK Elsewhere BBS (2:250/" +
      std::to_string(number) +
      ")\r\n"
      "* 05 Mar 15:12:00 BINK End of WaZOO/EMSI Session\r\n";
  return text;
}

// A log of calls, each with the given lines of traffic.
std::string callLog(int calls, int trafficLines) {
  std::string log;
  for (int number = 0; number < calls; ++number) {
    log += call(number, trafficLines);
  }
  return log;
}

// One call of the node among 4000 calls of other nodes: the extract file stays small, the
// report (4001 calls) does not.
std::string fewExtractedLog() {
  std::string log = call(0, 2);
  for (int number = 1; number < 4000; ++number) {
    log += "# 05 Mar 15:10:00 BINK Connect 2400\r\n* 05 Mar 15:10:06 BINK BBS (2:250/" +
           std::to_string(number) + ")\r\n* 05 Mar 15:12:00 BINK End of WaZOO/EMSI Session\r\n";
  }
  return log;
}

// A directory with the configuration file VORTELIN.CFG, in which the program runs through the
// shell: the script's "$0" is the program.
struct Workspace {
  std::string dir = makeTempDir();
  Workspace() { writeFile(path("VORTELIN.CFG"), kMarkers); }
  ~Workspace() { fs::remove_all(dir); }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
  std::string path(const std::string& name) const { return dir + "/" + name; }

  ProgramRun shell(const std::string& script) const {
    ProgramRun run;
    run.directory = dir;
    run.launcher = {"/bin/sh", "-c", script};
    return run;
  }
};

// The last line of a text, without its line end.
std::string lastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') {
    trimmed.pop_back();
  }
  return trimmed.substr(trimmed.rfind('\n') + 1);
}

// The first line of a small file.
std::string firstLine(const std::string& path) {
  const std::string text = readFile(path);
  return text.substr(0, text.find('\n'));
}

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// What a file must hold after a run: whole extract blocks with a summary, whole blocks without
// one (a run ended early), a JSON document, or nothing at all.
enum class Holds { kExtract, kCutExtract, kJson, kNothing, kAsBefore };

void expectHolds(const std::string& bytes, Holds holds, const std::string& before) {
  const Blocks blocks = readBlocks(bytes);
  switch (holds) {
    case Holds::kExtract:
      EXPECT_TRUE(blocks.whole) << bytes.substr(0, 300);
      EXPECT_EQ(blocks.headers, 1);
      EXPECT_EQ(blocks.found.size(), 1u);
      break;
    case Holds::kCutExtract:
      EXPECT_TRUE(blocks.whole) << bytes.substr(0, 300);
      EXPECT_EQ(blocks.headers, 1);
      EXPECT_TRUE(blocks.found.empty());
      break;
    case Holds::kJson:
      EXPECT_TRUE(bytes.starts_with("{\n  \"calls\": [") && bytes.ends_with("}\n"))
          << bytes.substr(0, 300);
      break;
    case Holds::kNothing:
      EXPECT_EQ(bytes, "");
      break;
    case Holds::kAsBefore:
      EXPECT_EQ(bytes, before);
      break;
  }
}

TEST(OutputFaults, OutputsThatShareAFileLoseNothing) {
  struct Case {
    const char* name;
    std::string script;  // runs the program; its status goes to the file "code"
    int status;
    const char* reason;  // the last line of the file "err", or nothing to look at
    const char* file;    // the file that the outputs share
    Holds holds;
    bool screenInOut;  // the screen text went to the other standard stream
  };
  const std::string run = R"("$0" -n1:234/5)";
  const std::string refused = "vortelin: standard output: is the extract file";
  const std::vector<Case> cases = {
      {"a JSON report to the extract's standard output",
       run + " -d/dev/stdout --report=json > o 2> err; echo $? > code", 1, refused.c_str(), "o",
       Holds::kNothing, false},
      {"a CSV report to the extract's standard output",
       run + " -d/dev/stdout --report=csv > o 2> err; echo $? > code", 1, refused.c_str(), "o",
       Holds::kNothing, false},
      {"the cron idiom: extract on standard output, standard error with it",
       run + " -d/dev/stdout > o 2>&1; echo $? > code", 0, "", "o", Holds::kExtract, false},
      {"extract on standard error, which a failure writes to",
       run + " -d/dev/stderr '-$9999999999999' 2> o; echo $? > code", 1, "", "o",
       Holds::kCutExtract, true},
      {"extract on standard error, which a signal's screen writes to",
       run + " -d/dev/stderr -sPIPE.LOG 2> o & echo $! > pid; wait $!; echo $? > code", 143, "",
       "o", Holds::kCutExtract, true},
      {"the report file named as standard output",
       run + " -dX.OUT --report=json --report-file=/dev/stdout > o 2> err; echo $? > code", 0, "",
       "o", Holds::kJson, false},
      {"the report file named -, as standard input is for a log",
       run + " -dX.OUT --report=json --report-file=- > o 2> err; echo $? > code", 0, "", "o",
       Holds::kJson, false},
      {"the report file named as standard output, standard error with it",
       run + " -dX.OUT --report=json --report-file=/dev/stdout > o 2>&1; echo $? > code", 0, "",
       "o", Holds::kJson, false},
      {"the report file is the extract file",
       run + " -do --report=csv --report-file=./o 2> err; echo $? > code", 1,
       "vortelin: ./o: is the extract file", "o", Holds::kAsBefore, false},
      {"the report file is the extract file, neither there yet",
       run + " -dnew --report=csv --report-file=./new 2> err; echo $? > code", 1,
       "vortelin: ./new: is the extract file", "new", Holds::kNothing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("BINKLEY.LOG"), callLog(20, 2));
    const std::string before = "an earlier run's file\r\n";
    writeFile(ws.path("o"), before);
    PipedLog piped(ws.path("PIPE.LOG"));
    piped.write(callLog(3, 2));
    ProgramRun program = ws.shell(c.script);
    if (c.status > 128) {
      program.whileRunning = [&](int) {
        waitUntil([&] { return readBlocks(readFile(ws.path("o"))).headers == 1; });
        ::kill(std::stoi(firstLine(ws.path("pid"))), c.status - 128);
      };
    }
    const ProgramResult result = runVortelin(program);
    EXPECT_EQ(firstLine(ws.path("code")), std::to_string(c.status));
    if (*c.reason != 0) {
      EXPECT_EQ(lastLine(readFile(ws.path("err"))), c.reason);
    }
    expectHolds(readFile(ws.path(c.file)), c.holds, before);
    if (c.screenInOut) {
      EXPECT_NE(result.out.find("Bytes : "), std::string::npos) << result.out;
    }
  }
}

// A report or a closing screen that standard output does not take fails the run, with the
// extract file whole.
TEST(OutputFaults, StandardOutputThatCannotBeWrittenFailsAndSaysWhy) {
  struct Case {
    const char* name;
    std::string script;         // runs the program; its status goes to the file "code"
    long long sizeLimit;        // the largest file the run may write; -1 for none
    const char* reason;         // the last line on the screen file "err"
    bool screenOnError = true;  // the report takes standard output, the screen goes to "err"
  };
  const std::string run = R"("$0" -n1:234/5 -dX.OUT --report=json)";
  const std::string screenOnly = R"("$0" -n1:234/5 -dX.OUT)";
  const std::vector<Case> cases = {
      {"a full device", run + " > /dev/full 2> err; echo $? > code", -1,
       "vortelin: standard output: No space left on device"},
      {"a pipe whose reader is gone",
       "{ " + run + " 2> err; echo $? > code; } | head -c 100 > head", -1,
       "vortelin: standard output: Broken pipe"},
      {"the file size limit", run + " > report.json 2> err; echo $? > code", 256 << 10,
       "vortelin: standard output: File too large"},
      {"a closed standard output", run + " >&- 2> err; echo $? > code", -1,
       "vortelin: standard output: is closed"},
      {"the closing screen on a full device", screenOnly + " > /dev/full 2> err; echo $? > code",
       -1, "vortelin: standard output: No space left on device", false},
      {"the closing screen on a closed standard output", screenOnly + " >&- 2> err; echo $? > code",
       -1, "vortelin: standard output: is closed", false},
  };
  const std::string log = fewExtractedLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("BINKLEY.LOG"), log);
    ProgramRun program = ws.shell(c.script);
    program.fileSizeLimit = c.sizeLimit;
    runVortelin(program);
    EXPECT_EQ(firstLine(ws.path("code")), "1");
    const std::string err = readFile(ws.path("err"));
    EXPECT_EQ(lastLine(err), c.reason) << err;
    EXPECT_EQ(err.find("Wrote 1 Xtract") != std::string::npos, c.screenOnError) << err;
    const Blocks blocks = readBlocks(readFile(ws.path("X.OUT")));
    EXPECT_TRUE(blocks.whole);
    EXPECT_EQ(blocks.found, std::vector<int>{1}) << "the extract file is complete";
  }
}

// A standard stream closed at start is no file of the run: a path that leads to it is refused
// as that stream closed before anything is written, and one that is not used changes nothing.
TEST(OutputFaults, ClosedStandardStreamsAreToldAsClosed) {
  struct Case {
    const char* name;
    std::string arguments;  // after -n1:234/5 -q, with the redirections
    int status;
    const char* reason;  // the last line of the file "err"; nothing: err is not looked at
    Holds extract;       // what X.OUT holds
  };
  const std::vector<Case> cases = {
      {"the log from a closed standard input", "-dX.OUT -s - <&- 2> err", 1,
       "vortelin: -: standard input is closed", Holds::kNothing},
      {"the log /dev/stdin on a closed standard input", "-dX.OUT -s/dev/stdin <&- 2> err", 1,
       "vortelin: /dev/stdin: standard input is closed", Holds::kNothing},
      {"the configuration file /dev/stdin on a closed standard input",
       "-dX.OUT -c/dev/stdin <&- 2> err", 1, "vortelin: /dev/stdin: standard input is closed",
       Holds::kNothing},
      {"the list of logs from a closed standard input", "-dX.OUT --logs-from=- <&- 2> err", 1,
       "vortelin: -: standard input is closed", Holds::kNothing},
      {"a log of its own with standard input closed", "-dX.OUT <&- 2> err", 0, "", Holds::kExtract},
      {"the extract on a closed standard output", "-d- >&- 2> err", 1,
       "vortelin: /dev/stdout: standard output is closed", Holds::kNothing},
      {"the extract /dev/stdout on a closed standard output", "-d/dev/stdout >&- 2> err", 1,
       "vortelin: /dev/stdout: standard output is closed", Holds::kNothing},
      {"the report file /dev/stdout on a closed standard output",
       "-dX.OUT --report=csv --report-file=/dev/stdout >&- 2> err", 1,
       "vortelin: standard output: is closed", Holds::kExtract},
      {"the extract /dev/stderr on a closed standard error", "-d/dev/stderr 2>&-", 1, "",
       Holds::kNothing},
      {"a log that cannot be opened with standard error closed", "-dX.OUT -snope.log 2>&-", 1, "",
       Holds::kNothing},
      {"a completed run with standard error closed", "-dX.OUT 2>&-", 0, "", Holds::kExtract},
      {"a completed run with all three closed", "-dX.OUT <&- >&- 2>&-", 0, "", Holds::kExtract},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("BINKLEY.LOG"), callLog(3, 2));
    writeFile(ws.path("X.OUT"), "");
    const ProgramResult result =
        runVortelin(ws.shell(R"("$0" -n1:234/5 -q )" + c.arguments + "; echo $? > code"));
    EXPECT_EQ(firstLine(ws.path("code")), std::to_string(c.status)) << result.err;
    if (*c.reason != 0) {
      EXPECT_EQ(lastLine(readFile(ws.path("err"))), c.reason);
    }
    expectHolds(readFile(ws.path("X.OUT")), c.extract, "");
  }
}

TEST(OutputFaults, VersionAndHelpThatCannotBeWrittenFail) {
  for (const char* option : {"--version", "--help"}) {
    SCOPED_TRACE(option);
    Workspace ws;
    ProgramRun program =
        ws.shell(std::string(R"("$0" )") + option + " > /dev/full 2> err; echo $? > code");
    runVortelin(program);
    EXPECT_EQ(firstLine(ws.path("code")), "1");
    EXPECT_EQ(lastLine(readFile(ws.path("err"))),
              "vortelin: standard output: No space left on device");
  }
}

// The kernel's word for where a process waits: "pipe_write" and the like.
std::string waitingIn(int pid) { return firstLine("/proc/" + std::to_string(pid) + "/wchan"); }

// Waits until the process waits in a pipe's read or write (what contains the word given), or a
// few seconds have passed (a kernel that does not tell).
void waitUntilBlockedIn(int pid, const std::string& word) {
  waitUntil([&] { return waitingIn(pid).find(word) != std::string::npos; }, 5000);
}

// A named pipe that the test holds open for reading and never reads, with a buffer of one page,
// so that a write of more than that waits for ever.
struct StalledPipe {
  explicit StalledPipe(const std::string& path) {
    ::mkfifo(path.c_str(), 0600);
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ::fcntl(fd, F_SETPIPE_SZ, 4096);
  }
  ~StalledPipe() { ::close(fd); }
  StalledPipe(const StalledPipe&) = delete;
  StalledPipe& operator=(const StalledPipe&) = delete;
  int fd = -1;
};

TEST(OutputFaults, SignalEndsTheRunAtOnceInEveryPhase) {
  struct Phase {
    const char* name;
    std::string log;        // BINKLEY.LOG, a regular file; empty: a pipe that stays silent
    std::string arguments;  // after -n1:234/5
    const char* stalled;    // the named pipe that is never read, or nothing
    const char* waitWord;   // what the program waits in when the signal comes
    const char* extract;    // the extract file to check, or nothing (it is the pipe)
    bool summary;           // the extract file holds its summary
  };
  const std::vector<Phase> phases = {
      {"the scan", "", "-dX.OUT", "", "", "X.OUT", false},
      {"a write blocked in the scan", callLog(400, 20), "-dX.FIFO", "X.FIFO", "pipe_write", "",
       false},
      {"a write blocked in the final flush", call(0, 2) + call(1, 40000, false), "-dX.FIFO",
       "X.FIFO", "pipe_write", "", false},
      {"a write blocked in the summary", callLog(40, 6), "-dX.FIFO", "X.FIFO", "pipe_write", "",
       false},
      {"a write blocked in the report file", callLog(200, 0),
       "-dX.OUT --report=csv --report-file=R.FIFO", "R.FIFO", "pipe_write", "X.OUT", true},
      {"a write blocked in the report on standard output", callLog(200, 0),
       "-dX.OUT --report=csv > R.FIFO", "R.FIFO", "pipe_write", "X.OUT", true},
  };
  for (const Phase& phase : phases) {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      SCOPED_TRACE(std::string(phase.name) + ", signal " + std::to_string(signalNumber));
      Workspace ws;
      std::unique_ptr<PipedLog> piped;
      if (phase.log.empty()) {
        piped = std::make_unique<PipedLog>(ws.path("BINKLEY.LOG"));
        piped->write(callLog(3, 2));
      } else {
        writeFile(ws.path("BINKLEY.LOG"), phase.log);
      }
      std::unique_ptr<StalledPipe> stalled;
      if (*phase.stalled != 0) {
        stalled = std::make_unique<StalledPipe>(ws.path(phase.stalled));
      }
      ProgramRun program = ws.shell(R"(exec "$0" -n1:234/5 )" + phase.arguments + " 2> err");
      program.whileRunning = [&](int pid) {
        if (phase.log.empty()) {
          waitUntil([&] { return readBlocks(readFile(ws.path("X.OUT"))).headers == 1; });
        }
        waitUntilBlockedIn(pid, phase.waitWord);
      };
      program.signalAfterMillis = 0;
      program.signalNumber = signalNumber;
      const auto start = std::chrono::steady_clock::now();
      const ProgramResult result = runVortelin(program);
      EXPECT_EQ(result.exitStatus, 128 + signalNumber) << readFile(ws.path("err"));
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
      if (*phase.extract != 0) {
        const Blocks blocks = readBlocks(readFile(ws.path(phase.extract)));
        EXPECT_TRUE(blocks.whole);
        EXPECT_EQ(blocks.headers, 1);
        EXPECT_EQ(blocks.found.size(), phase.summary ? 1u : 0u);
      }
    }
  }
}

TEST(OutputFaults, AppendersSideBySideNeverCutWhatAnotherWrote) {
  // Five runs append to one extract file at once, after an earlier run's; one of them may write
  // only so much that it fails part way. Every run that completes keeps every block it wrote,
  // the failed run cuts back only its own batch, and the file holds nothing but whole blocks.
  const std::string log = callLog(3000, 30);
  Workspace ws;
  writeFile(ws.path("BINKLEY.LOG"), log);
  ProgramRun earlier;
  earlier.directory = ws.dir;
  earlier.arguments = {"-n1:234/5", "-dSHARED.OUT"};
  ASSERT_EQ(runVortelin(earlier).exitStatus, 0);
  const auto earlierSize = static_cast<long long>(fs::file_size(ws.path("SHARED.OUT")));
  const int runs = 5;
  const int failing = 2;
  std::vector<ProgramResult> results(runs);
  std::vector<std::thread> threads;
  for (int index = 0; index < runs; ++index) {
    threads.emplace_back([&, index] {
      ProgramRun program;
      program.directory = ws.dir;
      program.arguments = {"-n1:234/5", "-a", "-dSHARED.OUT"};
      if (index == failing) {
        // Past this size a write fails with EFBIG, whoever made the file that large: this run's
        // own blocks pass it.
        program.fileSizeLimit = earlierSize * 3 / 2;
      }
      results[static_cast<std::size_t>(index)] = runVortelin(program);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  int completed = 0;
  for (int index = 0; index < runs; ++index) {
    SCOPED_TRACE(index);
    const ProgramResult& result = results[static_cast<std::size_t>(index)];
    if (index == failing && result.exitStatus == 1) {
      EXPECT_EQ(lastLine(result.err), "vortelin: SHARED.OUT: File too large");
      continue;
    }
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    completed += result.exitStatus == 0 ? 1 : 0;
  }
  EXPECT_EQ(results[failing].exitStatus, 1) << "the limit lies below the run's own blocks";
  const Blocks blocks = readBlocks(readFile(ws.path("SHARED.OUT")));
  EXPECT_TRUE(blocks.whole);
  // The earlier run's and each completed run's blocks, and whatever whole blocks the failed one
  // kept.
  const int kept = completed + 1;
  EXPECT_EQ(blocks.found, std::vector<int>(static_cast<std::size_t>(kept), 3000));
  EXPECT_GE(blocks.headers, kept);
  EXPECT_GE(blocks.sessions, kept * 3000);
  EXPECT_LT(blocks.sessions, (kept + 1) * 3000);
}

TEST(OutputFaults, ReportFileIsReplacedWholeOrNotAtAll) {
  struct Case {
    const char* name;
    const char* config;   // VORTELIN.CFG
    long long sizeLimit;  // the largest file the run may write; -1 for none
    int status;
    bool reportBefore;  // a report of an earlier run is there
    bool replaced;      // the report file holds the new report afterwards
  };
  const std::vector<Case> cases = {
      {"a completed run replaces the report", kMarkers.c_str(), -1, 0, true, true},
      {"a completed run makes the report", kMarkers.c_str(), -1, 0, false, true},
      {"a failed write keeps the previous report", kMarkers.c_str(), 64 << 10, 1, true, false},
      {"a failed run keeps the previous report", "BEGINTEXT Dialing\r\n", -1, 1, true, false},
      {"a failed run makes no report", "BEGINTEXT Dialing\r\n", -1, 1, false, false},
  };
  const std::string log = fewExtractedLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), c.config);
    writeFile(ws.path("BINKLEY.LOG"), log);
    const std::string earlier = "the report of an earlier run\n";
    if (c.reportBefore) {
      writeFile(ws.path("kept.csv"), earlier);
      fs::permissions(ws.path("kept.csv"), fs::perms(0640));
      fs::create_symlink("kept.csv", ws.path("calls.csv"));
    }
    const std::vector<std::string> namesBefore = namesIn(ws.dir);
    ProgramRun program;
    program.directory = ws.dir;
    program.arguments = {"-n1:234/5", "-dX.OUT", "--report=csv", "--report-file=calls.csv"};
    program.fileSizeLimit = c.sizeLimit;
    const ProgramResult result = runVortelin(program);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    std::vector<std::string> names = namesIn(ws.dir);
    std::erase(names, "X.OUT");
    std::vector<std::string> expected = namesBefore;
    if (c.replaced && !c.reportBefore) {
      expected.push_back("calls.csv");
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(names, expected) << "no file left beside the report";
    if (c.replaced) {
      const std::string report = readFile(ws.path("calls.csv"));
      EXPECT_TRUE(report.starts_with("date,start,end,")) << report.substr(0, 100);
      EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4002);
    } else if (c.reportBefore) {
      EXPECT_EQ(readFile(ws.path("calls.csv")), earlier);
    }
    if (c.reportBefore) {
      EXPECT_TRUE(fs::is_symlink(ws.path("calls.csv"))) << "the link stays, its file is replaced";
      EXPECT_EQ(fs::status(ws.path("kept.csv")).permissions(), fs::perms(0640));
    }
  }
}

// The longest line of a text, in characters of UTF-8.
std::size_t widestLine(const std::string& text) {
  std::size_t widest = 0;
  std::size_t width = 0;
  for (const char c : text) {
    if (c == '\n') {
      widest = std::max(widest, width);
      width = 0;
    } else if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
      ++width;
    }
  }
  return std::max(widest, width);
}

TEST(OutputFaults, CommandLinesOfANewUserDoWhatTheySay) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // "@" stands for the workspace's directory
    int status;
    const char* reason;  // the last line on standard error, or nothing to look at
    std::function<void(const Workspace&, const ProgramResult&)> check;
  };
  // In the working directory a decoy log of one call; the one meant, of three, elsewhere.
  const auto extracted = [](const std::string& path, int sessions) {
    const Blocks blocks = readBlocks(readFile(path));
    EXPECT_TRUE(blocks.whole);
    EXPECT_EQ(blocks.sessions, sessions);
  };
  const std::vector<Case> cases = {
      {"absolute paths after a blank",
       {"-n1:234/5", "-s", "@/logs/binkley.log", "-d", "@/out/X.OUT", "-c", "@/etc/V.CFG"},
       0,
       "",
       [&](const Workspace& ws, const ProgramResult&) {
         extracted(ws.path("out/X.OUT"), 3);
         EXPECT_FALSE(fs::exists(ws.path("VORTELIN.OUT")));
       }},
      {"an absolute path where a switch was expected",
       {"-n1:234/5", "@/logs/binkley.log"},
       2,
       "a path where a switch was expected (-s, -d or -c names it)",
       [](const Workspace& ws, const ProgramResult&) {
         EXPECT_FALSE(fs::exists(ws.path("VORTELIN.OUT")));
       }},
      {"the DOS node switch with its slash",
       {"/n1:234/5"},
       0,
       "",
       [&](const Workspace& ws, const ProgramResult&) { extracted(ws.path("VORTELIN.OUT"), 1); }},
      {"a year 0000",
       {"-n1:234/5", "--year=0000"},
       2,
       "vortelin: --year=0000: not a year (YYYY)",
       nullptr},
      {"--help tells every option",
       {"--help"},
       0,
       "",
       [](const Workspace&, const ProgramResult& result) {
         EXPECT_NE(result.out.find("How to use Vortelin:"), std::string::npos) << result.out;
         for (const char* option : {"--report-file=PATH", "--tariff=PATH", "--log=PATH", "--quiet",
                                    "--progress", "--year=YYYY"}) {
           EXPECT_NE(result.out.find(option), std::string::npos) << option;
         }
         EXPECT_LE(widestLine(result.out), 80u);
       }},
      {"-? shows the usage screen alone",
       {"-?"},
       0,
       "",
       [](const Workspace&, const ProgramResult& result) {
         EXPECT_NE(result.out.find("How to use Vortelin:"), std::string::npos) << result.out;
         EXPECT_EQ(result.out.find("--report-file"), std::string::npos) << result.out;
       }},
      {"a regular file whose size reads 0",
       {"-n1:234/5", "-s/proc/self/status"},
       0,
       "",
       [](const Workspace&, const ProgramResult& result) {
         EXPECT_EQ(result.out.find("Lines : 0 "), std::string::npos) << result.out;
         EXPECT_NE(result.out.find("Percnt: 100%"), std::string::npos) << result.out;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("BINKLEY.LOG"), callLog(1, 2));
    fs::create_directories(ws.path("logs"));
    fs::create_directories(ws.path("out"));
    fs::create_directories(ws.path("etc"));
    writeFile(ws.path("logs/binkley.log"), callLog(3, 2));
    writeFile(ws.path("etc/V.CFG"), kMarkers);
    ProgramRun program;
    program.directory = ws.dir;
    for (std::string argument : c.arguments) {
      if (const std::size_t at = argument.find('@'); at != std::string::npos) {
        argument.replace(at, 1, ws.dir);
      }
      program.arguments.push_back(argument);
    }
    const ProgramResult result = runVortelin(program);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    if (*c.reason != 0) {
      EXPECT_TRUE(lastLine(result.err).ends_with(c.reason)) << result.err;
    }
    if (c.check) {
      c.check(ws, result);
    }
  }
}

TEST(OutputFaults, ReadmeExamplesOnTheSampleWriteNothingIntoTheClone) {
  // Every command of the README that runs on the bundled sample (it names examples/) writes its
  // extract file under build-sample/ or to /dev/null, never VORTELIN.OUT in the clone's root. A
  // command in backquotes may run over a line end.
  std::string readme = readFile(std::string(VORTELIN_SOURCE_DIR) + "/README.md");
  std::replace(readme.begin(), readme.end(), '\n', ' ');
  int commands = 0;
  for (std::size_t at = readme.find("vortelin -n"); at != std::string::npos;
       at = readme.find("vortelin -n", at + 1)) {
    const std::string command = readme.substr(at, readme.find_first_of("`|;&", at) - at);
    if (command.find("examples/") == std::string::npos) {
      continue;
    }
    SCOPED_TRACE(command);
    ++commands;
    EXPECT_TRUE(command.find(" -dbuild-sample/") != std::string::npos ||
                command.find(" -d/dev/null") != std::string::npos);
  }
  EXPECT_GT(commands, 0) << "the README runs the sample somewhere";
}

}  // namespace
}  // namespace vortelin::testing
