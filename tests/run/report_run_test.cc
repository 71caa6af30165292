// The report of a long log, run in-process: it is written in pieces as it is made, to the report
// file and to standard output alike, and a write that fails part way leaves the
// previous report as it was and no new file beside it.
#include "run/report_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "run/run_state.h"
#include "support/fake_files.h"
#include "support/program_runner.h"
#include "text/clock.h"
#include "text/file_io.h"

namespace vortelin::run {
namespace {

using testing::makeTempDir;
using testing::readFile;
using testing::writeFile;

struct LongLog {
  std::string dir = makeTempDir();
  mutable testing::FakeFiles files;
  LongLog() {
    writeFile(path("VORTELIN.CFG"),
              "BEGINTEXT Dialing\nCONNECT Connect\nENDTEXT End of\nNOCONNECT Carrier\n");
    // Enough calls for a CSV report of several mebibytes.
    std::string log;
    for (int call = 0; call < 50000; ++call) {
      const std::string node = std::to_string(call % 500);
      log += ": 05 Mar 14:00:05 BINK Dialing 1-555-" + node +
             "\r\n* 05 Mar 14:00:40 BINK Node (1:234/" + node +
             ")\r\n* 05 Mar 14:02:11 BINK End of session\r\n";
    }
    writeFile(path("BINKLEY.LOG"), log);
  }
  ~LongLog() { std::filesystem::remove_all(dir); }
  LongLog(const LongLog&) = delete;
  LongLog& operator=(const LongLog&) = delete;
  std::string path(const std::string& name) const { return dir + "/" + name; }

  RunOutcome run(const std::string& switches,
                 const std::function<int()>& pendingSignal = {}) const {
    RunState state(files);
    ScanPorts ports;
    ports.clock = text::fixedClock({2026, 3, 5, 15, 30, 0, 0});
    ports.pendingSignal = pendingSignal;
    return runProgram(
        state,
        readCommandLine("-n1:234/5 -c" + path("VORTELIN.CFG") + " -s" + path("BINKLEY.LOG") +
                        " -d" + path("VORTELIN.OUT") + " --year=2024 " + switches),
        ports);
  }
};

// The new file that replaces the report file at path, made beside it by this process.
std::string newReportPath(const std::string& path) {
  const std::filesystem::path place(path);
  return (place.parent_path() /
          ("." + place.filename().string() + "." + std::to_string(::getpid()) + "-0"))
      .string();
}

// The names in a directory, sorted, but for the extract file.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename() != "VORTELIN.OUT") {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReportRun, LongReportGoesInPiecesToTheFileAndToStandardOutputAlike) {
  const LongLog log;
  const RunOutcome toOutput = log.run("--report=csv");
  ASSERT_EQ(toOutput.status, 0);
  ASSERT_TRUE(toOutput.report.has_value());

  const std::string reportPath = log.path("REPORT.CSV");
  writeFile(reportPath, "the last report\n");
  const RunOutcome toFile = log.run("--report=csv --report-file=" + reportPath);
  ASSERT_EQ(toFile.status, 0);
  EXPECT_FALSE(toFile.report.has_value());
  const std::string fileReport = readFile(reportPath);
  ASSERT_GT(fileReport.size(), 3u << 20);
  EXPECT_GE(log.files.writesTried(newReportPath(reportPath)), 3)
      << "a report of several mebibytes is never held whole";

  // The report kept for standard output is written the same way, to the same bytes.
  const std::string outputPath = log.path("STDOUT");
  {
    const text::FileDescriptor output(
        log.files.open(outputPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY));
    ASSERT_TRUE(output.isOpen());
    EXPECT_EQ(writeOutputReport(log.files, output.get(), *toOutput.report), 0);
  }
  EXPECT_TRUE(readFile(outputPath) == fileReport) << "standard output's report differs";
  EXPECT_GE(log.files.writesTried(outputPath), 3);

  // A write that fails stops the report there, with its error.
  const std::string failingPath = log.path("STDOUT-FULL");
  log.files.failWritesAfter(failingPath, 1, EPIPE);
  {
    const text::FileDescriptor output(
        log.files.open(failingPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY));
    ASSERT_TRUE(output.isOpen());
    EXPECT_EQ(writeOutputReport(log.files, output.get(), *toOutput.report), EPIPE);
  }
  EXPECT_EQ(log.files.writesTried(failingPath), 2) << "nothing is written after the failed piece";
}

TEST(ReportRun, WriteFailingPartWayKeepsThePreviousReport) {
  struct Case {
    const char* name;  // a full disk, or a signal in the middle of the report
    int error;         // of the second piece's write
    int signal;        // a signal that comes with it, or 0
    int status;
  };
  const std::vector<Case> cases = {
      {"disk", ENOSPC, 0, 1},
      {"signal", EINTR, SIGTERM, 128 + SIGTERM},
  };
  const LongLog log;
  for (const Case& c : cases) {
    for (const char* format : {"csv", "json"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + format);
      // A name of each case's own: the fake counts the writes to a path over the whole test.
      const std::string reportPath = log.path(std::string("REPORT-") + c.name + "." + format);
      writeFile(reportPath, "the last report\n");
      const std::vector<std::string> namesBefore = namesIn(log.dir);
      const std::string newPath = newReportPath(reportPath);
      log.files.failWritesAfter(newPath, 1, c.error);
      const auto pendingSignal = [&] { return log.files.writesTried(newPath) > 1 ? c.signal : 0; };
      EXPECT_EQ(
          log.run(std::string("--report=") + format + " --report-file=" + reportPath, pendingSignal)
              .status,
          c.status);
      EXPECT_EQ(log.files.writesTried(newPath), 2) << "nothing is written after the failed piece";
      EXPECT_EQ(readFile(reportPath), "the last report\n");
      EXPECT_EQ(namesIn(log.dir), namesBefore) << "no new file left beside the report";
      EXPECT_NE(readFile(log.path("VORTELIN.OUT")).find("Found"), std::string::npos)
          << "the extract file is complete, its summary written before the report";
    }
  }
}

}  // namespace
}  // namespace vortelin::run
