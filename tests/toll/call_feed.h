// Feeds a tracker log lines as the scan and the session detector do: only mailer lines count; a
// begin line starts or restarts a session, a connect line starts one or restarts one that a
// connect line started, an end or no-connect line is the last line, and the next mailer line
// flushes the session. A session is extracted when a line holds one of the node's search keys.
#pragma once

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// Follows the lines through the detector's steps and hands the sessions to a tracker; the last
// session is flushed as the wrap-up does. Returns the tracker's log.
inline toll::CallLog trackLines(const std::vector<std::string>& lines, const FeedMarkers& markers,
                                const std::string& node) {
  using extract::containsFolded;
  toll::CallTracker tracker(markers.begin, markers.connect, markers.end, markers.noConnect);
  const std::array<std::string, 4> keys = searchKeys(node);
  bool inSession = false;
  bool endSeen = false;
  bool beginSeen = false;
  bool extracted = false;
  bool stored = false;
  auto empty = [&] {
    tracker.startSession();
    extracted = false;
    stored = false;
  };
  auto flush = [&] {
    tracker.finish(stored && extracted);
    extracted = false;
    stored = false;
  };
  for (const std::string& line : lines) {
    if (!containsFolded(line, "BINK")) {
      continue;
    }
    if (endSeen) {
      endSeen = false;
      inSession = false;
      flush();
    }
    const bool begin = containsFolded(line, markers.begin);
    const bool connect = !begin && containsFolded(line, markers.connect);
    if (!inSession) {
      empty();
      beginSeen = false;
    } else if (begin || (connect && !beginSeen)) {
      empty();
    }
    if (begin) {
      inSession = true;
      beginSeen = true;
    }
    inSession = inSession || connect;
    if (containsFolded(line, markers.end) || containsFolded(line, markers.noConnect)) {
      endSeen = true;
    }
    if (inSession) {
      tracker.addLine(line);
      stored = true;
      for (const std::string& key : keys) {
        extracted = extracted || containsFolded(line, key);
      }
    }
  }
  flush();
  return tracker.takeLog();
}

// The report of log lines as a run with the bundled sample's configuration makes it: its
// markers, node 1:234/5, 27 cents a minute; the last call is in 2024.
inline toll::CallReport sampleConfigurationReport(const std::vector<std::string>& lines,
                                                  std::optional<toll::Period> period = {},
                                                  const toll::ScanFacts& scan = {}) {
  return toll::buildCallReport(trackLines(lines, sampleMarkers(), "1:234/5"),
                               {2024, period, toll::flatRatePricer(27), scan});
}

}  // namespace vortelin::testing
