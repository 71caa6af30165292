// The calls report as text, in four formats. Texts taken from the log (start, end, number) are
// code page 437 and come out as UTF-8 in every format; texts of the tariff file are UTF-8.
//
// CSV and JSON write a call's fields from one table of columns, in this order:
//   date,start,end,kind,connected,node,number,extracted,lines,duration_s,billed_s,cost_cents,
//   closed,node_source,log_date,destination,bands,units
// then in CSV only period_from,period_to (the report's period, which JSON states once), and with
// a second tariff its cost there (CSV second_cost_cents, JSON "costs": the cost under each
// tariff). date is YYYY-MM-DD, empty when undated or a day the calendar lacks; kind TOLL or
// FREE; connected and extracted true or false; bands the band names joined by "+" (JSON a
// list). A field without a value is empty in CSV and null in JSON.
//
// CSV (RFC 4180): one header row, then one row per call in log order, every row ended by CR LF;
// a field holding a comma, a quote, a CR or an LF is quoted, its quotes doubled. The CSV holds
// the calls only: a stopped scan is told by stoppedScanNotice, which the driver writes to
// standard error.
//
// JSON: one object,
//   "calls":     [{<the columns>}, ...]
//   "nodes":     [{"node", <totals>}, ...]     node null for the sessions without one, last
//   "months":    [{"month", <totals>}, ...]    "YYYY-MM"; month null for the undated ones, last
//   "totals":    {<totals>}
//   "extracted": {"node", <totals>, "summary_cost_cents"}, the figures of the summary block
//   "period":    {"from": "YYYY-MM-DD", "to": "YYYY-MM-DD"}, or null without a period
//   "year":      {"last", "source": "option", "file date" or "clock"}
//   "tariffs":   [{"file", "name", "currency": {"symbol", "decimals", "unit"}, "cost_cents"}]
//   "flat_rate_cents": the configuration's cost per minute, as text
//   "scan":      {"lines", "bytes", "log_size" (null for a pipe), "stopped", "numbers_cut",
//                 "one_line_sessions", "costs_too_large"}
// where <totals> are "sessions", "toll_calls", "connected_toll_calls", "toll_s", "billed_s" and
// "cost_cents". Amounts are integer hundredths of the currency.
//
// Text, for a terminal of 80 columns: a title (the logs, the period, the year and its source,
// the flat rate or the tariffs); a table per month and a table per node (ordered and cut as the
// options say, with the row of the extracted sessions), each with a total row; the list of the
// calls with its total; the charts of report_charts.h; then a line on the scan, which says when
// it was stopped, and one with the count of the dialled numbers cut, when any was.
//
// HTML: the page of report_html.h.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toll/call_report.h"
#include "toll/call_slices.h"
#include "toll/report_charts.h"

namespace vortelin::toll {

enum class ReportFormat { kCsv, kJson, kText, kHtml };

// The names of the formats, by ReportFormat.
inline constexpr std::array<std::string_view, 4> kReportFormatNames = {"csv", "json", "text",
                                                                       "html"};

// The format named "csv", "json", "text" or "html"; none for any other name.
std::optional<ReportFormat> reportFormatNamed(std::string_view name);

// The names as a refusal lists them: "csv, json, text or html".
std::string reportFormatList();

// Which calls the text report lists one by one.
enum class CallList { kToll, kAll, kNone };

// The order of the text report's table of nodes: by cost or by toll calls, highest first, or
// by address.
enum class NodeOrder { kCost, kCalls, kNode };

// What only the text and the HTML report take: the calls listed, the order of the nodes and
// how many of them are shown (the rest summed in one row), and how the charts are drawn.
struct TextOptions {
  CallList calls = CallList::kToll;
  NodeOrder sort = NodeOrder::kCost;
  std::optional<std::size_t> top;
  ChartLook look;
};

// The report in a format; every format ends with a line end.
std::string formatReport(const CallReport& report, ReportFormat format,
                         const TextOptions& options = {});

// Takes a report piece by piece, in order; together the pieces are the report.
using ReportPieces = std::function<void(std::string_view piece)>;

// The report in a format, handed to take in pieces of up to a few hundred KiB, so that the
// report of a long log goes to a file without first being held whole. The calls' rows are made
// as work says while take, on the calling thread, writes the ones made: the report is the same
// byte for byte however they are made.
void formatReport(const CallReport& report, ReportFormat format, const ReportPieces& take,
                  const TextOptions& options = {}, const RowWork& work = {});

std::string csvReport(const CallReport& report);
std::string jsonReport(const CallReport& report);
std::string textReport(const CallReport& report, const TextOptions& options = {});

// The line for standard error that tells a stopped scan, with its line end; empty when the scan
// read the whole log.
// A day as YYYY-MM-DD.
std::string dayText(std::int32_t key);

// Seconds as H:MM:SS, the hours as many digits as they need.
std::string hoursText(std::int64_t seconds);

// Cents as $D.CC, as every text of the report shows a cost.
std::string costText(std::int64_t cents);

// Hundredths as the currency writes them: the symbol, the whole amount, and as many decimals
// as the currency shows.
std::string moneyText(std::int64_t cents, const Currency& currency);

// The currency the report's costs are in: that of its first tariff, else dollars.
Currency reportCurrency(const CallReport& report);

// The facts of the report's title, each as a name and a text: the logs first, then the period,
// the year of the log's last line and how the calls are priced.
std::vector<std::pair<std::string, std::string>> titleFacts(const CallReport& report);

// A column of the list of calls that the text and the HTML report show.
struct CallListColumn {
  std::string heading;
  bool right = false;       // figures, right-aligned
  bool shrinkable = false;  // text that may be cut to fit 80 columns
};

// The columns of the list of calls: date, start, length, number, node, then under a tariff its
// destination, bands and units, else the billed time, and last the cost.
std::vector<CallListColumn> callListColumns(const CallReport& report);

// The cells of one call (by its index among the records) in the list of calls, costs in the
// currency given.
std::vector<std::string> callListCells(const CallReport& report, std::size_t index,
                                       const Currency& currency);

std::string stoppedScanNotice(const ScanFacts& scan);

}  // namespace vortelin::toll
