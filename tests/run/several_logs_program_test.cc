// The real program over several logs, as log rotation leaves them: parts in any compression
// read as one stream in time order, each with its own header block and year, and a daily run
// with a state file that adds each session once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/compressors.h"
#include "support/extract_blocks.h"
#include "support/program_runner.h"
#include "support/tmux_pane.h"

namespace vortelin::testing {
namespace {

const std::string kSource = VORTELIN_SOURCE_DIR;

// The lines of a log, each with its line end.
std::vector<std::string> linesOf(const std::string& log) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < log.size()) {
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

// An extract file without its header blocks (three stamped lines and a blank line each).
std::string withoutHeaders(const std::string& extract) {
  std::string out;
  const std::vector<std::string> lines = linesOf(extract);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(" VORT Extracted with Vortelin") != std::string::npos) {
      i += 3;
      continue;
    }
    out += lines[i];
  }
  return out;
}

// The logs each header block names, in the extract's order.
std::vector<std::string> headerLogs(const std::string& extract) {
  std::vector<std::string> names;
  const std::string marker = "VORT Filtering node 1:234/5.0 from ";
  for (const std::string& line : linesOf(extract)) {
    if (const std::size_t at = line.find(marker); at != std::string::npos) {
      names.push_back(line.substr(at + marker.size(), line.size() - at - marker.size() - 2));
    }
  }
  return names;
}

struct Workspace {
  std::string dir = makeTempDir();
  std::string path(const std::string& name) const { return dir + "/" + name; }

  ProgramRun program(const std::vector<std::string>& arguments) const {
    ProgramRun program;
    program.directory = dir;
    program.arguments = {"-n1:234/5", "-c" + kSource + "/examples/VORTELIN.CFG"};
    program.arguments.insert(program.arguments.end(), arguments.begin(), arguments.end());
    program.environment = frozenClock("2026-03-06 08:00:00.00");
    // The files' own modification times, not the frozen clock's.
    program.environment.push_back("NO_FAKE_STAT=1");
    return program;
  }
  ProgramResult run(const std::vector<std::string>& arguments) const {
    return runVortelin(program(arguments));
  }
};

TEST(SeveralLogsProgram, PartsInAnyCompressionGiveTheExtractAndTheReportOfTheWhole) {
  Workspace ws;
  const std::string log = readFile(kSource + "/examples/BINKLEY.LOG");
  const std::vector<std::string> lines = linesOf(log);
  writeFile(ws.path("whole"), log);
  setChangeTime(ws.path("whole"), 2026, 3, 5);
  // Cut inside a session (its Dialing line is line 9, its end line 22) and inside another.
  writeFile(ws.path("p1.gz"), compressedWith("gzip", joined(lines, 0, 15)));
  writeFile(ws.path("p2.zst"), compressedWith("zstd", joined(lines, 15, 44)));
  writeFile(ws.path("p3"), joined(lines, 44, lines.size()));
  setChangeTime(ws.path("p1.gz"), 2026, 3, 3);
  setChangeTime(ws.path("p2.zst"), 2026, 3, 4);
  setChangeTime(ws.path("p3"), 2026, 3, 5);

  const ProgramResult whole = ws.run({"-swhole", "-dwhole.out", "--report=csv"});
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;
  // Given newest first: the modification times put them in order.
  const ProgramResult parts =
      ws.run({"-sp3", "--log=p1.gz", "-s", "p2.zst", "-dparts.out", "--report=csv"});
  ASSERT_EQ(parts.exitStatus, 0) << parts.err;
  const std::string extract = readFile(ws.path("parts.out"));
  EXPECT_EQ(headerLogs(extract), (std::vector<std::string>{"p1.gz", "p2.zst", "p3"}));
  EXPECT_EQ(withoutHeaders(extract), withoutHeaders(readFile(ws.path("whole.out"))));
  EXPECT_EQ(parts.out, whole.out);
  // The session cut by the first part's end follows the second part's header.
  EXPECT_LT(extract.find("from p2.zst"), extract.find("Xtracting"));
  // The screen counts the bytes of all three files.
  const auto size = [&ws](const std::string& name) {
    return std::filesystem::file_size(ws.path(name));
  };
  const std::string total = std::to_string(size("p1.gz") + size("p2.zst") + size("p3"));
  EXPECT_NE(parts.err.find("Bytes : " + total), std::string::npos) << parts.err;
  EXPECT_NE(parts.err.find("of: " + total), std::string::npos);
  EXPECT_NE(parts.err.find("Input : p3 (3 of 3)"), std::string::npos);
}

TEST(SeveralLogsProgram, OrderByTimeUnlessKeptAndListsFromAFile) {
  const std::string a = ": 01 Mar 10:00:00 BINK Dialing 1-555-0105\r\n";
  const std::string b = ": 02 Mar 10:00:00 BINK Dialing 1-555-0106\r\n";
  const std::string c = ": 03 Mar 10:00:00 BINK Dialing 1-555-0107\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"by time", {"-sC", "-sA", "-sB"}, {"A", "B", "C"}},
      {"kept", {"-sC", "-sA", "-sB", "--keep-order"}, {"C", "A", "B"}},
      {"from a list", {"--logs-from=list"}, {"A", "B", "C"}},
      {"a list after a log, kept",
       {"-sB", "--logs-from", "list2", "--keep-order"},
       {"B", "C", "A"}},
  };
  for (const Case& c2 : cases) {
    SCOPED_TRACE(c2.name);
    Workspace ws;
    writeFile(ws.path("A"), a);
    writeFile(ws.path("B"), b);
    writeFile(ws.path("C"), c);
    writeFile(ws.path("list"), "C\r\n\nA\nB\n");
    writeFile(ws.path("list2"), "C\nA");
    setChangeTime(ws.path("A"), 2026, 3, 1);
    setChangeTime(ws.path("B"), 2026, 3, 2);
    setChangeTime(ws.path("C"), 2026, 3, 3);
    const ProgramResult result = ws.run(c2.arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(headerLogs(readFile(ws.path("VORTELIN.OUT"))), c2.order);
  }
  Workspace ws;
  writeFile(ws.path("A"), a);
  const ProgramResult missing = ws.run({"-sA", "-sB"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.err.find("vortelin: B: "), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(ws.path("VORTELIN.OUT")));
  // An extract or report file that is any of the logs is refused before anything is written.
  writeFile(ws.path("B"), b);
  for (const char* target : {"-dB", "--report-file=B"}) {
    const ProgramResult same = ws.run({"-sA", "-sB", target});
    EXPECT_EQ(same.exitStatus, 1);
    EXPECT_NE(same.err.find("vortelin: B: is the log"), std::string::npos) << same.err;
    EXPECT_EQ(readFile(ws.path("B")), b);
  }
  // A log named twice would count its calls twice.
  const ProgramResult twice = ws.run({"-sA", "-s./A"});
  EXPECT_EQ(twice.exitStatus, 1);
  EXPECT_NE(twice.err.find("vortelin: ./A: is the log A again"), std::string::npos) << twice.err;
  EXPECT_FALSE(std::filesystem::exists(ws.path("VORTELIN.OUT")));
  writeFile(ws.path("list"), "\n\n");
  const ProgramResult empty = ws.run({"--logs-from=list"});
  EXPECT_EQ(empty.exitStatus, 1);
  EXPECT_NE(empty.err.find("vortelin: list: names no log"), std::string::npos) << empty.err;
}

TEST(SeveralLogsProgram, AStateOrReportFileThatCannotBeMadeIsRefusedBeforeAnythingIsWritten) {
  // Found only at the end, the extract would already hold the calls that the next run with the
  // state file appends again.
  for (const char* option : {"--state=gone/state", "--report-file=gone/calls.csv"}) {
    SCOPED_TRACE(option);
    Workspace ws;
    writeFile(ws.path("BINKLEY.LOG"), readFile(kSource + "/examples/BINKLEY.LOG"));
    writeFile(ws.path("VORTELIN.OUT"), "kept\r\n");
    const ProgramResult result = ws.run({"-a", "--report=csv", option});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("vortelin: gone/"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(": No such file or directory"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(readFile(ws.path("VORTELIN.OUT")), "kept\r\n");
  }
  // Where it can be made, nothing of the check is left beside it.
  Workspace ws;
  writeFile(ws.path("BINKLEY.LOG"), readFile(kSource + "/examples/BINKLEY.LOG"));
  const ProgramResult result = ws.run({"--state=state", "--report-file=calls.csv"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(ws.dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"BINKLEY.LOG", "VORTELIN.OUT", "calls.csv", "state",
                                             "state.lock"}));
}

TEST(SeveralLogsProgram, EachLogHasTheYearOfItsOwnFile) {
  // A session a day, the last of December in one log and the first of January in the next.
  const auto session = [](const std::string& day) {
    return ": " + day + " 10:00:00 BINK Dialing 1-555-0105\r\n# " + day +
           " 10:00:30 BINK Connect 14400\r\n* " + day + " 10:00:40 BINK Hub (1:234/5)\r\n* " + day +
           " 10:02:00 BINK End of WaZOO/EMSI Session\r\n";
  };
  struct Case {
    const char* name;
    int decemberYear;  // the December log's modification year
    std::vector<std::string> options;
    std::vector<std::string> dates;
    std::vector<std::string> stated;  // the report's statement of each log
  };
  const std::vector<Case> cases = {
      {"a turn of the year",
       2024,
       {},
       {"2024-12-30", "2024-12-31", "2025-01-01", "2025-01-02"},
       {"modification time", "modification time"}},
      // Each file says its own year; nothing is carried from the log after it.
      {"a year apart",
       2023,
       {},
       {"2023-12-30", "2023-12-31", "2025-01-01", "2025-01-02"},
       {"modification time", "modification time"}},
      {"--year names the last log's",
       2024,
       {"--year=2027"},
       {"2024-12-30", "2024-12-31", "2027-01-01", "2027-01-02"},
       {"modification time", "--year"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("dec"), session("30 Dec") + session("31 Dec"));
    writeFile(ws.path("jan.gz"), compressedWith("gzip", session("01 Jan") + session("02 Jan")));
    setChangeTime(ws.path("dec"), c.decemberYear, 12, 31);
    setChangeTime(ws.path("jan.gz"), 2025, 1, 2);
    std::vector<std::string> arguments = {"-sjan.gz", "-sdec", "--report=json"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramResult result = ws.run(arguments);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const nlohmann::json report = nlohmann::json::parse(result.out);
    std::vector<std::string> dates;
    for (const nlohmann::json& call : report.at("calls")) {
      dates.push_back(call.at("date"));
    }
    EXPECT_EQ(dates, c.dates);
    const nlohmann::json& logs = report.at("scan").at("logs");
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].at("path"), "dec");
    EXPECT_EQ(logs[1].at("path"), "jan.gz");
    EXPECT_EQ(logs[0].at("year_from"), c.stated[0]);
    EXPECT_EQ(logs[1].at("year_from"), c.stated[1]);
    EXPECT_EQ(logs[0].at("year"), c.decemberYear);
    // The text report's title names both logs, in the order they were read.
    arguments[2] = "--report=text";
    const ProgramResult text = ws.run(arguments);
    EXPECT_TRUE(text.out.starts_with("Calls report of dec, jan.gz\n")) << text.out;
  }
}

// The rows of a CSV report without its heading.
std::string csvRows(const std::string& report) {
  return report.substr(std::min(report.size(), report.find('\n') + 1));
}

TEST(SeveralLogsProgram, DailyRunsWithAStateFileAddEachSessionOnce) {
  Workspace ws;
  const std::string log = readFile(kSource + "/examples/BINKLEY.LOG");
  const std::vector<std::string> lines = linesOf(log);
  writeFile(ws.path("whole"), log);
  const ProgramResult whole = ws.run({"-swhole", "-dwhole.out", "--report=csv"});
  ASSERT_EQ(whole.exitStatus, 0) << whole.err;

  const std::vector<std::string> daily = {"-a", "--state=state", "-dOUT", "--report=csv"};
  const auto run = [&ws, &daily](std::vector<std::string> logs) {
    logs.insert(logs.end(), daily.begin(), daily.end());
    const ProgramResult result = ws.run(logs);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return csvRows(result.out);
  };
  // Each run ends inside a session, which the next one reads again from its first line.
  writeFile(ws.path("BINKLEY.LOG"), joined(lines, 0, 15));
  std::string rows = run({"-sBINKLEY.LOG"});
  const std::string first = rows;
  std::ofstream(ws.path("BINKLEY.LOG"), std::ios::app | std::ios::binary) << joined(lines, 15, 44);
  rows += run({"-sBINKLEY.LOG"});
  // Rotation: the log is renamed and a new one started; both are read, the old one from where
  // the last run left it.
  std::filesystem::rename(ws.path("BINKLEY.LOG"), ws.path("BINKLEY.LOG.1"));
  setChangeTime(ws.path("BINKLEY.LOG.1"), 2026, 3, 4);
  writeFile(ws.path("BINKLEY.LOG"), joined(lines, 44, lines.size()));
  rows += run({"-sBINKLEY.LOG", "-sBINKLEY.LOG.1"});
  // Nothing new: nothing added.
  const std::string idle = run({"-sBINKLEY.LOG", "-sBINKLEY.LOG.1"});

  // The sample ends inside a session: a run without a state file takes it as it stands, a run
  // with one leaves it for the run that sees its end.
  std::string expectedRows = csvRows(whole.out);
  expectedRows.erase(expectedRows.find("2026-03-05,21:45:15"));
  std::string expectedBlocks = sessionBlocks(readFile(ws.path("whole.out")));
  expectedBlocks.erase(expectedBlocks.rfind("! 06 Mar 08:00:00 VORT Xtracting"));
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(idle, "");
  EXPECT_EQ(rows, expectedRows);
  EXPECT_EQ(sessionBlocks(readFile(ws.path("OUT"))), expectedBlocks);
  EXPECT_TRUE(readFile(ws.path("state")).starts_with("vortelin-state 1\nnode 1:234/5.0\n"));
  EXPECT_EQ(std::filesystem::status(ws.path("state")).permissions() &
                std::filesystem::perms::others_write,
            std::filesystem::perms::none);

  // A log rewritten in place, its first bytes no longer those remembered, is read from its start.
  writeFile(ws.path("BINKLEY.LOG"), log);
  EXPECT_EQ(run({"-sBINKLEY.LOG"}), expectedRows);
  // A compressed log resumes in its text: read once, then nothing more.
  writeFile(ws.path("old.gz"), compressedWith("gzip", log));
  EXPECT_EQ(run({"-sold.gz"}), expectedRows);
  EXPECT_EQ(run({"-sold.gz"}), "");
}

std::size_t sessionsIn(const std::string& extract) {
  std::size_t n = 0;
  for (std::size_t at = extract.find(" VORT Xtracting"); at != std::string::npos;
       at = extract.find(" VORT Xtracting", at + 1)) {
    ++n;
  }
  return n;
}

TEST(SeveralLogsProgram, ARunWhoseStateFileAnotherRunHoldsRefusesAtOnce) {
  // Overlapping, both runs would start the log at the same offset and append every call twice.
  Workspace ws;
  writeFile(ws.path("BINKLEY.LOG"), readFile(kSource + "/examples/BINKLEY.LOG"));
  writeFile(ws.path("second.out"), "kept\r\n");
  ProgramRun holder = ws.program({"-f", "-a", "--state=state"});
  bool holding = false;
  ProgramResult second;
  holder.whileRunning = [&](int pid) {
    holding = waitUntil([&] { return sessionsIn(readFile(ws.path("VORTELIN.OUT"))) > 0; }, 5000);
    second = ws.run({"-a", "--state=state", "-dsecond.out", "--report-file=second.csv"});
    ::kill(pid, SIGTERM);
  };
  const ProgramResult first = runVortelin(holder);
  ASSERT_TRUE(holding) << first.err;
  EXPECT_EQ(first.exitStatus, 128 + SIGTERM) << first.err;
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_TRUE(second.err.starts_with("vortelin: state: is in use by another run (")) << second.err;
  EXPECT_NE(second.err.find("state.lock is locked)\n"), std::string::npos) << second.err;
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(readFile(ws.path("second.out")), "kept\r\n");
  EXPECT_FALSE(std::filesystem::exists(ws.path("second.csv")));

  // Once the holder has ended, the next run takes the lock and adds nothing it added.
  const std::size_t sessions = sessionsIn(readFile(ws.path("VORTELIN.OUT")));
  const ProgramResult next = ws.run({"-a", "--state=state"});
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(sessionsIn(readFile(ws.path("VORTELIN.OUT"))), sessions);

  // A lock file that cannot be taken is a failure that names it, before anything is written.
  Workspace blocked;
  writeFile(blocked.path("BINKLEY.LOG"), readFile(kSource + "/examples/BINKLEY.LOG"));
  std::filesystem::create_directory(blocked.path("state.lock"));
  const ProgramResult refused = blocked.run({"--state=state"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("vortelin: state.lock: "), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(blocked.path("VORTELIN.OUT")));
}

TEST(SeveralLogsProgram, RefusesAStateFileThatIsAFileTheRunWrites) {
  // Replaced by the state at the end, the extract or the report would be lost.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"the extract, not there yet",
       {"-dOUT", "--state=OUT"},
       "vortelin: OUT: is the extract file"},
      {"the extract by another path", {"-dOUT", "--state=./OUT"}, "is the extract file"},
      {"the report, not there yet",
       {"--report-file=calls", "--state=calls"},
       "vortelin: calls: is the report file"},
      {"the report, a state file already",
       {"--report-file=state", "--state=state"},
       "is the report file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    const std::string log = ": 05 Mar 14:00:05 BINK Dialing 1-555-0105\r\n";
    writeFile(ws.path("BINKLEY.LOG"), log);
    ASSERT_EQ(ws.run({"--state=state", "-dfirst.out"}).exitStatus, 0);
    const std::string state = readFile(ws.path("state"));
    const ProgramResult result = ws.run(c.arguments);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(ws.path("OUT")));
    EXPECT_FALSE(std::filesystem::exists(ws.path("calls")));
    EXPECT_EQ(readFile(ws.path("state")), state);
  }
}

TEST(SeveralLogsProgram, RefusesAStateFileNotWhollyItsOwn) {
  struct Case {
    const char* name;
    std::string state;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"foreign", "[tariff]\n", "vortelin: state: not a state file of vortelin"},
      {"cut short", "vortelin-state 1\nnode 1:234/5.0\nlog 1 2", "vortelin: state: the last line"},
      {"another node", "vortelin-state 1\nnode 2:250/123.0\n",
       "vortelin: state: is the state of node 2:250/123.0, not of 1:234/5.0"},
  };
  // A state file named where another file of the run is: refused, by what it holds or as the
  // extract file, and neither file is touched.
  for (const auto& [other, reason] : {std::pair{"BINKLEY.LOG", ": not a state file"},
                                      {"VORTELIN.OUT", ": is the extract file"}}) {
    Workspace ws;
    const std::string log = ": 05 Mar 14:00:05 BINK Dialing 1-555-0105\r\n";
    writeFile(ws.path("BINKLEY.LOG"), log);
    writeFile(ws.path("VORTELIN.OUT"), "kept\r\n");
    const ProgramResult result = ws.run({"--state=" + std::string(other)});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("vortelin: " + std::string(other) + reason), std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(ws.path("BINKLEY.LOG")), log);
    EXPECT_EQ(readFile(ws.path("VORTELIN.OUT")), "kept\r\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("BINKLEY.LOG"), ": 05 Mar 14:00:05 BINK Dialing 1-555-0105\r\n");
    writeFile(ws.path("state"), c.state);
    const ProgramResult result = ws.run({"--state=state"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(ws.path("VORTELIN.OUT")));
    EXPECT_EQ(readFile(ws.path("state")), c.state);
  }
}

}  // namespace
}  // namespace vortelin::testing
