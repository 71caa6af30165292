// A run set up for the extraction and toll tests: fixed settings, a clock the test sets, and an
// extract file in memory that can be told to fail like a full disk. The lines go through the
// driver's own scan loop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/run_driver.h"
#include "run/run_state.h"
#include "support/fake_files.h"
#include "text/clock.h"
#include "text/line_reader.h"

namespace vortelin::testing {

// What the driver was told of one finished session.
struct SessionRecord {
  std::string startTime;
  std::string endTime;
  std::string kind;
  bool extracted = false;
  std::int64_t lineCount = 0;
};

struct TestRun {
  FakeFiles files;  // the extract file in memory
  run::RunState run{files};
  text::ClockReading now;               // what the run's clock reads
  run::ScanPorts ports;                 // the clock, and nothing else from outside
  std::vector<SessionRecord> sessions;  // every session finished, extracted or not

  TestRun();
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;

  // Every block written so far, in order: one write each.
  std::vector<std::string> blocks() const { return files.writesTo(run.settings.extractPath); }
  // The extract file's content: all blocks joined.
  std::string file() const { return files.content(run.settings.extractPath); }
  // The disk is full after that many writes of blocks.
  void fullDiskAfter(int writes) { files.failWritesAfter(run.settings.extractPath, writes); }

  // The extracted sessions, in extraction order.
  std::vector<SessionRecord> extracted() const;
};

// A clock reading on 5 March 1991.
inline text::ClockReading march5(int hour, int minute, int second, int hundredths = 0);

// Feeds log lines through the driver's scan loop.
inline void scanLines(TestRun& t, const std::vector<std::string>& lines);

// Makes the scan ready again, for changed markers or settings; with report, its tracker
// follows the sessions for the calls report.
inline void prepareScan(TestRun& t, bool report = false);

// Finishes the session in the buffer, as the detector's flush does.
inline void flushSession(TestRun& t);

// The scan's wrap-up for the session buffer: flushes what it still holds.
inline void flushPending(TestRun& t);

// The header block and the summary block, as the driver writes them.
inline void writeHeaderBlock(TestRun& t);
inline void writeSummary(TestRun& t);

// One row of the view window as shown: its text without trailing blanks and its colour.
struct ViewRow {
  std::string text;
  int colour = 0;
  bool operator==(const ViewRow&) const = default;
};

// The rows of the view window (rows 12 to 23) that hold a line, top to bottom, as the next frame
// shows them (with the lines and the panel values still held back written).
inline std::vector<ViewRow> viewRows(TestRun& t);

// Lines joined with CR LF ends.
inline std::string crlf(const std::vector<std::string>& lines);

// Definitions.

inline TestRun::TestRun() {
  run.settings.logPath = "BINKLEY.LOG";
  run.settings.extractPath = "VORTELIN.OUT";
  run.settings.viewMode = "ON";
  run.settings.nodeAddress = "1:234/5.0";
  run.settings.nodeShort = "1:234/5";
  run.settings.costText = "0";
  run.markers = {"DIALING", "CONNECT", "END OF SESSION", "NO CARRIER"};
  now = march5(15, 30, 0);
  ports.clock = [this] { return now; };
  files.keepInMemory(run.settings.extractPath);
  // View mode, so that a test sees the lines the scan shows.
  screen::drawStatusScreen(run.display, {run.settings.logPath, run.settings.extractPath,
                                         run.settings.configPath, run.settings.nodeAddress, "ON"});
  run.scan.sessionFinished = [this](const extract::SessionVerdict& verdict) {
    sessions.push_back({std::string(verdict.startTime), std::string(verdict.endTime),
                        std::string(verdict.kind()), verdict.extracted, verdict.lineCount});
  };
  run::openExtract(run.extract, run.files, run.settings.extractPath, false);
  // Each block is written as it comes, so that a test sees the blocks one by one.
  run.extract.batchBytes = 0;
  prepareScan(*this);
}

inline std::vector<SessionRecord> TestRun::extracted() const {
  std::vector<SessionRecord> rows;
  for (const SessionRecord& session : sessions) {
    if (session.extracted) {
      rows.push_back(session);
    }
  }
  return rows;
}

inline text::ClockReading march5(int hour, int minute, int second, int hundredths) {
  return text::ClockReading{1991, 3, 5, hour, minute, second, hundredths};
}

inline void scanLines(TestRun& t, const std::vector<std::string>& lines) {
  const std::string log = crlf(lines);
  text::LineReader reader = text::lineReaderForMemory(log);
  run::scanLines(t.run.scan, reader, t.run.extract, t.run.display, t.ports);
}

inline void prepareScan(TestRun& t, bool report) {
  const run::RunSettings& settings = t.run.settings;
  run::prepareScan(t.run.scan, t.run.markers, settings.nodeAddress, settings.nodeShort,
                   t.ports.clock, report);
}

inline void flushSession(TestRun& t) {
  run::flushSession(t.run.scan, t.run.extract, t.run.display);
}

inline void flushPending(TestRun& t) {
  run::flushPendingSession(t.run.scan, t.run.extract, t.run.display);
}

inline void writeHeaderBlock(TestRun& t) {
  run::writeHeaderBlock(t.run.extract, t.run.scan.stamper, t.run.settings.nodeAddress,
                        t.run.settings.logPath);
}

inline void writeSummary(TestRun& t) {
  run::writeSummary(t.run.extract, t.run.scan, t.run.settings.costText);
}

inline std::vector<ViewRow> viewRows(TestRun& t) {
  const screen::Console& console = t.run.display.console();
  std::vector<ViewRow> rows;
  for (int row = 12; row <= 23; ++row) {
    std::string text;
    bool written = false;
    for (int column = 1; column <= screen::kColumns; ++column) {
      const screen::Cell& cell = console.cell(row, column);
      written = written || cell.written;
      text += static_cast<char>(cell.ch);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    if (written && !text.empty()) {
      rows.push_back({text, console.cell(row, 1).foreground});
    }
  }
  return rows;
}

inline std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out += line;
    out += "\r\n";
  }
  return out;
}

}  // namespace vortelin::testing
