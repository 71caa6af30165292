// A run set up for the extraction and toll tests: fixed settings, a clock the test sets, and an
// appender that collects the blocks in memory and can be told to fail like a full disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "extract/extract_file.h"
#include "extract/session_detector.h"
#include "extract/session_filter.h"
#include "extract/text_search.h"
#include "run/run_state.h"
#include "screen/status_screen.h"
#include "text/clock.h"
#include "text/failure.h"

namespace vortelin::testing {

struct TestRun {
  run::RunState run;
  text::ClockReading now;           // what the run's clock reads
  std::vector<std::string> blocks;  // every block appended, in order
  std::string file;                 // the extract file's content: all blocks joined
  int appendsBeforeFullDisk = -1;   // -1: the disk never fills

  TestRun();
  TestRun(const TestRun&) = delete;
  TestRun& operator=(const TestRun&) = delete;
};

// A clock reading on 5 March 1991.
inline text::ClockReading march5(int hour, int minute, int second, int hundredths = 0);

// Feeds log lines as the scan does: mailer lines go to the detector, and lines read outside a
// session are shown and counted on the panel.
inline void scanLines(TestRun& t, const std::vector<std::string>& lines);

// The scan's wrap-up for the session buffer: flushes what it still holds.
inline void flushPending(TestRun& t);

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
  run.openTarget = run.settings.extractPath;
  now = march5(15, 30, 0);
  run.clock = [this] { return now; };
  run.appendBlock = [this](const std::string&, std::string_view block) {
    if (appendsBeforeFullDisk == 0) {
      throw text::Failure(text::kDiskFull);
    }
    if (appendsBeforeFullDisk > 0) {
      --appendsBeforeFullDisk;
    }
    blocks.emplace_back(block);
    file += block;
  };
  run.console.keySource = [] { return std::string(); };
  run.console.bellSink = [] {};
  extract::buildSearchKeys(run);
}

inline text::ClockReading march5(int hour, int minute, int second, int hundredths) {
  return text::ClockReading{1991, 3, 5, hour, minute, second, hundredths};
}

inline void scanLines(TestRun& t, const std::vector<std::string>& lines) {
  const extract::LineNeedles needles = extract::lineNeedles(t.run);
  for (const std::string& line : lines) {
    ++t.run.counters.linesRead;
    if (extract::containsFolded(line, needles.tag)) {
      extract::detectLine(t.run, line, needles);
    }
    if (!t.run.detector.inSession) {
      screen::showViewLine(t.run, line, run::kNormalColour);
      screen::updateProgress(t.run);
    }
  }
}

inline void flushPending(TestRun& t) {
  if (t.run.buffer.nextSlot > 1) {
    extract::flushSession(t.run);
  }
}

inline std::vector<ViewRow> viewRows(TestRun& t) {
  screen::drawPendingProgress(t.run);
  std::vector<ViewRow> rows;
  for (int row = 12; row <= 23; ++row) {
    std::string text;
    bool written = false;
    for (int column = 1; column <= screen::kColumns; ++column) {
      const screen::Cell& cell = t.run.console.cell(row, column);
      written = written || cell.written;
      text += static_cast<char>(cell.ch);
    }
    text.erase(text.find_last_not_of(' ') + 1);
    if (written && !text.empty()) {
      rows.push_back({text, t.run.console.cell(row, 1).foreground});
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
