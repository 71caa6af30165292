// The calls report of log lines as the program makes it: the lines go through the real scan
// (the detector, the session filter and the call tracker), with the bundled sample
// configuration's markers, node 1:234/5 and 27 cents a minute.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "extract/run_fixture.h"
#include "toll/call_report.h"

namespace vortelin::testing {

// The lines of a log file, without their CR LF or LF ends.
inline std::vector<std::string> logFileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// The calls the scan follows in the lines for a node given without a point, the last session
// flushed as the wrap-up does.
inline toll::CallLog scannedCalls(const std::vector<std::string>& lines,
                                  const std::string& node = "1:234/5") {
  TestRun t;
  t.run.markers = {"DIALING", "CONNECT", "END OF", "CARRIER"};
  t.run.settings.nodeAddress = node + ".0";
  t.run.settings.nodeShort = node;
  prepareScan(t, true);
  scanLines(t, lines);
  flushPending(t);
  return t.run.scan.tracker->takeLog();
}

// The report of the lines as a run with the sample configuration makes it; the last call is in
// 2024.
inline toll::CallReport sampleConfigurationReport(const std::vector<std::string>& lines,
                                                  std::optional<toll::Period> period = {},
                                                  const toll::ScanFacts& scan = {}) {
  toll::ReportRequest request;
  request.lastYear = 2024;
  request.period = period;
  request.costText = "27";
  request.scan = scan;
  return toll::buildCallReport(scannedCalls(lines), request);
}

}  // namespace vortelin::testing
