// Fuzzes the scan in-process: the first byte chooses the view mode and the second the look at
// the keys at which Escape is pressed (0: never); the rest is a mailer log in memory. The run
// driver's scan reads it, the extract file's blocks are collected in memory under a fixed clock
// (each block written as it comes), and the wrap-up flushes the last session and sums up the toll
// calls. Then the counters must agree with the log and the blocks, and every block must be well
// formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "extract/log_stamp.h"
#include "extract/text_search.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "screen/status_screen.h"
#include "support/fake_files.h"
#include "text/clock.h"
#include "text/line_reader.h"

namespace {

using vortelin::run::RunState;
namespace extract = vortelin::extract;

// Stops the fuzzer when a condition the scan guarantees does not hold.
void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// Cuts a block into its CR LF ended lines; a block that does not end with CR LF fails.
std::vector<std::string_view> blockLines(std::string_view block) {
  std::vector<std::string_view> lines;
  while (!block.empty()) {
    std::size_t end = block.find("\r\n");
    require(end != std::string_view::npos);
    lines.push_back(block.substr(0, end));
    block.remove_prefix(end + 2);
  }
  return lines;
}

// True when a line holds a byte that would cut or end it in the extract file.
bool holdsLineBreak(std::string_view line) {
  return line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A run as the driver has it when the scan starts, with a fixed clock and the extract file kept in
// memory, its writes taken one block each.
void setUpRun(RunState& run, vortelin::testing::FakeFiles& files, bool viewOn) {
  run.settings.logPath = "BINKLEY.LOG";
  run.settings.extractPath = "VORTELIN.OUT";
  run.settings.viewMode = viewOn ? "ON" : "OFF";
  run.settings.nodeAddress = "1:234/5.0";
  run.settings.nodeShort = "1:234/5";
  run.settings.costText = "27";
  run.markers = {"DIALING", "CONNECT", "END OF", "CARRIER"};
  files.keepInMemory(run.settings.extractPath);
  const vortelin::run::RunSettings& s = run.settings;
  vortelin::screen::drawStatusScreen(
      run.display, {s.logPath, s.extractPath, s.configPath, s.nodeAddress, s.viewMode});
  vortelin::run::openExtract(run.extract, run.files, s.extractPath, false);
  run.extract.batchBytes = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const bool viewOn = (data[0] & 1) != 0;
  const std::int64_t escapeLine = data[1];
  std::string_view log(reinterpret_cast<const char*>(data + 2), size - 2);

  vortelin::testing::FakeFiles files;
  RunState run(files);
  std::vector<std::string> kinds;  // of the extracted sessions
  setUpRun(run, files, viewOn);
  vortelin::run::Scan& scan = run.scan;
  scan.sessionFinished = [&kinds](const extract::SessionVerdict& verdict) {
    if (verdict.extracted) {
      kinds.emplace_back(verdict.kind());
    }
  };
  std::int64_t keysPolled = 0;
  vortelin::run::ScanPorts ports;
  ports.clock = vortelin::text::fixedClock({1991, 3, 5, 15, 30, 0, 0});
  ports.pollKey = [&keysPolled, escapeLine] {
    ++keysPolled;
    return keysPolled == escapeLine ? std::string("\x1b") : std::string();
  };
  scan.counters.logSize = static_cast<std::int64_t>(log.size());
  const vortelin::run::RunSettings& settings = run.settings;
  vortelin::run::prepareScan(scan, run.markers, settings.nodeAddress, settings.nodeShort,
                             ports.clock, false);
  vortelin::run::writeHeaderBlock(run.extract, scan.stamper, settings.nodeAddress,
                                  settings.logPath);

  // The log's lines as the scan will see them, and which of them are mailer lines.
  std::vector<std::string> mailerLines;
  std::int64_t totalLines = 0;
  {
    const extract::FoldedNeedle tag = extract::foldedNeedle("BINK");
    vortelin::text::LineReader reader = vortelin::text::lineReaderForMemory(log);
    vortelin::text::ReadLine line;
    while (vortelin::text::readLine(reader, line)) {
      ++totalLines;
      require(!holdsLineBreak(line.text));
      if (extract::containsFolded(line.text, tag)) {
        mailerLines.emplace_back(line.text);
      }
    }
  }
  // The driver's own scan over the log in memory.
  vortelin::text::LineReader reader = vortelin::text::lineReaderForMemory(log);
  vortelin::run::scanLines(scan, reader, run.extract, run.display, ports);
  // The scan looks at the keys after its first line and then after every kLinesPerLook-th.
  const std::int64_t escapeAfter =
      escapeLine > 0 ? (escapeLine - 1) * vortelin::run::kLinesPerLook + 1 : 0;
  const bool stoppedByEscape = escapeAfter > 0 && escapeAfter < totalLines;
  const std::int64_t linesRead = stoppedByEscape ? escapeAfter : totalLines;
  vortelin::run::flushPendingSession(scan, run.extract, run.display);
  vortelin::run::writeSummary(run.extract, scan, settings.costText);

  // The counters against the log: every byte up to the end mark is taken unless Escape stopped
  // the scan early.
  const auto& counters = scan.counters;
  const auto& totals = scan.totals;
  require(counters.linesRead == linesRead);
  std::size_t endMark = log.find('\x1a');
  std::size_t readable = endMark == std::string_view::npos ? log.size() : endMark;
  if (stoppedByEscape) {
    require(counters.bytesRead <= static_cast<std::int64_t>(readable));
  } else {
    require(counters.bytesRead >= static_cast<std::int64_t>(readable) &&
            counters.bytesRead <= static_cast<std::int64_t>(log.size()));
  }

  // The blocks: the header, one block per extracted session, the summary.
  const std::vector<std::string>& blocks = files.writesTo(run.settings.extractPath);
  require(blocks.size() == static_cast<std::size_t>(totals.sessionsExtracted) + 2);
  require(kinds.size() == static_cast<std::size_t>(totals.sessionsExtracted));
  std::vector<std::string_view> header = blockLines(blocks.front());
  require(header.size() == 4 && header[3] == " ");
  for (int i = 0; i < 3; ++i) {
    require(header[i].starts_with(extract::makeLogStamp(scan.stamper, ':')));
  }
  const std::string sessionStamp(extract::makeLogStamp(scan.stamper, '!'));
  std::int64_t tollBlocks = 0;
  std::size_t nextMailerLine = 0;  // session lines come from the mailer lines in order
  for (std::size_t b = 1; b + 1 < blocks.size(); ++b) {
    std::vector<std::string_view> lines = blockLines(blocks[b]);
    require(lines.size() >= 4 && lines[1].empty() && lines.back().empty());
    bool toll = lines[0] == sessionStamp + "Xtracting Outgoing (TOLL) Call";
    require(toll || lines[0] == sessionStamp + "Xtracting Incoming Call");
    tollBlocks += toll ? 1 : 0;
    require(kinds[b - 1] == (toll ? "TOLL" : "FREE"));
    // The session's lines are consecutive mailer lines of the log, after the last session's.
    std::size_t count = lines.size() - 3;
    for (std::size_t i = 0; i < count; ++i) {
      require(!holdsLineBreak(lines[2 + i]));
    }
    std::size_t first = nextMailerLine;
    auto matchesAt = [&](std::size_t start) {
      for (std::size_t i = 0; i < count; ++i) {
        if (lines[2 + i] != mailerLines[start + i]) {
          return false;
        }
      }
      return true;
    };
    while (first + count <= mailerLines.size() && !matchesAt(first)) {
      ++first;
    }
    require(first + count <= mailerLines.size());
    nextMailerLine = first + count;
  }
  require(tollBlocks == totals.tollCalls);
  std::vector<std::string_view> summary = blockLines(blocks.back());
  require(summary.size() == 6 && summary[5] == " ");
  for (int i = 0; i < 5; ++i) {
    require(summary[i].starts_with(extract::makeLogStamp(scan.stamper, '+')));
  }
  return 0;
}
