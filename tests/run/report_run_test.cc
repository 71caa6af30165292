// The report file of a long log, run in-process: it is written in pieces as the report is made,
// the same bytes as the report on standard output, and a write that fails part way leaves it
// empty instead of holding part of a report.
#include "run/report_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "run/run_driver.h"
#include "run/run_state.h"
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

  int run(RunState& state, const std::string& switches) const {
    state.platform.clock = text::fixedClock({2026, 3, 5, 15, 30, 0, 0});
    return runProgram(
        state, readCommandLine("-n1:234/5 -c" + path("VORTELIN.CFG") + " -s" + path("BINKLEY.LOG") +
                               " -d" + path("VORTELIN.OUT") + " --year=2024 " + switches));
  }
};

// The inode of a path, to tell the report file's writes from the extract file's.
ino_t inodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool isFile(int fd, ino_t inode) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_ino == inode;
}

TEST(ReportRun, LongReportFileGoesInPiecesWithTheBytesOfStandardOutput) {
  const LongLog log;
  RunState toOutput;
  ASSERT_EQ(log.run(toOutput, "--report=csv"), 0);
  ASSERT_GT(toOutput.report.output.size(), 3u << 20);

  const std::string reportPath = log.path("REPORT.CSV");
  writeFile(reportPath, "the last report\n");
  const ino_t inode = inodeOf(reportPath);
  RunState toFile;
  int reportWrites = 0;
  toFile.platform.writeFile = [&](int fd, std::string_view bytes) {
    reportWrites += isFile(fd, inode) ? 1 : 0;
    return text::writeAll(fd, bytes);
  };
  ASSERT_EQ(log.run(toFile, "--report=csv --report-file=" + reportPath), 0);
  EXPECT_TRUE(toFile.report.output.empty());
  EXPECT_EQ(readFile(reportPath), toOutput.report.output);
  EXPECT_GE(reportWrites, 3) << "a report of several mebibytes is never held whole";
}

TEST(ReportRun, WriteFailingPartWayEmptiesTheReportFile) {
  const LongLog log;
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    const std::string reportPath = log.path("REPORT");
    writeFile(reportPath, "the last report\n");
    const ino_t inode = inodeOf(reportPath);
    RunState state;
    int reportWrites = 0;
    state.platform.writeFile = [&](int fd, std::string_view bytes) {
      if (isFile(fd, inode) && ++reportWrites == 2) {
        return text::WriteOutcome{0, ENOSPC};
      }
      return text::writeAll(fd, bytes);
    };
    EXPECT_NE(log.run(state, std::string("--report=") + format + " --report-file=" + reportPath),
              0);
    EXPECT_EQ(reportWrites, 2) << "nothing is written after the failed piece";
    EXPECT_EQ(readFile(reportPath), "");
    EXPECT_NE(readFile(log.path("VORTELIN.OUT")).find("Found"), std::string::npos)
        << "the extract file is complete, its summary written before the report";
  }
}

}  // namespace
}  // namespace vortelin::run
