// The scan over one log read in each way the reader has: from memory, in blocks of a file, and
// by threads reading ahead in units of many sizes. The extract, the counts, every frame of the
// status display (in view mode too) and where Escape stops are the same for all of them.
#include "run/scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "screen/render.h"
#include "support/program_runner.h"

namespace vortelin::run {
namespace {

using testing::makeTempDir;
using testing::readFile;
using testing::writeFile;

// Sessions of many nodes, the node 1:234/5 in every fourth, with CR LF line ends and now and then
// an LF or a lone CR, lines of other programs in and between sessions, NUL bytes, a begin that
// restarts a session, incoming calls that a second connect line restarts, calls that fail, a
// session of thousands of lines with a long run of other programs' lines in it, a line of 20,000
// bytes, runs of other programs' lines between sessions (some long) with control bytes and long
// lines among them, and a character 26 after which nothing counts.
std::string variedLog() {
  std::mt19937 random(11);
  std::string log;
  auto line = [&](const std::string& text) {
    log += "+ 05 Mar 14:" + std::to_string(10 + random() % 50) + ":00 " + text;
    const unsigned draw = random() % 20;
    log += draw == 0 ? "\n" : draw == 1 ? "\r" : "\r\n";
  };
  for (int call = 0; call < 400; ++call) {
    const std::string node = call % 4 == 0 ? "1:234/5" : "1:234/" + std::to_string(6 + call);
    if (call % 29 == 0) {
      // An incoming call, which a connect line opens and a second one opens again.
      line("BINK Connect 9600");
      line("BINK Node " + std::to_string(call) + " (1:234/77)");
    } else {
      line("BINK Dialing 555-" + std::to_string(call));
    }
    if (call % 13 == 0) {
      line("BINK Carrier lost");
      continue;
    }
    line("BINK Connect 14400");
    if (call % 17 == 0) {
      line("BINK Dialing again");  // a restart
      line("BINK Connect 2400");
    }
    line("BINK Node " + std::to_string(call) + " (" + node + ")");
    const int files = call == 200 ? 3000 : static_cast<int>(random() % 40);
    for (int file = 0; file < files; ++file) {
      line("BINK Sent-Z/32 C:\\OUT\\" + std::to_string(file) + ".PKT");
      if (file % 9 == 0) {
        line("SQSH Tossing from inbound");
      }
      if (file % 23 == 0) {
        line(std::string("BINK CPS: 1532\0 (18944 bytes)", 29));
      }
      if (file == 1500) {
        // A long run of other programs' lines inside a session.
        for (int other = 0; other < 100; ++other) {
          line("SQSH Unpacking " + std::to_string(other));
        }
      }
    }
    if (call == 300) {
      line("BINK Files: " + std::string(20000, 'F'));
    }
    line("BINK End of session");
    line("SQSH Tossing msgs");
    if (call % 10 == 0) {
      // A mailer line after the session's end, and a run of other programs' lines after it,
      // outside any session, which the view window shows: a tab, a bell, a form feed and a
      // line of three rows among them. The mailer line's bell rings though the run scrolls the
      // line out of the window before a frame shows it.
      line("BINK Waiting for calls\a");
      for (int other = 0; other < (call % 20 == 0 ? 90 : 30); ++other) {
        const std::string texts[] = {"SQSH Scanning\tarea " + std::to_string(other),
                                     "SQSH Bell\a rung", "SQSH Page\f fed",
                                     "SQSH " + std::string(200, static_cast<char>('a' + other))};
        line(other % 7 < 4 ? texts[other % 7] : "SQSH Packing " + std::to_string(other));
      }
    }
  }
  log += '\x1a';
  line("BINK Dialing 555 (1:234/5)");
  return log;
}

// How the log is read: by the reader itself from memory (unitBytes 0) or from the file in
// blocks of blockBytes, or by threads ahead of it in units of unitBytes.
struct Reading {
  std::size_t blockBytes;
  std::size_t threads;
  std::size_t unitBytes;
};

struct Outcome {
  std::string extract;
  std::int64_t linesRead = 0;
  std::int64_t bytesRead = 0;
  std::int64_t extracts = 0;
  std::vector<std::string> frames;
  std::uint64_t bells = 0;
};

// Scans the log as read, Escape pressed at the escapeAt-th look (0: never), and finishes the
// session still open as the wrap-up does.
Outcome scanAs(const std::string& dir, const Reading& reading, bool view, std::size_t escapeAt) {
  const std::string logPath = dir + "/BINKLEY.LOG";
  const std::string log = readFile(logPath);
  Scan scan;
  prepareScan(scan, {"DIALING", "CONNECT", "END OF", "CARRIER"}, "1:234/5.0", "1:234/5",
              text::fixedClock({2026, 3, 5, 15, 30, 0, 0}), false);
  RunFiles files(diskFiles());
  ExtractWriter writer;
  openExtract(writer, files, dir + "/VORTELIN.OUT", false);
  screen::StatusDisplay display;
  screen::drawStatusScreen(
      display, {logPath, "VORTELIN.OUT", "VORTELIN.CFG", "1:234/5", view ? "ON" : "OFF"});
  scan.counters.logSize = static_cast<std::int64_t>(log.size());
  Outcome outcome;
  std::size_t looks = 0;
  ScanPorts ports;
  ports.frameDue = [] { return true; };
  ports.paint = [&outcome](const screen::Console& console) {
    outcome.frames.push_back(screen::plainText(console));
  };
  ports.pollKey = [&looks, escapeAt] { return ++looks == escapeAt ? "\x1b" : ""; };
  const int fd = ::open(logPath.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  {
    text::LineReader reader = reading.blockBytes == 0
                                  ? text::lineReaderForMemory(log)
                                  : text::lineReaderForFile(fd, reading.blockBytes, log.size(),
                                                            reading.threads, reading.unitBytes);
    scanLines(scan, reader, writer, display, ports);
  }
  ::close(fd);
  flushPendingSession(scan, writer, display);
  closeExtract(writer);
  outcome.extract = readFile(dir + "/VORTELIN.OUT");
  outcome.linesRead = scan.counters.linesRead;
  outcome.bytesRead = scan.counters.bytesRead;
  outcome.extracts = scan.totals.sessionsExtracted;
  outcome.frames.push_back(screen::plainText(display.console()));
  outcome.bells = display.console().bells;
  return outcome;
}

TEST(Scan, EveryReadingGivesTheSameExtractCountsAndFrames) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/BINKLEY.LOG", variedLog());
  const std::vector<Reading> readings = {
      {0, 0, 0},   {4096, 0, 0}, {61, 0, 0},    {1 << 17, 0, 0}, {7, 1, 61},
      {7, 3, 257}, {7, 2, 4099}, {7, 3, 65536}, {7, 1, 1000},    {7, 3, 1 << 18}};
  for (const bool view : {false, true}) {
    for (const std::size_t escapeAt : {std::size_t{0}, std::size_t{120}}) {
      Outcome first;
      for (const Reading& reading : readings) {
        SCOPED_TRACE(std::string(view ? "view" : "quiet") + ", escape at look " +
                     std::to_string(escapeAt) + ", block " + std::to_string(reading.blockBytes) +
                     ", threads " + std::to_string(reading.threads) + ", unit " +
                     std::to_string(reading.unitBytes));
        const Outcome outcome = scanAs(dir, reading, view, escapeAt);
        if (first.frames.empty()) {
          first = outcome;
          // The log reached the extract: the node's sessions whole, the long line, none after
          // the character 26; or Escape stopped the scan inside the long session, which the
          // extract still holds up to there.
          if (escapeAt == 0) {
            EXPECT_EQ(first.extracts, 92);  // the node's calls but those that failed
            EXPECT_NE(first.extract.find(std::string(20000, 'F')), std::string::npos);
          } else {
            EXPECT_EQ(first.linesRead,
                      static_cast<std::int64_t>(kLinesPerLook * (escapeAt - 1) + 1));
            EXPECT_NE(first.extract.find("Node 200 (1:234/5)"), std::string::npos);
          }
          EXPECT_GT(first.frames.size(), 100u);
          EXPECT_EQ(first.bells > 0, view);
          continue;
        }
        EXPECT_EQ(outcome.linesRead, first.linesRead);
        EXPECT_EQ(outcome.bytesRead, first.bytesRead);
        EXPECT_EQ(outcome.extracts, first.extracts);
        EXPECT_EQ(outcome.bells, first.bells);
        EXPECT_TRUE(outcome.extract == first.extract) << "the extract differs";
        ASSERT_EQ(outcome.frames.size(), first.frames.size());
        for (std::size_t i = 0; i < first.frames.size(); ++i) {
          ASSERT_EQ(outcome.frames[i], first.frames[i]) << "frame " << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vortelin::run
