// Pictures of the calls report: where the money goes by month, by hour of day and by node. The
// figures are taken from a made report; the text charts are drawn for a terminal of 80 columns
// (no line is longer than kChartColumns), the HTML report draws the same figures as SVG.
//
// Bars are drawn in eighths of a character cell with the block characters of UTF-8, or whole
// cells of '#' where the terminal may not show them (a locale other than UTF-8, or --ascii).
// A figure above zero always shows at least the smallest mark, so that a call that cost little
// is still seen beside one that cost much; each bar has its figure written beside it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toll/call_report.h"
#include "toll/call_slices.h"
#include "toll/tariff.h"

namespace vortelin::toll {

// The widest line of a text chart.
inline constexpr std::size_t kChartColumns = 79;

enum class BarGlyphs { kBlocks, kAscii };

// The band of each hour of each day of the week under a tariff: the band that holds most of the
// hour's minutes, the earlier band on a tie. Days are Monday (0) to Sunday (6).
struct HourBands {
  std::vector<std::string> names;  // by band index, as the tariff names them
  std::array<std::array<std::uint8_t, 24>, 7> band{};
};
HourBands hourBandsOf(const Tariff& tariff);

// How the reports draw their charts: whether at all (--charts=none leaves them out), with which
// glyphs in text, and the tariff's bands for the hours, when a tariff prices the report.
struct ChartLook {
  bool charts = true;
  BarGlyphs glyphs = BarGlyphs::kBlocks;
  std::optional<HourBands> bands;
};

// The toll calls of a report by the hour in which they began: the count and the cost of each
// hour, and the cost of each hour of each weekday (dated calls only). A call whose start has no
// readable hour counts in untimed.
struct HourFigures {
  std::array<std::int64_t, 24> calls{};
  std::array<std::int64_t, 24> cents{};
  std::array<std::array<std::int64_t, 24>, 7> weekCents{};  // Monday first
  std::int64_t untimed = 0;
  Currency currency;  // the report's
};
HourFigures hourFigures(const CallReport& report, const RowWork& work = {});

// The day of the week of a dated call, Monday 0 to Sunday 6; none for an undated call or a day
// the calendar does not have.
std::optional<int> weekdayOf(const CallRecord& call);

// The hour of day of a call's start time ("HH:MM:SS"), none when it has no readable hour.
std::optional<int> startHour(const CallRecord& call);

// The groups with a cost above zero, the most costly first (ties in the order given), at most
// count of them.
std::vector<GroupTotals> mostCostly(const std::vector<GroupTotals>& groups, std::size_t count);

// One horizontal bar of value against the largest value, cells wide at most.
std::string horizontalBar(std::int64_t value, std::int64_t largest, std::size_t cells,
                          BarGlyphs glyphs);

// Takes a chart's text piece by piece, in order.
using ChartPieces = std::function<void(std::string_view piece)>;

// "Cost per month": a bar per month of the report with its cost beside it.
std::string monthCostChart(const CallReport& report, BarGlyphs glyphs);
// The same chart handed to take a line at a time: a decade's log has thousands of months.
void monthCostChart(const CallReport& report, BarGlyphs glyphs, const ChartPieces& take);

// "Calls and cost by hour of day": the toll calls and their cost as 24 columns each over one
// hour axis, and under it, with a tariff's bands, the band of every hour by the days that share
// them.
std::string hourChart(const HourFigures& figures, const HourBands* bands, BarGlyphs glyphs);

// "Top nodes by cost": the ten most costly nodes of the report as bars with their cost.
std::string topNodesChart(const CallReport& report, BarGlyphs glyphs);

// The three charts, one after the other, each followed by an empty line.
std::string textCharts(const CallReport& report, const HourBands* bands, BarGlyphs glyphs,
                       const RowWork& work = {});
// The same charts handed to take in pieces, in order.
void textCharts(const CallReport& report, const HourBands* bands, BarGlyphs glyphs,
                const ChartPieces& take, const RowWork& work = {});

// Whether a locale's character set is UTF-8, by the variables that choose it: LC_ALL, else
// LC_CTYPE, else LANG, the first that is set and not empty. None set is the "C" locale.
bool localeIsUtf8(std::string_view lcAll, std::string_view lcCtype, std::string_view lang);

}  // namespace vortelin::toll
