// The calls report as one self-contained HTML page: the title block, the totals, the charts as
// inline SVG (cost per month, cost by weekday and hour, the costliest nodes), the tables per
// month and per node, and the itemized bill of the toll calls. Everything the page needs is in
// it: its style sheet is inline, it has no script, and its content security policy lets it load
// nothing, so that opening it sends no request anywhere. It reads on a phone (the tables scroll
// sideways, the charts scale), prints on A4, follows a dark colour scheme, and tells its figures
// apart by lightness, never by hue alone, so that a grey-scale print keeps them.
//
// Every text from the log (times, dialled numbers) is code page 437, shown as its UTF-8 glyphs
// and escaped, as is every text from the tariff: no log line can add markup to the page.
//
// The itemized bill lists at most kHtmlBillRows calls; a longer bill ends with a line that says
// how many calls were left out and that the CSV report has them all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "toll/call_report.h"
#include "toll/report_charts.h"
#include "toll/report_format.h"

namespace vortelin::toll {

inline constexpr std::size_t kHtmlBillRows = 10000;

// The page, with its charts as the options' look asks (none with charts off), and its bill of
// the toll calls, or of every call with CallList::kAll.
// The passes over every call go as work says.
std::string htmlReport(const CallReport& report, const TextOptions& options,
                       const RowWork& work = {});
// The same page handed to take in pieces, in order, so that it is never held whole.
void htmlReport(const CallReport& report, const TextOptions& options, const ReportPieces& take,
                const RowWork& work = {});

// Appends UTF-8 text to a page, with &, <, >, " and ' as character references.
void appendHtmlEscaped(std::string& out, std::string_view text);

}  // namespace vortelin::toll
