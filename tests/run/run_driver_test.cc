// Whole runs driven in-process: real files in a temporary directory, a fixed clock, scripted
// keys, and the screen read from the console model.
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "screen/render.h"
#include "support/fake_files.h"
#include "support/program_runner.h"
#include "text/failure.h"

namespace vortelin::run {
namespace {

using testing::makeTempDir;
using testing::readFile;
using testing::writeFile;

const char* const kMarkers =
    "BEGINTEXT Dialing\nCONNECT Connect\nENDTEXT End of\nNOCONNECT Carrier\n";

struct Driven {
  std::string dir = makeTempDir();
  testing::FakeFiles files;
  RunState run{files};
  ScanPorts ports;
  int status = -1;
  std::vector<std::string> keys;  // handed out one per poll, then no key
  std::size_t polls = 0;
  std::vector<std::string> kinds;  // of the extracted sessions, in order
  std::vector<std::string> endTimes;
  // When set, a frame is due at every look and painted through it.
  std::function<void(const screen::Console&)> paint;

  Driven() {
    ports.clock = text::fixedClock({2026, 3, 5, 15, 30, 0, 0});
    run.scan.sessionFinished = [this](const extract::SessionVerdict& verdict) {
      if (verdict.extracted) {
        kinds.emplace_back(verdict.kind());
        endTimes.emplace_back(verdict.endTime);
      }
    };
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }

  void start(const std::string& log, const std::string& switches) {
    writeFile(path("VORTELIN.CFG"), kMarkers);
    writeFile(path("BINKLEY.LOG"), log);
    ports.pollKey = [this] {
      ++polls;
      return polls <= keys.size() ? keys[polls - 1] : std::string();
    };
    if (paint) {
      ports.frameDue = [] { return true; };
      ports.paint = paint;
    }
    status = runProgram(run,
                        readCommandLine("-n1:234/5 -c" + path("VORTELIN.CFG") + " -s" +
                                        path("BINKLEY.LOG") + " -d" + path("VORTELIN.OUT") + " " +
                                        switches),
                        ports)
                 .status;
  }
  std::string screenText() { return screen::plainText(run.display.console()); }
};

TEST(RunDriver, PanelMovesInsideALongSession) {
  // One session of 20,000 lines: the frames painted while it is read show the line count grow.
  std::string log =
      ": 05 Mar 14:00:05 BINK Dialing 555\r\n* 05 Mar 14:00:40 BINK Hub (1:234/5)\r\n";
  for (int line = 0; line < 20000; ++line) {
    log += "+ 05 Mar 14:01:58 BINK Sent-Z/32 P.PKT\r\n";
  }
  log += "* 05 Mar 14:05:10 BINK End of session\r\n";
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    SCOPED_TRACE(jobs);
    Driven d;
    std::set<std::string> linesShown;
    d.paint = [&linesShown](const screen::Console& console) {
      const std::string screen = screen::plainText(console);
      const std::size_t row = screen.find("Lines : ");
      if (row != std::string::npos) {
        linesShown.insert(screen.substr(row, screen.find(' ', row + 8) - row));
      }
    };
    d.start(log, jobs);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.run.scan.totals.sessionsExtracted, 1);
    EXPECT_GT(linesShown.size(), 100u) << "the count stood still inside the session";
  }
}

TEST(RunDriver, EscapeAtTheFirstLineStillHandlesThatLineAndSumsUp) {
  Driven d;
  d.keys = {"\x1b"};
  d.start(
      ": 05 Mar 14:00:05 BINK Dialing (1:234/5)\r\n* 05 Mar 14:01:00 BINK End of session\r\n"
      ": 05 Mar 14:02:00 BINK Dialing 555\r\n",
      "");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.run.scan.counters.linesRead, 1);
  EXPECT_EQ(d.polls, 1u);
  EXPECT_EQ(d.run.scan.totals.sessionsExtracted, 1);
  std::string extract = readFile(d.path("VORTELIN.OUT"));
  EXPECT_NE(extract.find("\r\n: 05 Mar 14:00:05 BINK Dialing (1:234/5)\r\n\r\n+ "),
            std::string::npos)
      << extract;
  EXPECT_NE(extract.find("Found 1 Xtract, 1 was toll"), std::string::npos);
  EXPECT_EQ(extract.find("End of session"), std::string::npos);
  EXPECT_NE(d.screenText().find("Wrote 1 Xtract to"), std::string::npos) << d.screenText();
}

// Keys are looked at after the first line and then once every kLinesPerLook lines: Escape at
// the second look ends the scan after line kLinesPerLook + 1.
TEST(RunDriver, KeysAreLookedAtEveryFewLines) {
  std::string log;
  for (int i = 0; i < 3 * static_cast<int>(kLinesPerLook); ++i) {
    log += "+ 05 Mar 14:00:05 SQSH line " + std::to_string(i) + "\r\n";
  }
  std::int64_t bytesAtEscape = 0;
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    SCOPED_TRACE(jobs);
    Driven d;
    d.keys = {"", "\x1b"};
    d.start(log, jobs);
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.polls, 2u);
    EXPECT_EQ(d.run.scan.counters.linesRead, static_cast<std::int64_t>(kLinesPerLook) + 1);
    // The lines that threads read ahead are handed on one by one all the same.
    if (bytesAtEscape == 0) {
      bytesAtEscape = d.run.scan.counters.bytesRead;
    }
    EXPECT_EQ(d.run.scan.counters.bytesRead, bytesAtEscape);
  }
}

TEST(RunDriver, OtherKeysAreTakenAndIgnored) {
  Driven d;
  d.keys = {"x", std::string("\0H", 2), " "};
  d.start("a\r\nb\r\nc\r\nd\r\n", "");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.run.scan.counters.linesRead, 4);
}

// The byte count follows what the file really holds, so a finished scan shows 100% whatever the
// line ends, NUL bytes or end-of-file character.
TEST(RunDriver, BytesReadReachTheLogSizeAtItsEnd) {
  struct Case {
    const char* name;
    std::string log;
    std::int64_t lines;
  };
  const std::vector<Case> cases = {
      {"lone line feeds", "one\ntwo\nthree\n", 3},
      {"lone carriage returns", "one\rtwo\r", 2},
      {"no line end on the last line", "one\r\ntwo", 2},
      {"NUL bytes", std::string("o\0ne\r\n\0", 7), 2},
      {"end-of-file character and more after it", "one\r\ntwo\r\n\x1aold junk\r\n", 2},
      {"end-of-file character inside a line", "one\r\ntw\x1ao\r\n", 2},
      {"only the end-of-file character", "\x1a", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driven d;
    d.start(c.log, "");
    EXPECT_EQ(d.status, 0);
    EXPECT_EQ(d.run.scan.counters.linesRead, c.lines);
    EXPECT_EQ(d.run.scan.counters.bytesRead, static_cast<std::int64_t>(c.log.size()));
    EXPECT_NE(d.screenText().find("Percnt: 100%"), std::string::npos) << d.screenText();
  }
}

TEST(RunDriver, SessionPendingAtTheEndOfTheLogIsFlushedAndShown) {
  Driven d;
  d.start("# 05 Mar 21:45:15 BINK Connect 2400\r\n* 05 Mar 21:45:22 BINK Hub (1:234/5)\r\n", "-v");
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.run.scan.totals.sessionsExtracted, 1);
  ASSERT_EQ(d.kinds.size(), 1u);
  EXPECT_EQ(d.kinds[0], "FREE");
  EXPECT_EQ(d.endTimes[0], "21:45:22");
  EXPECT_NE(readFile(d.path("VORTELIN.OUT")).find("Xtracting Incoming Call"), std::string::npos);
}

TEST(RunDriver, FailureDuringTheScanKeepsEarlierBlocksAndShowsItsNumber) {
  Driven d;
  // The header block and the first session block go through; the disk is full for the second.
  d.files.failWritesAfter(d.path("VORTELIN.OUT"), 2);
  d.run.extract.batchBytes = 0;
  const std::string session =
      ": 05 Mar 14:00:05 BINK Dialing (1:234/5)\r\n"
      "* 05 Mar 14:01:00 BINK End of session\r\n";
  writeFile(d.path("VORTELIN.CFG"), kMarkers);
  writeFile(d.path("BINKLEY.LOG"), session + session + "+ 05 Mar 14:09:00 BINK idle\r\n");
  d.status = runProgram(d.run,
                        readCommandLine("-n1:234/5 -c" + d.path("VORTELIN.CFG") + " -s" +
                                        d.path("BINKLEY.LOG") + " -d" + d.path("VORTELIN.OUT")),
                        d.ports)
                 .status;
  EXPECT_EQ(d.status, 1);
  std::string extract = readFile(d.path("VORTELIN.OUT"));
  EXPECT_NE(extract.find("Xtracting Outgoing (TOLL) Call"), std::string::npos);
  EXPECT_EQ(extract.find("Found"), std::string::npos) << "no summary after a failure";
  EXPECT_NE(d.screenText().find("Got Error Code 61  at line 0  on device"), std::string::npos)
      << d.screenText();
}

// The session blocks still gathered when the wrap-up fails (a cost beyond its forms) reach the
// file all the same; only the summary is missing.
TEST(RunDriver, FailureAtTheWrapUpStillWritesTheGatheredBlocks) {
  Driven d;
  std::string log;
  for (int call = 0; call < 12; ++call) {
    log += ": 05 Mar 14:00:05 BINK Dialing (1:234/5)\r\n* 05 Mar 14:09:00 BINK End of session\r\n";
  }
  d.start(log, "-$3E37");
  EXPECT_EQ(d.status, 1);
  const std::string extract = readFile(d.path("VORTELIN.OUT"));
  std::size_t blocks = 0;
  for (std::size_t at = extract.find("Xtracting Outgoing (TOLL) Call"); at != std::string::npos;
       at = extract.find("Xtracting Outgoing (TOLL) Call", at + 1)) {
    ++blocks;
  }
  EXPECT_EQ(blocks, 12u);
  EXPECT_TRUE(extract.ends_with("* 05 Mar 14:09:00 BINK End of session\r\n\r\n")) << extract;
  EXPECT_EQ(extract.find("Found"), std::string::npos);
  EXPECT_NE(d.screenText().find("Got Error Code 6 "), std::string::npos) << d.screenText();
}

}  // namespace
}  // namespace vortelin::run
