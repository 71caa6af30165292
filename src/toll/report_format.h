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
// columns; the charts of report_charts.h under them; then the period, if any, and a line on the
// scan, which says when it was stopped; and a line with the count of the dialled numbers cut,
// when any was.
//
// HTML: the page of report_html.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toll/call_report.h"
#include "toll/report_charts.h"

namespace vortelin::toll {

enum class ReportFormat { kCsv, kJson, kText, kHtml };

// The format named "csv", "json", "text" or "html"; none for any other name.
std::optional<ReportFormat> reportFormatNamed(std::string_view name);

// The report in a format; every format ends with a line end. The text and the HTML report draw
// their charts as the look asks.
std::string formatReport(const CallReport& report, ReportFormat format, const ChartLook& look = {});

// Takes a report piece by piece, in order; together the pieces are the report.
using ReportPieces = std::function<void(std::string_view piece)>;

// The report in a format, handed to take in pieces of about a mebibyte, so that the report of a
// long log goes to a file without first being held whole.
void formatReport(const CallReport& report, ReportFormat format, const ReportPieces& take,
                  const ChartLook& look = {});

std::string csvReport(const CallReport& report);
std::string jsonReport(const CallReport& report);
std::string textReport(const CallReport& report, const ChartLook& look = {});

// The line for standard error that tells a stopped scan, with its line end; empty when the scan
// read the whole log.
// A day as YYYY-MM-DD.
std::string dayText(std::int32_t key);

// Seconds as H:MM:SS, the hours as many digits as they need.
std::string hoursText(std::int64_t seconds);

// Cents as $D.CC, as every text of the report shows a cost.
std::string costText(std::int64_t cents);

std::string stoppedScanNotice(const ScanFacts& scan);

}  // namespace vortelin::toll
