// The calls report as text, in three formats. Texts taken from the log (start, end, number) are
// code page 437 and come out as UTF-8 in every format; everything else is ASCII.
//
// CSV (RFC 4180): one header row, then one row per call in log order, every row ended by CR LF;
// a field holding a comma, a quote, a CR or an LF is quoted, its quotes doubled. The columns:
//   date,start,end,kind,connected,node,number,extracted,lines,duration_s,billed_s,cost_cents
// with date YYYY-MM-DD (empty when undated), kind TOLL or FREE, connected and extracted "true"
// or "false", node and number empty when there is none. The CSV holds the calls only: it has no
// place for the totals or the scan, so a stopped scan is told by stoppedScanNotice, which the
// driver writes to standard error.
//
// JSON: one object,
//   "calls":  [{"date", "start", "end", "kind", "connected", "node", "number", "extracted",
//               "lines", "duration_s", "billed_s", "cost_cents"}, ...]   (the CSV's columns;
//             date, node and number null when there is none)
//   "nodes":  [{"node", <totals>}, ...]     node null for the sessions without one, last
//   "months": [{"month", <totals>}, ...]    "YYYY-MM"; month null for the undated ones, last
//   "totals": {<totals>}
//   "period": {"from": "YYYY-MM-DD", "to": "YYYY-MM-DD"}, or null without a period
//   "scan":   {"lines", "bytes", "log_size" (null for a pipe), "stopped", "numbers_cut"}
// where <totals> are "sessions", "toll_calls", "connected_toll_calls", "toll_s", "billed_s" and
// "cost_cents".
//
// Text: a table per month and a table per node, each with a total row, for a terminal of 80
// columns; then the period, if any, and a line on the scan, which says when it was stopped; and
// a line with the count of the dialled numbers cut, when any was.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toll/call_report.h"

namespace vortelin::toll {

enum class ReportFormat { kCsv, kJson, kText };

// The names of the formats, by ReportFormat.
inline constexpr std::array<std::string_view, 3> kReportFormatNames = {"csv", "json", "text"};

// The format named "csv", "json" or "text"; none for any other name.
std::optional<ReportFormat> reportFormatNamed(std::string_view name);

// The names as a refusal lists them: "csv, json or text".
std::string reportFormatList();

// Which calls the text report lists one by one.
enum class CallList { kToll, kAll, kNone };

// The order of the text report's table of nodes: by cost or by toll calls, highest first, or
// by address.
enum class NodeOrder { kCost, kCalls, kNode };

// What only the text report takes: the calls listed, the order of the nodes, and how many of
// them are shown (the rest summed in one row).
struct TextOptions {
  CallList calls = CallList::kToll;
  NodeOrder sort = NodeOrder::kCost;
  std::optional<std::size_t> top;
};

// The report in a format; every format ends with a line end.
std::string formatReport(const CallReport& report, ReportFormat format,
                         const TextOptions& options = {});

// Takes a report piece by piece, in order; together the pieces are the report.
using ReportPieces = std::function<void(std::string_view piece)>;

// The report in a format, handed to take in pieces of about a mebibyte, so that the report of a
// long log goes to a file without first being held whole.
void formatReport(const CallReport& report, ReportFormat format, const ReportPieces& take,
                  const TextOptions& options = {});

std::string csvReport(const CallReport& report);
std::string jsonReport(const CallReport& report);
std::string textReport(const CallReport& report, const TextOptions& options = {});

// The line for standard error that tells a stopped scan, with its line end; empty when the scan
// read the whole log.
std::string stoppedScanNotice(const ScanFacts& scan);

}  // namespace vortelin::toll
