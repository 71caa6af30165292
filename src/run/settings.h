// The settings of one run. The command line reads them with every field it was not given left
// empty; resolveSettings fills those from the configuration file and the defaults, and from
// then on nothing changes them.
#pragma once

#include <string>
#include <vector>

#include "extract/session_markers.h"

namespace vortelin::run {

// Every field but the flags is a text, as the screens and the extract file show it. The
// comments give the resolved form.
struct RunSettings {
  std::string logPath;      // the mailer log, as written; "-" is standard input
  std::string extractPath;  // the extract file, as written
  std::string configPath = "VORTELIN.CFG";
  std::string viewMode;     // "ON" or "OFF" once resolved
  std::string nodeAddress;  // zone:net/node.point
  std::string nodeShort;    // zone:net/node
  std::string costText;     // cost per minute in cents, as number text
  std::string appendFlag;   // "YES" when the extract file is appended to
  bool quiet = false;       // -q, --quiet: nothing on standard output after a completed run
  bool progress = false;    // --progress: the one-line progress on standard error

  // The report and tariff options, their form checked by the command line; neither the
  // configuration file nor a default sets them.
  std::string reportFormat;      // --report: "csv", "json", "text" or "html"; empty for no report
  std::string reportPath;        // --report-file: where the report goes instead of standard output
  std::string reportYear;        // --year: YYYY, the year of the log's last line
  std::string fromDate;          // --from: YYYY-MM-DD, the first day reported
  std::string toDate;            // --to: YYYY-MM-DD, the last day reported
  std::string reportMonth;       // --month: YYYY-MM, "last" or "this", the one month reported
  std::string tariffPath;        // --tariff: the tariff file
  std::string secondTariffPath;  // a second --tariff: the tariff the first is compared with
  std::string callList;          // --calls: "toll", "all" or "none"; empty for "toll"
  std::string nodeOrder;         // --sort: "cost", "calls" or "node"; empty for "cost"
  std::string topCount;          // --top: digits, the nodes the text report shows
  bool chartsOff = false;        // --charts=none: the text and HTML reports without their charts
  bool asciiCharts = false;      // --ascii: the text charts drawn with '#' only

  // The logs, the command line's only: every -s/--log in order, then the paths of --logs-from.
  // Empty: the one log of logPath.
  std::vector<std::string> logPaths;
  std::string logsFromPath;  // --logs-from: a file of log paths, one a line
  bool keepOrder = false;    // --keep-order: the logs in the order given, not by their times
  std::string statePath;     // --state: where each log's resume offset is remembered
  bool follow = false;       // -f, --follow: the last log followed as the mailer writes it
  // --jobs: 1 to 99, the threads of the scan, those beyond the first reading a regular-file log
  // ahead; empty for VORTELIN_JOBS or the default (see text::defaultJobs).
  std::string jobs;
};

// The four marker texts, upper case, all required.
using SessionMarkers = extract::SessionMarkers;

}  // namespace vortelin::run
