#include "toll/call_report.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "extract/run_fixture.h"
#include "text/number_forms.h"
#include "toll/call_feed.h"
#include "toll/sample_calls.h"
#include "toll/toll_totals.h"

namespace vortelin::toll {
namespace {

using testing::Call;
using testing::kSampleCalls;
using testing::sampleMarkers;
using testing::trackLines;

std::vector<std::string> sampleLogLines() {
  return testing::logFileLines(VORTELIN_SOURCE_DIR "/examples/BINKLEY.LOG");
}

std::vector<Call> callsOf(const CallReport& report) {
  std::vector<Call> calls;
  for (const std::size_t i : report.calls) {
    const CallRecord& r = report.log.records[i];
    calls.push_back({dateText(r), std::string(r.startTime()), std::string(r.endTime()), r.toll,
                     r.connected, r.hasNode ? nodeText(r.node) : "",
                     std::string(report.log.numbers.text(r.number)), r.extracted, r.lines,
                     r.durationS, r.billedS, r.costCents});
  }
  return calls;
}

CallReport sampleReport(std::optional<Period> period = std::nullopt) {
  return testing::sampleConfigurationReport(sampleLogLines(), period);
}

TEST(CallReport, EverySessionOfTheSample) {
  const CallReport report = sampleReport();
  EXPECT_EQ(callsOf(report), kSampleCalls);
  EXPECT_EQ(report.log.records.size(), kSampleCalls.size());
  EXPECT_EQ(report.log.numbers.size(), 4u);  // the empty text and three distinct numbers
}

TEST(CallReport, TotalsOfTheSamplePerNodeAndMonth) {
  const CallReport report = sampleReport();
  const CallTotals all{12, 7, 5, 947, 1200, 540};
  EXPECT_EQ(report.totals, all);
  const std::vector<std::pair<std::string, CallTotals>> nodes = {
      {"1:234/5", {5, 3, 3, 745, 840, 378}}, {"1:234/5.1", {1, 0, 0, 0, 0, 0}},
      {"1:234/7", {1, 1, 1, 75, 120, 54}},   {"2:250/123", {2, 1, 1, 71, 120, 54}},
      {"", {3, 2, 0, 56, 120, 54}},
  };
  ASSERT_EQ(report.nodes.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(nodes[i].first);
    EXPECT_EQ(report.nodes[i].name, nodes[i].first);
    EXPECT_EQ(report.nodes[i].totals, nodes[i].second);
  }
  ASSERT_EQ(report.months.size(), 1u);
  EXPECT_EQ(report.months[0].name, "2024-03");
  EXPECT_EQ(report.months[0].totals, all);
  // The figures of tests/run/fixtures/sample.out: 5 extracts, 3 toll, 00:12:25, 14 min, $3.78.
  EXPECT_EQ(extractedTotals(report), (CallTotals{5, 3, 3, 745, 840, 378}));
}

TEST(CallReport, PeriodLimitsCallsAndTotals) {
  const CallReport day = sampleReport(Period{dayKey(2024, 3, 4), dayKey(2024, 3, 4)});
  EXPECT_EQ(callsOf(day), std::vector<Call>(kSampleCalls.begin() + 5, kSampleCalls.begin() + 9));
  EXPECT_EQ(day.totals, (CallTotals{4, 2, 1, 103, 180, 81}));
  ASSERT_EQ(day.nodes.size(), 3u);
  EXPECT_EQ(day.nodes[0].name, "1:234/5.1");
  EXPECT_EQ(day.nodes[2].name, "");
  EXPECT_EQ(day.log.records.size(), kSampleCalls.size());  // the records all stay

  EXPECT_EQ(sampleReport(monthPeriod(2024, 3)).calls.size(), kSampleCalls.size());
  for (const Period& outside : {monthPeriod(2024, 2), monthPeriod(2023, 3)}) {
    const CallReport none = sampleReport(outside);
    EXPECT_TRUE(none.calls.empty());
    EXPECT_TRUE(none.nodes.empty());
    EXPECT_TRUE(none.months.empty());
    EXPECT_EQ(none.totals, CallTotals());
  }
}

std::vector<CallRecord> datedRecords(const std::vector<std::pair<int, int>>& dayMonths) {
  std::vector<CallRecord> records;
  for (const auto& [day, month] : dayMonths) {
    CallRecord r;
    r.day = static_cast<std::uint8_t>(day);
    r.month = static_cast<std::uint8_t>(month);
    records.push_back(r);
  }
  return records;
}

TEST(CallReport, YearsCountBackFromTheLastDatedCall) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> dayMonths;  // {0, 0} is undated
    std::vector<int> years;
  };
  const std::vector<Case> cases = {
      {"December into January", {{30, 12}, {31, 12}, {1, 1}, {15, 2}}, {2024, 2024, 2025, 2025}},
      {"two turns", {{5, 12}, {5, 1}, {6, 12}, {7, 1}}, {2023, 2024, 2024, 2025}},
      {"an undated call between", {{31, 12}, {0, 0}, {1, 1}}, {2024, 0, 2025}},
      {"an undated last call", {{3, 11}, {4, 12}, {0, 0}}, {2025, 2025, 0}},
      {"same month, earlier day later", {{20, 3}, {2, 3}}, {2025, 2025}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CallRecord> records = datedRecords(c.dayMonths);
    assignYears(records, 2025);
    std::vector<int> years;
    for (const CallRecord& r : records) {
      years.push_back(r.year);
    }
    EXPECT_EQ(years, c.years);
  }
}

TEST(CallReport, EachLogOfSeveralAnchorsItsOwnYears) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> dayMonths;
    std::vector<LogYear> logs;
    std::vector<int> years;
  };
  const std::vector<Case> cases = {
      // Each log's last call is in its own year, whatever the next log's months say.
      {"own years", {{30, 12}, {31, 12}, {1, 1}}, {{0, 2022}, {2, 2025}}, {2022, 2022, 2025}},
      // A log without a year goes on from the log after it.
      {"a yearless log", {{30, 12}, {31, 12}, {1, 1}}, {{0, 0}, {2, 2025}}, {2024, 2024, 2025}},
      // A log with no records of its own takes no part.
      {"an empty log", {{5, 3}, {6, 3}}, {{0, 2020}, {2, 2021}, {2, 2022}}, {2020, 2020}},
      // Inside a log the years are found going back as in one log.
      {"a turn inside a log",
       {{31, 12}, {1, 1}, {2, 2}},
       {{0, 2019}, {2, 2030}},
       {2018, 2019, 2030}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<CallRecord> records = datedRecords(c.dayMonths);
    assignYears(records, c.logs.back().year, c.logs);
    std::vector<int> years;
    for (const CallRecord& r : records) {
      years.push_back(r.year);
    }
    EXPECT_EQ(years, c.years);
  }
}

// Lines of one outgoing call on a day, for logs made in the tests.
std::vector<std::string> outgoingCall(const std::string& dayMonth, const std::string& node,
                                      const std::string& number, int startSecond, int seconds) {
  auto stamp = [&](char flag, int s) {
    char text[32];
    std::snprintf(text, sizeof text, "%c %s %02d:%02d:%02d BINK ", flag, dayMonth.c_str(),
                  s / 3600 % 24, s / 60 % 60, s % 60);
    return std::string(text);
  };
  return {stamp(':', startSecond) + "Dialing " + number,
          stamp('#', startSecond + 20) + "Connect 2400",
          stamp('*', startSecond + 25) + "Some System (" + node + ")",
          stamp('*', startSecond + seconds) + "End of WaZOO/EMSI Session"};
}

TEST(CallReport, DatesAcrossTheTurnOfTheYearAndAnUnreadableDate) {
  std::vector<std::string> lines;
  for (const char* day : {"31 Dec", "01 jan", "?? Jan", "02 Jan"}) {
    for (std::string& line : outgoingCall(day, "1:234/5", "555", 3600, 90)) {
      lines.push_back(std::move(line));
    }
  }
  const CallReport report = buildCallReport(trackLines(lines, sampleMarkers(), "1:234/5"),
                                            {2025, std::nullopt, nullptr, {}});
  ASSERT_EQ(report.calls.size(), 4u);
  std::vector<std::string> dates;
  for (const std::size_t i : report.calls) {
    dates.push_back(dateText(report.log.records[i]));
  }
  EXPECT_EQ(dates, (std::vector<std::string>{"2024-12-31", "2025-01-01", "", "2025-01-02"}));
  ASSERT_EQ(report.months.size(), 3u);
  EXPECT_EQ(report.months[0].name, "2024-12");
  EXPECT_EQ(report.months[1].totals.sessions, 2);
  EXPECT_EQ(report.months[2].name, "");   // the undated call, last
  EXPECT_EQ(report.totals.costCents, 0);  // no pricer

  const CallReport limited =
      buildCallReport(trackLines(lines, sampleMarkers(), "1:234/5"), {2025, Period{}, {}, {}});
  EXPECT_EQ(limited.calls.size(), 3u);  // a period, however wide, leaves the undated call out
}

TEST(CallTracker, NodeNumberAndConnectionFromTheLines) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string node;
    std::string number;
    bool connected;
  };
  const std::string s = "+ 05 Mar 14:00:00 BINK ";
  const std::vector<Case> cases = {
      {"domain dropped, zero point hidden",
       {s + "Dialing\t 555-0100  ", s + "Connect 2400", s + "Hub (1:234/5.0@fidonet)"},
       "1:234/5",
       "555-0100",
       true},
      {"no address in the CPS figures",
       {s + "DIALING 1", s + "CPS: 1 (18944 bytes)", s + "Hub (2:3/4.5)"},
       "2:3/4.5",
       "1",
       false},
      {"zone missing or cut off",
       {s + "Dialing 2", s + "Hub (234/5)", s + "Hub (1:234/", s + "Hub (1:234/5"},
       "",
       "2",
       false},
      {"called when nothing is in parentheses",
       {s + "Dialing 3", s + "called 1:234/56 and got 1:234/5"},
       "1:234/56",
       "3",
       false},
      {"a later parenthesis wins over called",
       {s + "Dialing 4", s + "Called 1:1/1 and got 1:1/2", s + "Hub (1:1/2)"},
       "1:1/2",
       "4",
       false},
      {"the first parenthesis stays",
       {s + "Dialing 5", s + "Hub (1:1/3) (1:1/4)", s + "Other (1:1/5)"},
       "1:1/3",
       "5",
       false},
      {"too large for an address",
       {s + "Dialing 6", s + "Hub (1:99999999999/1)", s + "Hub (1:2/3 -- name)"},
       "1:2/3",
       "6",
       false},
      {"free call, connected", {s + "Connect 9600", s + "Called 7:8/9"}, "7:8/9", "", true},
      {"connect only on the end line",
       {s + "Dialing 7", s + "End of connection attempt"},
       "",
       "7",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallTracker tracker("DIALING", "CONNECT", "END OF", "CARRIER");
    tracker.startSession();
    for (const std::string& line : c.lines) {
      tracker.addLine(line);
    }
    const std::optional<CallRecord> r = tracker.finish(false);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->hasNode ? nodeText(r->node) : "", c.node);
    EXPECT_EQ(tracker.log().numbers.text(r->number), c.number);
    EXPECT_EQ(r->connected, c.connected);
    EXPECT_EQ(r->lines, c.lines.size());
  }
}

TEST(CallTracker, RestartsAndEmptyFlushesLeaveNoTrace) {
  CallTracker tracker("DIALING", "CONNECT", "END OF", "CARRIER");
  tracker.startSession();
  tracker.addLine("+ 05 Mar 10:00:00 BINK Dialing 111");
  tracker.addLine("* 05 Mar 10:00:30 BINK Hub (1:1/1)");
  tracker.startSession();  // restarted by the next Dialing line
  tracker.addLine("+ 06 Apr 11:00:00 BINK Connect 2400");
  tracker.addLine("+ 06 Apr 11:00:09 BINK End of");
  const std::optional<CallRecord> r = tracker.finish(true);
  ASSERT_TRUE(r.has_value());
  EXPECT_FALSE(r->toll);
  EXPECT_FALSE(r->hasNode);
  EXPECT_EQ(r->day, 6);
  EXPECT_EQ(r->month, 4);
  EXPECT_EQ(r->lines, 2u);
  EXPECT_EQ(r->startTime(), "11:00:00");
  EXPECT_EQ(r->durationS, 9);
  EXPECT_EQ(r->billedS, 0);
  EXPECT_FALSE(tracker.finish(false).has_value());  // a flush of an empty buffer
  tracker.startSession();
  tracker.addLine("x BINK");  // a line too short for a date or a time
  const std::optional<CallRecord> shortLine = tracker.finish(false);
  ASSERT_TRUE(shortLine.has_value());
  EXPECT_FALSE(shortLine->dated());
  EXPECT_EQ(shortLine->startTime(), "");
  EXPECT_EQ(tracker.takeLog().records.size(), 2u);
  EXPECT_TRUE(tracker.log().records.empty());
}

TEST(CallReport, FlatRateRoundsEachCallToTheEvenCent) {
  CallRecord call;
  call.toll = true;
  call.billedS = 180;
  EXPECT_EQ(flatRatePricer(27)(call, ""), 81);
  EXPECT_EQ(flatRatePricer(27.5)(call, ""), 82);  // 82.5
  call.billedS = 60;
  EXPECT_EQ(flatRatePricer(27.5)(call, ""), 28);  // 27.5
  call.toll = false;
  EXPECT_EQ(flatRatePricer(27)(call, ""), 0);
}

// Generated logs of many nodes over months and a turn of the year, through the real detector,
// filter and toll totals and through the tracker: the extracted calls add up to the summary
// block, and the node and month totals add up to the whole.
TEST(CallReport, GeneratedLogsAddUpAndMatchTheSummaryBlock) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<std::string> lines;
    int month = 10;
    int day = 1;
    for (int call = 0; call < 300; ++call) {
      if (call % 50 == 49) {
        month = (month + 1) % 12;
        day = 1;
      }
      day = std::min(28, day + static_cast<int>(random() % 2));
      char dayMonth[8];
      std::snprintf(dayMonth, sizeof dayMonth, "%02d %s", day, kMonths[month]);
      const std::string node = "1:234/" + std::to_string(random() % 6);
      const int start = static_cast<int>(random() % 86400);
      const int seconds = 25 + static_cast<int>(random() % 400);
      std::vector<std::string> callLines =
          outgoingCall(dayMonth, node, "555-" + std::to_string(random() % 4), start, seconds);
      if (random() % 3 == 0) {
        callLines[0].replace(callLines[0].find("Dialing"), 7, "Connect");  // incoming
      }
      if (random() % 5 == 0) {
        callLines.pop_back();  // no end: restarted or flushed by the next call
      }
      lines.insert(lines.end(), callLines.begin(), callLines.end());
    }

    testing::TestRun t;
    t.run.markers = {"DIALING", "CONNECT", "END OF", "CARRIER"};
    t.run.settings.costText = "27";
    run::prepareScan(t.run);
    testing::scanLines(t, lines);
    testing::flushPending(t);
    run::writeSummary(t.run);

    const CallReport report = buildCallReport(trackLines(lines, sampleMarkers(), "1:234/5"),
                                              {2025, std::nullopt, flatRatePricer(27), {}});
    const CallTotals extracted = extractedTotals(report);
    EXPECT_EQ(extracted.sessions, t.run.totals.sessionsExtracted);
    EXPECT_EQ(extracted.tollCalls, t.run.totals.tollCalls);
    EXPECT_EQ(extracted.tollSeconds, t.run.totals.tollSeconds);
    EXPECT_EQ(extracted.billedSeconds, t.run.totals.billedSeconds);
    EXPECT_NE(t.file().find(" = " + text::dollarText(extracted.costCents) + "\r\n"),
              std::string::npos);
    EXPECT_GT(extracted.tollCalls, 10);

    CallTotals byNode;
    CallTotals byMonth;
    for (const auto* groups : {&report.nodes, &report.months}) {
      for (const GroupTotals& group : *groups) {
        CallTotals& sum = groups == &report.nodes ? byNode : byMonth;
        sum.sessions += group.totals.sessions;
        sum.tollCalls += group.totals.tollCalls;
        sum.connectedTollCalls += group.totals.connectedTollCalls;
        sum.tollSeconds += group.totals.tollSeconds;
        sum.billedSeconds += group.totals.billedSeconds;
        sum.costCents += group.totals.costCents;
      }
    }
    EXPECT_EQ(byNode, report.totals);
    EXPECT_EQ(byMonth, report.totals);
    EXPECT_EQ(report.nodes.size(), 6u);
    EXPECT_GT(report.months.size(), 3u);
    EXPECT_EQ(report.months.front().name.substr(0, 4), "2024");
    EXPECT_EQ(report.months.back().name.substr(0, 4), "2025");
  }
}

}  // namespace
}  // namespace vortelin::toll
