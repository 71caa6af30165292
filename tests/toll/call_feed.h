// Feeds a tracker log lines through the session detector as the scan does: only mailer lines
// count. A session is extracted when a line holds one of the node's search keys.
#pragma once

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "extract/session_detector.h"
#include "extract/text_search.h"
#include "toll/call_report.h"

namespace vortelin::testing {

struct FeedMarkers {
  std::string begin;
  std::string connect;
  std::string end;
  std::string noConnect;
};

// The lines of a log text, without their CR LF or LF ends.
inline std::vector<std::string> logLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
  }
  return lines;
}

// The lines of a log file.
inline std::vector<std::string> logFileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return logLines(text.str());
}

// The markers of the bundled sample configuration.
inline FeedMarkers sampleMarkers() { return {"DIALING", "CONNECT", "END OF", "CARRIER"}; }

// The search keys of a node given without a point, as "1:234/5".
inline std::array<std::string, 4> searchKeys(const std::string& node) {
  return {"(" + node + ".0)", "(" + node + ")", "CALLED " + node + ".0", "CALLED " + node};
}

// Follows the lines through the session detector's steps and hands them to a tracker; the
// last session is flushed as the wrap-up does. Returns the tracker's log.
inline toll::CallLog trackLines(const std::vector<std::string>& lines, const FeedMarkers& markers,
                                const std::string& node) {
  using extract::containsFolded;
  const extract::LineNeedles needles =
      extract::lineNeedles({markers.begin, markers.connect, markers.end, markers.noConnect});
  toll::CallTracker tracker(markers.begin);
  extract::DetectorState detector;
  const std::array<std::string, 4> keys = searchKeys(node);
  bool extracted = false;
  for (const std::string& line : lines) {
    if (!containsFolded(line, needles.tag)) {
      continue;
    }
    const extract::LineMarks marks = extract::marksInLine(line, needles);
    const extract::DetectStep step = extract::detectMarks(detector, marks);
    if (step.flushed) {
      tracker.finish(extracted);
    }
    if (step.emptied) {
      extracted = false;
    }
    tracker.follow(line, {step.emptied, step.stored, step.begin, step.connect && !step.begin,
                          marks.end, marks.noConnect});
    if (step.stored) {
      for (const std::string& key : keys) {
        extracted = extracted || containsFolded(line, key);
      }
    }
  }
  tracker.finish(extracted);
  return tracker.takeLog();
}

// The report of log lines as a run with the bundled sample's configuration makes it: its
// markers, node 1:234/5, 27 cents a minute; the last call is in 2024.
inline toll::CallReport sampleConfigurationReport(const std::vector<std::string>& lines,
                                                  std::optional<toll::Period> period = {},
                                                  const toll::ScanFacts& scan = {}) {
  toll::ReportRequest request;
  request.lastYear = 2024;
  request.period = period;
  request.costText = "27";
  request.scan = scan;
  return toll::buildCallReport(trackLines(lines, sampleMarkers(), "1:234/5"), request);
}

}  // namespace vortelin::testing
