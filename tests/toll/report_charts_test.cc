/*
 * Checks the text charts of a call report: single bars, cost per month, the costliest nodes, calls
 * and cost by hour, and the band rows under the hour axis. madeReport turns a few made-up calls
 * into a CallReport whose pricer returns the cost written in the case, so bar lengths can be
 * worked out by hand. A chart comes back as one string, which linesOf splits; columns then
 * measures a line and columnHeights reads the hour bars back as numbers. The hour chart needs
 * hourFigures first, and its bands come from hourBandsOf or are filled in by hand.
 */
#include "toll/report_charts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "toll/tariff_file.h"

namespace vortelin::toll {
namespace {

// One call of a made-up report: its day, start, cost and node ("" for none).
struct MadeCall {
  // The defaults let a case name just day, month, start and cost; it is then a toll call of no
  // node.
  MadeCall(int dayOf, int monthOf, std::string startOf, std::int64_t centsOf,
           std::string nodeOf = "", bool tollCall = true)
      : day(dayOf),
        month(monthOf),
        start(std::move(startOf)),
        cents(centsOf),
        node(std::move(nodeOf)),
        toll(tollCall) {}
  int day;
  int month;
  std::string start;
  std::int64_t cents;
  std::string node;
  bool toll;
};

// A report of the calls, all in one year; a call's cost is what MadeCall says.
CallReport madeReport(const std::vector<MadeCall>& calls, int year = 1991) {
  CallLog log;
  for (const MadeCall& made : calls) {
    CallRecord call;
    call.day = static_cast<std::uint8_t>(made.day);
    call.month = static_cast<std::uint8_t>(made.month);
    // At most eight characters are copied, the length of HH:MM:SS. A shorter start keeps its own
    // size, so unreadable times can be made too.
    call.startSize = static_cast<std::uint8_t>(std::min<std::size_t>(made.start.size(), 8));
    std::copy_n(made.start.begin(), call.startSize, call.start.begin());
    call.toll = made.toll;
    call.billedS = static_cast<std::int32_t>(made.cents);  // carried to the pricer below
    // With no node text hasNode keeps its default, and the cost is booked to no node. An address
    // without a point, such as 1:2/3, ends the scan after three numbers and leaves point as
    // CallRecord sets it.
    if (!made.node.empty()) {
      call.hasNode = true;
      std::sscanf(made.node.c_str(), "%u:%u/%u.%u", &call.node.zone, &call.node.net,
                  &call.node.node, &call.node.point);
    }
    log.records.push_back(call);
  }
  ReportRequest request;
  // A made call has no year of its own; it is dated from this one, so month 2 becomes 1991-02. Day
  // 0 of month 0 stays undated.
  request.lastYear = year;
  request.pricer = [](const CallRecord& call, std::string_view) -> std::int64_t {
    return call.billedS;
  };
  return buildCallReport(std::move(log), request);
}

// getline drops the newline and yields nothing after the last one, so a chart ending in a newline
// gives no empty last line and the line counts below are exact.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The columns a line takes on a terminal (UTF-8 continuation bytes take none).
std::size_t columns(const std::string& line) {
  std::size_t count = 0;
  for (const char c : line) {
    // A continuation byte has the form 10xxxxxx, which the mask turns into 0x80. The block █ is
    // three bytes, one leading and two continuing, and so counts as one column.
    count += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
  }
  return count;
}

TEST(ReportCharts, HorizontalBarsInEighthsOrHashes) {
  struct Case {
    std::int64_t value;
    std::int64_t largest;
    std::size_t cells;
    BarGlyphs glyphs;
    std::string bar;
  };
  // A bar is value / largest * cells, counted in eighths for blocks and in whole cells for hashes.
  // 3 of 8 over 4 cells is 1.5 cells: 12 eighths, or two hashes. A value above zero keeps a mark
  // even where it rounds to nothing, while zero draws nothing, also when the largest is zero. With
  // INT64_MAX the product of value and cells does not fit in 64 bits, yet the bar must still be
  // full.
  const Case cases[] = {
      {8, 8, 4, BarGlyphs::kBlocks, "████"},
      {3, 8, 4, BarGlyphs::kBlocks, "█▌"},        // 12 eighths
      {7, 8, 4, BarGlyphs::kBlocks, "███▌"},      // 28 eighths
      {5, 8, 1, BarGlyphs::kBlocks, "▋"},         // 5 eighths
      {1, 1000000, 40, BarGlyphs::kBlocks, "▏"},  // above zero: the smallest mark
      {0, 8, 4, BarGlyphs::kBlocks, ""},
      {0, 0, 4, BarGlyphs::kBlocks, ""},
      {3, 8, 4, BarGlyphs::kAscii, "##"},  // 1.5 cells, rounded
      {1, 1000000, 40, BarGlyphs::kAscii, "#"},
      {8, 8, 5, BarGlyphs::kAscii, "#####"},
      {INT64_MAX, INT64_MAX, 3, BarGlyphs::kBlocks, "███"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.largest));
    EXPECT_EQ(horizontalBar(c.value, c.largest, c.cells, c.glyphs), c.bar);
  }
}

TEST(ReportCharts, CostPerMonthAsBarsWithTheirFigures) {
  // The two February calls add up to 300 cents, half of January's 600, which is the largest and
  // fills the bar. The undated 30 cents are a twentieth: 64 / 20 is 3.2, so three hashes. Undated
  // calls come after the months.
  const CallReport report = madeReport({{1, 1, "10:00:00", 600},
                                        {2, 2, "10:00:00", 150},
                                        {3, 2, "10:00:00", 150},
                                        {0, 0, "10:00:00", 30}});
  const std::vector<std::string> lines = linesOf(monthCostChart(report, BarGlyphs::kAscii));
  // 79 columns: a label of 7, two blanks, the bar, a blank and a figure of 5.
  const std::size_t cells = 79 - 7 - 2 - 1 - 5;
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Cost per month");
  EXPECT_EQ(lines[1], "1991-01  " + std::string(cells, '#') + " $6.00");
  EXPECT_EQ(lines[2], "1991-02  " + std::string(cells / 2, '#') + " $3.00");
  EXPECT_EQ(lines[3], "undated  " + std::string(cells / 20, '#') + " $0.30");
}

// The figures are in the currency of the report's tariff.
TEST(ReportCharts, FiguresInTheTariffsCurrency) {
  CallReport report = madeReport({{1, 1, "10:00:00", 600}});
  // The tariff is added after the report was built, so the charts must read the currency when they
  // draw. The hour chart never sees the report; the currency reaches it through hourFigures.
  report.tariffs.push_back({"dm.toml", "Bundespost", Currency{"DM ", 2}, {}});
  EXPECT_NE(monthCostChart(report, BarGlyphs::kAscii).find("# DM 6.00\n"), std::string::npos);
  EXPECT_NE(topNodesChart(report, BarGlyphs::kAscii).find("# DM 6.00\n"), std::string::npos);
  EXPECT_NE(hourChart(hourFigures(report), nullptr, BarGlyphs::kAscii).find("(highest DM 6.00)"),
            std::string::npos);
}

TEST(ReportCharts, NoMonthsAndNoCosts) {
  // Without any cost the cost half shrinks to one sentence: its six rows of bars and the rule
  // below them are gone, so 18 lines become 11 and the hour labels follow at once.
  const std::vector<std::string> free = linesOf(
      hourChart(hourFigures(madeReport({{1, 1, "10:00:00", 0}})), nullptr, BarGlyphs::kAscii));
  ASSERT_EQ(free.size(), 11u);
  EXPECT_EQ(free[9], "Cost: none of these calls cost anything.");
  EXPECT_EQ(free[10].substr(0, 10), "        00");
  EXPECT_EQ(monthCostChart(madeReport({}), BarGlyphs::kBlocks), "Cost per month\n(no calls)\n");
  // A month without cost keeps its row, with no bar and no blank in its place, whereas a node
  // without cost is left out of the top nodes.
  EXPECT_EQ(monthCostChart(madeReport({{1, 1, "10:00:00", 0}}), BarGlyphs::kBlocks),
            "Cost per month\n1991-01  $0.00\n");
  EXPECT_EQ(topNodesChart(madeReport({{1, 1, "10:00:00", 0, "1:2/3"}}), BarGlyphs::kBlocks),
            "Top nodes by cost\n(no node has a cost)\n");
}

TEST(ReportCharts, TopTenNodesByCostMostCostlyFirst) {
  std::vector<MadeCall> calls;
  // Nodes 1 to 12 cost 10 to 120 cents. The two extra entries at 115 fall between 120 and 110, so
  // the ten places end at 50 cents, node 1:2/5. Node 1:2/99 costs nothing and cannot appear.
  for (int n = 1; n <= 12; ++n) {
    calls.push_back({1, 1, "10:00:00", n * 10, "1:2/" + std::to_string(n)});
  }
  calls.push_back({1, 1, "10:00:00", 0, "1:2/99"});
  calls.push_back({1, 1, "10:00:00", 115, ""});  // booked to no node
  calls.push_back({1, 1, "10:00:00", 115, "4294967295:4294967295/4294967295.4294967295"});
  const std::vector<std::string> lines =
      linesOf(topNodesChart(madeReport(calls), BarGlyphs::kBlocks));
  ASSERT_EQ(lines.size(), 11u);
  std::vector<std::string> labels;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // The label is read up to its first blank, so "(no node)" is seen as "(no". The huge address
    // is cut to 24 columns, the last of them the mark ~.
    labels.push_back(lines[i].substr(0, lines[i].find(' ')));
    EXPECT_LE(columns(lines[i]), kChartColumns) << lines[i];
  }
  // Ties keep the report's order: addresses first, the calls of no node last.
  EXPECT_EQ(labels,
            (std::vector<std::string>{"1:2/12", "4294967295:4294967295/4~", "(no", "1:2/11",
                                      "1:2/10", "1:2/9", "1:2/8", "1:2/7", "1:2/6", "1:2/5"}));
  // 47 cells of bar: 110 of 120 is 344.67 eighths, 43 cells and one eighth.
  std::string bars;
  for (int i = 0; i < 43; ++i) {
    bars += "█";
  }
  // The label is padded to 24 columns and followed by two blanks: 6 letters, 18 blanks of filling
  // and 2 more. With 47 cells, a blank and a figure of 5 the full width is 79. The figure follows
  // the bar directly, not the end of the 47 cells.
  EXPECT_EQ(lines[4], "1:2/11" + std::string(24 - 6 + 2, ' ') + bars + "▏ $1.10");
}

// The hour columns of a chart: for each hour, how many of the chart's rows hold a mark.
std::array<int, 24> columnHeights(const std::vector<std::string>& rows) {
  std::array<int, 24> heights{};
  for (const std::string& row : rows) {
    for (std::size_t h = 0; h < 24; ++h) {
      // Each hour takes three columns after a margin of seven, a blank and then its mark, so hour
      // 0 is read at 8 and hour 23 at 77. A row that ends earlier counts as empty there. Bytes
      // equal columns only with kAscii, so block charts cannot be read this way.
      const std::size_t at = 7 + 3 * h + 1;
      heights[h] += at < row.size() && row[at] == '#' ? 1 : 0;
    }
  }
  return heights;
}

TEST(ReportCharts, CallsAndCostByHourOverOneAxis) {
  const CallReport report = madeReport({{4, 3, "01:15:04", 0},
                                        {4, 3, "01:59:59", 0},
                                        {4, 3, "01:20:00", 0},
                                        {5, 3, "14:00:05", 600},
                                        {5, 3, "23:10:00", 100},
                                        {5, 3, "??:10:00", 100},
                                        {5, 3, "09:00:00", 999, "", false}});
  const HourFigures figures = hourFigures(report);
  EXPECT_EQ(figures.calls[1], 3);
  EXPECT_EQ(figures.cents[14], 600);
  EXPECT_EQ(figures.calls[9], 0);  // a FREE session is no toll call
  EXPECT_EQ(figures.untimed, 1);
  EXPECT_EQ(figures.weekCents[1][14], 600);  // 1991-03-05 was a Tuesday

  const std::vector<std::string> lines = linesOf(hourChart(figures, nullptr, BarGlyphs::kAscii));
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[1], "Calls (highest 3)");
  EXPECT_EQ(lines[9], "Cost (highest $6.00)");
  EXPECT_EQ(lines[16], std::string(7, ' ') + std::string(72, '-'));
  EXPECT_EQ(lines[17],
            "        00 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18 19 20 21 "
            "22 23");
  std::array<int, 24> calls{};
  calls[1] = 6;
  calls[14] = 2;  // a third of six rows
  calls[23] = 2;
  // Six rows stand for the highest value. One call of three fills two rows, and 100 cents of 600
  // fill one.
  EXPECT_EQ(columnHeights({lines.begin() + 2, lines.begin() + 8}), calls);
  std::array<int, 24> cost{};
  cost[14] = 6;
  cost[23] = 1;
  EXPECT_EQ(columnHeights({lines.begin() + 10, lines.begin() + 16}), cost);
  EXPECT_EQ(lines[18], "1 toll call has no readable start time and is not shown.");
}

TEST(ReportCharts, TariffBandsUnderTheHourAxis) {
  const Tariff tariff = parseTariff(
      "[bands]\n"
      "day = { days = \"Mon-Fri\", from = \"08:30\", to = \"18:00\" }\n"
      "dusk = { days = \"Mon-Fri\", from = \"18:00\", to = \"23:00\" }\n"
      "night = [{ days = \"Mon-Fri\", to = \"08:30\" }, { days = \"Mon-Fri\", from = \"23:00\" },\n"
      "         { days = \"Sat\" }]\n"
      "dawn = { days = \"Sun\" }\n"
      "[default]\nunit = \"60/60\"\nper_unit = 1\n",
      "t.toml");
  // Days with the same bands share a row, so Monday to Friday give one line with the weekend days
  // dotted out. Three names begin with d; dusk and dawn are marked by their second letter, and the
  // legend is sorted by name.
  const HourBands bands = hourBandsOf(tariff);
  const std::vector<std::string> lines = linesOf(
      hourChart(hourFigures(madeReport({{4, 3, "10:00:00", 5}})), &bands, BarGlyphs::kAscii));
  // Must stop the test here, since lines.end() - 4 is valid only with four lines or more.
  ASSERT_GE(lines.size(), 4u);
  const std::vector<std::string> tail(lines.end() - 4, lines.end());
  std::string weekday = "MTWTF..";
  for (int h = 0; h < 24; ++h) {
    // 08:00-08:59 is half night, half day: the earlier band takes it.
    weekday += h < 9 || h >= 23 ? " nn" : h < 18 ? " dd" : " uu";
  }
  std::string saturday = ".....S.";
  std::string sunday = "......S";
  for (int h = 0; h < 24; ++h) {
    saturday += " nn";
    sunday += " aa";
  }
  EXPECT_EQ(tail, (std::vector<std::string>{weekday, saturday, sunday,
                                            "Bands: a dawn, d day, u dusk, n night"}));
}

// A long band name is cut between its characters, never inside one.
TEST(ReportCharts, LongBandNamesAreCutWhole) {
  HourBands bands;
  std::string name;
  for (int i = 0; i < 30; ++i) {
    name += "ñ";
  }
  // The name is 30 characters but 60 bytes. A cut after 23 bytes would split the twelfth ñ; the
  // expected cut keeps 23 whole characters and adds ~, 24 columns in all.
  bands.names = {name};
  std::string cut;
  for (int i = 0; i < 23; ++i) {
    cut += "ñ";
  }
  const std::string chart =
      hourChart(hourFigures(madeReport({{4, 3, "10:00:00", 5}})), &bands, BarGlyphs::kBlocks);
  EXPECT_NE(chart.find("\nBands: 1 " + cut + "~\n"), std::string::npos) << chart;
}

TEST(ReportCharts, EveryLineFitsEightyColumns) {
  std::vector<MadeCall> calls;
  for (int m = 1; m <= 12; ++m) {
    calls.push_back({1, m, "00:00:00", 4000000000000LL * m, "65535:65535/65535.65535"});
  }
  std::string manyBands = "[bands]\n";
  for (int h = 0; h < 24; ++h) {
    // The zeros keep both times at two digits: hour 9 runs from 09:00 to 10:00, and hour 23 ends
    // at 24:00. Each hour thus has a band of its own, which makes the legend as long as it can
    // get.
    manyBands += "band_with_a_long_name_" + std::to_string(h) +
                 " = { days = \"Mon-Sun\", from = \"" + (h < 10 ? "0" : "") + std::to_string(h) +
                 ":00\", to = \"" + (h < 9 ? "0" : "") + std::to_string(h + 1) + ":00\" }\n";
  }
  const Tariff tariff =
      parseTariff(manyBands + "[default]\nunit = \"60/60\"\nper_unit = 1\n", "many.toml");
  const HourBands bands = hourBandsOf(tariff);
  for (const BarGlyphs glyphs : {BarGlyphs::kBlocks, BarGlyphs::kAscii}) {
    for (const std::string& line : linesOf(textCharts(madeReport(calls), &bands, glyphs))) {
      EXPECT_LE(columns(line), kChartColumns) << line;
    }
  }
}

TEST(ReportCharts, WeekdaysAndHoursOfCalls) {
  struct Case {
    int year, month, day;
    std::string start;
    std::optional<int> weekday, hour;
  };
  // Weekdays count from 0 for Monday to 6 for Sunday. Neither 1995-02-29 nor hour 24 exists, so
  // both results are empty. "7:00" lacks a two-digit hour, but its date still gives Thursday.
  const Case cases[] = {
      {1991, 3, 3, "01:15:04", 6, 1},   // a Sunday
      {1991, 3, 4, "23:59:59", 0, 23},  // a Monday
      {1995, 2, 29, "24:00:00", std::nullopt, std::nullopt},
      {2024, 2, 29, "7:00", 3, std::nullopt},
      {0, 0, 0, "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day) + " " + c.start);
    CallRecord call;
    // The year is set by hand because these calls do not pass through buildCallReport.
    call.year = static_cast<std::uint16_t>(c.year);
    call.month = static_cast<std::uint8_t>(c.month);
    call.day = static_cast<std::uint8_t>(c.day);
    call.startSize = static_cast<std::uint8_t>(c.start.size());
    std::copy(c.start.begin(), c.start.end(), call.start.begin());
    EXPECT_EQ(weekdayOf(call), c.weekday);
    EXPECT_EQ(startHour(call), c.hour);
  }
}

TEST(ReportCharts, LocaleCharacterSet) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  };
  // The first value that is not empty decides, in the order lcAll, lcCtype, lang. So "C" in lcAll
  // hides a UTF-8 lang. The character set may be spelt utf8 and may be followed by a modifier such
  // as @latin; a locale that names none is not UTF-8.
  const Case cases[] = {
      {"", "", "en_US.UTF-8", true},
      {"", "", "de_DE.utf8", true},
      {"", "", "sr_RS.UTF-8@latin", true},
      {"", "", "", false},
      {"C", "", "en_US.UTF-8", false},
      {"", "POSIX", "en_US.UTF-8", false},
      {"", "en_GB.ISO-8859-1", "en_US.UTF-8", false},
      {"C.UTF-8", "", "", true},
      {"", "", "en_US", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lcAll) + "|" + c.lcCtype + "|" + c.lang);
    EXPECT_EQ(localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8);
  }
}

}  // namespace
}  // namespace vortelin::toll
