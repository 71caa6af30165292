#include "toll/call_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "extract/run_fixture.h"
#include "extract/session_detector.h"
#include "run/scan.h"
#include "support/program_runner.h"
#include "text/number_forms.h"
#include "toll/report_format.h"
#include "toll/sample_calls.h"
#include "toll/scanned_calls.h"
#include "toll/source_file.h"
#include "toll/tariff_file.h"
#include "toll/toll_totals.h"

namespace vortelin::toll {
namespace {

using testing::sourceFile;

using testing::Call;
using testing::kSampleCalls;
using testing::scannedCalls;

std::vector<std::string> sampleLogLines() {
  return testing::logFileLines(VORTELIN_SOURCE_DIR "/examples/BINKLEY.LOG");
}

ReportRequest request(int lastYear, std::string costText = {},
                      std::optional<Period> period = std::nullopt) {
  ReportRequest r;
  r.lastYear = lastYear;
  r.costText = std::move(costText);
  r.period = period;
  return r;
}

std::vector<Call> callsOf(const CallReport& report) {
  std::vector<Call> calls;
  for (const std::size_t i : report.calls) {
    const CallRecord& r = report.log.records[i];
    calls.push_back({dateText(r), std::string(r.startTime()), std::string(r.endTime()), r.toll != 0,
                     r.connected != 0, r.hasNode ? nodeText(r.node) : "",
                     std::string(report.log.numbers.text(r.number)), r.extracted != 0, r.lines,
                     r.durationS, r.billedS, r.costCents, std::string(closedName(r.closed())),
                     std::string(nodeSourceName(r.nodeSource()))});
  }
  return calls;
}

CallReport sampleReport(std::optional<Period> period = std::nullopt) {
  return testing::sampleConfigurationReport(sampleLogLines(), period);
}

// The report of log lines with the sample's markers, the last line in lastYear.
CallReport reportOf(const std::vector<std::string>& lines, const ReportRequest& r) {
  return buildCallReport(scannedCalls(lines), r);
}

TEST(CallReport, EveryCallOfTheSample) {
  const CallReport report = sampleReport();
  EXPECT_EQ(callsOf(report), kSampleCalls);
  EXPECT_EQ(report.log.records.size(), kSampleCalls.size());
  EXPECT_EQ(report.log.numbers.size(), 4u);  // the empty text and three distinct numbers
  EXPECT_EQ(report.log.oneLineSessions, 1);  // the "End of connection attempt" after No Carrier
}

TEST(CallReport, TotalsOfTheSamplePerNodeAndMonth) {
  const CallReport report = sampleReport();
  const CallTotals all{11, 7, 5, 947, 1200, 540};
  EXPECT_EQ(report.totals, all);
  const std::vector<std::pair<std::string, CallTotals>> nodes = {
      {"1:234/5", {6, 4, 3, 773, 900, 405}},
      {"1:234/5.1", {1, 0, 0, 0, 0, 0}},
      {"1:234/7", {2, 2, 1, 103, 180, 81}},
      {"2:250/123", {2, 1, 1, 71, 120, 54}},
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
  EXPECT_EQ(report.extracted, (CallTotals{5, 3, 3, 745, 840, 378}));
  EXPECT_EQ(report.extractedSummaryCents, 378);
}

TEST(CallReport, PeriodLimitsCallsAndTotals) {
  const CallReport day = sampleReport(Period{dayKey(2024, 3, 4), dayKey(2024, 3, 4)});
  EXPECT_EQ(callsOf(day), std::vector<Call>(kSampleCalls.begin() + 5, kSampleCalls.begin() + 8));
  EXPECT_EQ(day.totals, (CallTotals{3, 2, 1, 103, 180, 81}));
  ASSERT_EQ(day.nodes.size(), 2u);
  EXPECT_EQ(day.nodes[0].name, "1:234/5.1");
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

TEST(CallReport, MonthsEndOnTheirLastDay) {
  EXPECT_EQ(monthPeriod(2026, 2), (Period{dayKey(2026, 2, 1), dayKey(2026, 2, 28)}));
  EXPECT_EQ(monthPeriod(2024, 2).to, dayKey(2024, 2, 29));
  EXPECT_EQ(monthPeriod(1900, 2).to, dayKey(1900, 2, 28));
  EXPECT_EQ(monthPeriod(2000, 2).to, dayKey(2000, 2, 29));
  EXPECT_EQ(monthPeriod(2026, 4).to, dayKey(2026, 4, 30));
  EXPECT_EQ(namedMonth("last", 2027, 1), monthPeriod(2026, 12));
  EXPECT_EQ(namedMonth("last", 2026, 3), monthPeriod(2026, 2));
  EXPECT_EQ(namedMonth("this", 2026, 12), monthPeriod(2026, 12));
  EXPECT_EQ(namedMonth("2024-02", 2026, 12), monthPeriod(2024, 2));
  for (const char* bad : {"2024-13", "2024-2", "previous", "", "0000-01"}) {
    EXPECT_EQ(namedMonth(bad, 2026, 12), std::nullopt) << bad;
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

// An idle mailer line of a day.
std::string idleLine(const std::string& dayMonth) {
  return ": " + dayMonth + " 03:00:00 BINK Starting Event 1";
}

// The year comes from the mailer lines, not the sessions only: going back from the last line,
// a month later than the next line's month is the year before.
TEST(CallReport, YearsCountBackFromTheLastMailerLine) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> parts;  // calls and idle lines, in log order
    int lastYear;
    std::vector<std::string> dates;
  };
  const auto call = [](const char* dayMonth) {
    return outgoingCall(dayMonth, "1:1/1", "5", 36000, 60);
  };
  const auto idle = [](const char* dayMonth) {
    return std::vector<std::string>{idleLine(dayMonth)};
  };
  std::vector<std::vector<std::string>> longIdle = {call("10 Jan")};
  for (const char* month : {"Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
                            "Dec", "Jan", "Feb"}) {
    longIdle.push_back(idle((std::string("01 ") + month).c_str()));
  }
  longIdle.push_back(call("20 Feb"));
  const std::vector<Case> cases = {
      {"a December call, then idle lines into January",
       {call("30 Dec"), idle("01 Jan")},
       2025,
       {"2024-12-30"}},
      {"December into January within calls",
       {call("31 Dec"), call("01 jan"), call("02 Jan")},
       2025,
       {"2024-12-31", "2025-01-01", "2025-01-02"}},
      {"more than a year of idle lines between two calls",
       std::move(longIdle),
       2025,
       {"2024-01-10", "2025-02-20"}},
      {"the same month, an earlier day later",
       {call("20 Mar"), call("02 Mar")},
       2025,
       {"2025-03-20", "2025-03-02"}},
      {"29 February of a common year is no date", {call("29 Feb")}, 1995, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (const auto& part : c.parts) {
      lines.insert(lines.end(), part.begin(), part.end());
    }
    const CallReport report = reportOf(lines, request(c.lastYear));
    std::vector<std::string> dates;
    for (const std::size_t i : report.calls) {
      dates.push_back(dateText(report.log.records[i]));
    }
    EXPECT_EQ(dates, c.dates);
  }
  const CallReport leap = reportOf(outgoingCall("29 Feb", "1:1/1", "5", 0, 60), request(1995));
  ASSERT_EQ(leap.calls.size(), 1u);
  EXPECT_EQ(logDateText(leap.log.records[0]), "29 Feb");
  EXPECT_EQ(leap.months[0].name, "1995-02");
}

// Two logs: each with a year of its own counts back from its own last line; one without goes
// on from the log after it.
TEST(CallReport, YearsOfSeveralLogs) {
  const extract::LineNeedles needles =
      extract::lineNeedles({"DIALING", "CONNECT", "END OF", "CARRIER"});
  const auto track = [&needles](const std::vector<std::vector<std::string>>& logs) {
    CallTracker tracker("DIALING");
    extract::DetectorState detector;
    for (const std::vector<std::string>& lines : logs) {
      tracker.beginLog();
      for (const std::string& line : lines) {
        const extract::LineMarks marks = extract::marksInLine(line, needles);
        const extract::DetectStep step = extract::detectMarks(detector, marks);
        if (step.flushed) {
          tracker.finish(false);
        }
        tracker.follow(line, {step.emptied, step.stored, step.begin, step.connect && !step.begin,
                              marks.end, marks.noConnect});
      }
    }
    tracker.finish(false);
    return tracker.takeLog();
  };
  const std::vector<std::vector<std::string>> logs = {
      outgoingCall("30 Dec", "1:1/1", "5", 36000, 60),
      outgoingCall("02 Jan", "1:1/1", "5", 36000, 60)};
  const auto datesOf = [](const CallReport& report) {
    std::vector<std::string> dates;
    for (const std::size_t i : report.calls) {
      dates.push_back(dateText(report.log.records[i]));
    }
    return dates;
  };
  using Dates = std::vector<std::string>;
  for (const auto& [firstYear, dates] : {std::pair{0, Dates{"2024-12-30", "2025-01-02"}},
                                         std::pair{2020, Dates{"2020-12-30", "2025-01-02"}}}) {
    SCOPED_TRACE(firstYear);
    ReportRequest r = request(2025);
    r.scan.logs = {{"one", firstYear, {}, 0}, {"two", 2025, {}, 1}};
    EXPECT_EQ(datesOf(buildCallReport(track(logs), r)), dates);
  }
}

TEST(CallReport, AnUnreadableDateLeavesTheCallUndated) {
  std::vector<std::string> lines;
  for (const char* day : {"31 Dec", "?? Jan", "02 Jan"}) {
    for (std::string& line : outgoingCall(day, "1:234/5", "555", 3600, 90)) {
      lines.push_back(std::move(line));
    }
  }
  const CallReport report = reportOf(lines, request(2025));
  ASSERT_EQ(report.calls.size(), 3u);
  EXPECT_EQ(dateText(report.log.records[1]), "");
  ASSERT_EQ(report.months.size(), 3u);
  EXPECT_EQ(report.months[2].name, "");   // the undated call, last
  EXPECT_EQ(report.totals.costCents, 0);  // no rate
  // A period, however wide, leaves the undated call out.
  EXPECT_EQ(reportOf(lines, request(2025, {}, Period{})).calls.size(), 2u);
}

// The one record of a session of lines, through the detector.
CallRecord onlyRecord(const std::vector<std::string>& lines) {
  const CallLog log = scannedCalls(lines, "9:9/9");
  EXPECT_EQ(log.records.size(), 1u);
  return log.records.empty() ? CallRecord() : log.records.front();
}

// The report marks a call extracted exactly when the extract file takes its session: a node
// address with a domain is the node, a longer node number that begins with it is not.
TEST(CallReport, ExtractedAsTheSessionFilterJudges) {
  const std::vector<std::string> lines = {
      ": 05 Mar 14:00:05 BINK Dialing 555-1",
      "* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5@fidonet)",
      "* 05 Mar 14:02:00 BINK End of session",
      ": 05 Mar 15:00:05 BINK Dialing 555-2",
      "* 05 Mar 15:00:45 BINK Called 1:234/56",
      "* 05 Mar 15:02:00 BINK End of session",
      "+ 05 Mar 15:03:00 BINK idle",
  };
  testing::TestRun t;
  t.run.markers = {"DIALING", "CONNECT", "END OF", "CARRIER"};
  testing::prepareScan(t, true);
  testing::scanLines(t, lines);
  testing::flushPending(t);
  const CallLog log = t.run.scan.tracker->takeLog();
  ASSERT_EQ(log.records.size(), 2u);
  EXPECT_TRUE(log.records[0].extracted);
  EXPECT_FALSE(log.records[1].extracted);
  ASSERT_EQ(t.extracted().size(), 1u);
  EXPECT_EQ(t.extracted()[0].startTime, "14:00:05");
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
    const CallLog log = scannedCalls(c.lines, "9:9/9");
    ASSERT_EQ(log.records.size(), 1u);
    const CallRecord& r = log.records.front();
    EXPECT_EQ(r.hasNode ? nodeText(r.node) : "", c.node);
    EXPECT_EQ(log.numbers.text(r.number), c.number);
    EXPECT_EQ(r.connected != 0, c.connected);
    EXPECT_EQ(r.lines, c.lines.size());
  }
}

// Every dialled call gets its record, however it ends: a restart by the next call, a collision
// with an incoming call, a human caller who never hangs up, the end of the log.
TEST(CallTracker, EveryCallKeepsItsRecordAndSaysHowItClosed) {
  const std::vector<std::string> lines = {
      "* 07 Mar 01:00:00 BINK Processing node 1:234/5 -- Tolltown Hub",
      ": 07 Mar 01:00:01 BINK Dialing 1-555-0105",
      "# 07 Mar 01:00:30 BINK Connect 2400",
      "! 07 Mar 01:01:30 BINK Remote didn't respond",
      "* 07 Mar 01:05:00 BINK Processing node 1:234/7 (Millpond Exchange)",
      ": 07 Mar 01:05:01 BINK Dialing 1-555-0107",
      "# 07 Mar 01:05:03 BINK Incoming call, dial aborted",
      "# 07 Mar 01:05:05 BINK Connect 14400",
      "* 07 Mar 01:05:10 BINK Tolltown Hub (1:234/5)",
      "* 07 Mar 01:06:00 BINK End of WaZOO/EMSI Session",
      "# 07 Mar 02:00:00 BINK Connect 2400",
      "* 07 Mar 02:00:10 BINK Human caller, starting the BBS",
      "# 07 Mar 03:00:00 BINK Connect 2400",
      "# 07 Mar 03:00:05 BINK No Carrier",
      "* 07 Mar 04:00:00 BINK Processing node 1:234/9",
      ": 07 Mar 04:00:01 BINK Dialing 1-555-0109",
      "# 07 Mar 04:00:20 BINK Connect 2400",
  };
  const CallLog log = scannedCalls(lines);
  struct Expected {
    std::string start;
    std::string end;
    std::uint32_t lines;
    CallClosed closed;
    std::string node;
    NodeSource source;
  };
  const std::vector<Expected> expected = {
      // Restarted: ends at its last line before the next call's announcement.
      {"01:00:01", "01:01:30", 3, CallClosed::kRestart, "1:234/5", NodeSource::kAnnounced},
      // The collision's session is the one of the dialled call, answered by another system.
      {"01:05:01", "01:06:00", 5, CallClosed::kEnd, "1:234/5", NodeSource::kSession},
      {"02:00:00", "02:00:10", 2, CallClosed::kRestart, "", NodeSource::kNone},
      {"03:00:00", "03:00:05", 2, CallClosed::kNoConnect, "", NodeSource::kNone},
      {"04:00:01", "04:00:20", 2, CallClosed::kLogEnd, "1:234/9", NodeSource::kAnnounced},
  };
  ASSERT_EQ(log.records.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const CallRecord& r = log.records[i];
    EXPECT_EQ(r.startTime(), expected[i].start);
    EXPECT_EQ(r.endTime(), expected[i].end);
    EXPECT_EQ(r.lines, expected[i].lines);
    EXPECT_EQ(r.closed(), expected[i].closed);
    EXPECT_EQ(r.hasNode ? nodeText(r.node) : "", expected[i].node);
    EXPECT_EQ(r.nodeSource(), expected[i].source);
  }
  EXPECT_FALSE(log.records[1].extracted == 0);
  EXPECT_EQ(log.oneLineSessions, 0);

  // Escape at the end: the open session was stopped, not ended by the log.
  ReportRequest stopped = request(2025);
  stopped.scan.stopped = true;
  const CallReport report = reportOf(lines, stopped);
  EXPECT_EQ(report.log.records.back().closed(), CallClosed::kStopped);
}

TEST(CallTracker, AnnouncementsThatNameNoNode) {
  for (const char* before : {"* 07 Mar 01:00:00 BINK Processing node 1:234/5 and more",
                             "* 07 Mar 01:00:00 BINK Processing node 1:234",
                             "* 07 Mar 01:00:00 BINK Processing nodes 1:234/5"}) {
    SCOPED_TRACE(before);
    const CallRecord r = onlyRecord({before, ": 07 Mar 01:00:01 BINK Dialing 1-555-0105",
                                     "# 07 Mar 01:00:30 BINK Busy",
                                     "+ 07 Mar 01:00:31 BINK End of connection attempt"});
    EXPECT_FALSE(r.hasNode);
  }
  // Not the line just before the begin line.
  const CallRecord earlier = onlyRecord(
      {"* 07 Mar 01:00:00 BINK Processing node 1:234/5", ": 07 Mar 01:00:00 BINK Starting Event 2",
       ": 07 Mar 01:00:01 BINK Dialing 1", "+ 07 Mar 01:00:31 BINK End of connection attempt"});
  EXPECT_FALSE(earlier.hasNode);
  EXPECT_EQ(announcedNode("x PROCESSING NODE 2:250/123.4"), (NodeAddress{2, 250, 123, 4}));
}

// A toll call whose lines and announcement name no node is booked to the node its number
// reached in most other calls, the latest one of a tie.
TEST(CallReport, FailedTriesBookedToTheNodeTheNumberReached) {
  std::vector<std::string> lines;
  const auto add = [&lines](const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
  };
  const auto busy = [](const std::string& number) {
    return std::vector<std::string>{": 07 Mar 05:00:00 BINK Dialing " + number,
                                    "# 07 Mar 05:00:20 BINK Busy",
                                    "+ 07 Mar 05:00:21 BINK End of connection attempt"};
  };
  add(busy("555-1"));
  add(outgoingCall("07 Mar", "1:1/1", "555-1", 3600, 60));
  add(outgoingCall("07 Mar", "1:1/2", "555-1", 7200, 60));
  add(outgoingCall("07 Mar", "1:1/1", "555-1", 9000, 60));
  add(busy("555-2"));
  add(outgoingCall("07 Mar", "1:2/1", "555-2", 10000, 60));
  add(outgoingCall("07 Mar", "1:2/2", "555-2", 11000, 60));
  add(busy("555-3"));
  const CallReport report = reportOf(lines, request(2026));
  ASSERT_EQ(report.log.records.size(), 8u);
  const CallRecord& first = report.log.records[0];
  EXPECT_EQ(nodeText(first.node), "1:1/1");  // two calls against one
  EXPECT_EQ(first.nodeSource(), NodeSource::kNumber);
  EXPECT_EQ(nodeText(report.log.records[4].node), "1:2/2");  // a tie: the latest
  EXPECT_FALSE(report.log.records[7].hasNode);               // a number never reached
  EXPECT_EQ(report.nodes.back().name, "");
  EXPECT_EQ(report.nodes.back().totals.tollCalls, 1);
}

// Counted in parts on several threads, the node a number reached most is the one of the whole
// log: a node most often in every part but not in all, and a tie that the latest record breaks.
TEST(CallReport, NumbersCountedInPartsBookTheNodeOfTheWholeLog) {
  struct Case {
    const char* name;
    std::vector<int> nodes;  // the node of each record that names one, in order
    std::uint32_t booked;
  };
  std::vector<int> mostly;  // 2 in every tenth of the log, 1 more often in all
  for (int i = 0; i < 120; ++i) {
    mostly.push_back(i < 60 || i % 6 == 0 ? 1 : 2);
  }
  std::vector<int> tie;  // 60 each, 2 the latest
  for (int i = 0; i < 120; ++i) {
    tie.push_back(i % 2 == 0 ? 1 : 2);
  }
  const Case cases[] = {{"most in all", mostly, 1}, {"a tie", tie, 2}};
  for (const Case& c : cases) {
    for (const std::size_t threads : {1, 3}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << threads << " threads");
      CallLog log;
      const std::uint32_t number = log.numbers.intern("555-1");
      for (const int node : c.nodes) {
        CallRecord call;
        call.toll = 1;
        call.number = number;
        call.node = {1, 1, static_cast<std::uint32_t>(node), 0};
        call.hasNode = 1;
        call.nodeFrom = static_cast<std::uint8_t>(NodeSource::kSession);
        log.records.push_back(call);
      }
      CallRecord unnamed;
      unnamed.toll = 1;
      unnamed.number = number;
      log.records.push_back(unnamed);
      ReportRequest r = request(2024, "27");
      r.threads = threads;
      const CallReport report = buildCallReport(std::move(log), r);
      const CallRecord& booked = report.log.records.back();
      EXPECT_EQ(booked.nodeSource(), NodeSource::kNumber);
      EXPECT_EQ(booked.node.node, c.booked);
    }
  }
}

TEST(CallReport, FlatRateRoundsEachCallAndCostsTooLargeAreNull) {
  // 180 s bill 4 minutes: 110 cents at 27.5; 60 s bill 2 minutes: 55 cents.
  const std::vector<std::string> lines = [] {
    std::vector<std::string> all = outgoingCall("07 Mar", "1:234/5", "1", 0, 180);
    const std::vector<std::string> second = outgoingCall("07 Mar", "1:234/5", "1", 600, 60);
    all.insert(all.end(), second.begin(), second.end());
    return all;
  }();
  const CallReport fraction = reportOf(lines, request(2026, "27.25"));
  ASSERT_EQ(fraction.calls.size(), 2u);
  EXPECT_EQ(fraction.log.records[0].costCents, 109);  // 109.0
  EXPECT_EQ(fraction.log.records[1].costCents, 54);   // 54.5, to the even cent
  EXPECT_EQ(fraction.extractedSummaryCents, 164);     // 6 minutes at 27.25 = 163.5, rounded once
  EXPECT_EQ(fraction.extracted.costCents, 163);

  const CallReport huge = reportOf(lines, request(2026, "3.402823E+38"));
  EXPECT_EQ(huge.costsTooLarge, 2);
  EXPECT_EQ(huge.log.records[0].costKnown, 0);
  EXPECT_EQ(huge.totals.costCents, 0);
  EXPECT_EQ(huge.extractedSummaryCents, std::nullopt);
}

// Costs that add up past 64-bit cents stay at the largest sum instead of overflowing (the
// sanitizer build fails on an overflow): two calls near the limit, and a call after that.
TEST(CallTotals, CostsPastSixtyFourBitsStayAtTheLargestSum) {
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  CallRecord call;
  call.toll = true;
  call.costCents = most / 2 + 1;
  CallTotals totals;
  totals.add(call);
  EXPECT_EQ(totals.costCents, most / 2 + 1);
  totals.add(call);
  EXPECT_EQ(totals.costCents, most);
  call.costCents = 5;
  totals.add(call);
  EXPECT_EQ(totals.costCents, most);
  EXPECT_EQ(totals.tollCalls, 3);
}

// The sample under the example tariff in 1991, as the README's table works it out, and the
// same calls under a second tariff of one rate: its costs per call and in all.
TEST(CallReport, SampleUnderTheExampleTariffAndASecond) {
  const Tariff tariff = parseTariff(sourceFile("examples/tariff.toml"), "examples/tariff.toml");
  const Tariff flat = parseTariff(
      "name = \"One rate\"\n[bands]\nall = { days = \"Mon-Sun\" }\n"
      "[default]\nunit = \"60/60\"\nper_unit = 10\n",
      "flat.toml");
  ReportRequest r = request(1991, "27");
  r.tariffs = {{&tariff, "examples/tariff.toml"}, {&flat, "flat.toml"}};
  const CallReport report = reportOf(sampleLogLines(), r);
  struct Priced {
    std::string start;
    std::int64_t cents;
    std::string destination;
    std::string bands;
    std::int64_t units;
    std::int32_t billed;
    std::optional<std::int64_t> second;
  };
  std::vector<Priced> toll;
  for (const std::size_t i : report.calls) {
    const CallRecord& call = report.log.records[i];
    if (!call.toll) {
      continue;
    }
    const CallTariffing& reasons = report.tariffing[i];
    toll.push_back({std::string(call.startTime()), call.costCents,
                    std::string(report.tariffTexts.text(reasons.destination)),
                    bandsText(report, reasons.bands), reasons.units, call.billedS,
                    reasons.secondCents});
  }
  const std::vector<Priced> expected = {
      {"01:15:04", 0, "Tolltown", "", 0, 0, 0},
      {"01:20:04", 29, "Tolltown", "night", 32, 216, 40},
      {"23:58:21", 31, "Tolltown", "night", 34, 228, 40},
      {"02:05:16", 0, "Tolltown", "", 0, 0, 0},
      {"02:10:16", 12, "Tolltown", "night", 9, 78, 20},
      {"14:00:05", 130, "Tolltown", "day", 47, 306, 60},
      {"16:20:04", 215, "overseas", "day", 2, 120, 20},
  };
  ASSERT_EQ(toll.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].start);
    EXPECT_EQ(toll[i].start, expected[i].start);
    EXPECT_EQ(toll[i].cents, expected[i].cents);
    EXPECT_EQ(toll[i].destination, expected[i].destination);
    EXPECT_EQ(toll[i].bands, expected[i].bands);
    EXPECT_EQ(toll[i].units, expected[i].units);
    EXPECT_EQ(toll[i].billed, expected[i].billed);
    EXPECT_EQ(toll[i].second, expected[i].second);
  }
  EXPECT_EQ(report.totals.costCents, 417);
  EXPECT_EQ(report.secondTotalCents, 180);
  // The summary block keeps the flat rate: 14 minutes at 27 cents.
  EXPECT_EQ(report.extractedSummaryCents, 378);
  ASSERT_EQ(report.tariffs.size(), 2u);
  EXPECT_EQ(report.tariffs[1].name, "One rate");
}

// 29 February 1995 cannot be placed: a busy call there costs nothing when unconnected calls are
// free, a connected one the flat rate.
TEST(CallReport, CallsTheTariffCannotPlace) {
  const Tariff tariff = parseTariff(sourceFile("examples/tariff.toml"), "examples/tariff.toml");
  std::vector<std::string> lines = {": 29 Feb 10:00:00 BINK Dialing 1-555-0105",
                                    "# 29 Feb 10:00:20 BINK Busy",
                                    "+ 29 Feb 10:00:21 BINK End of connection attempt"};
  const std::vector<std::string> connected = outgoingCall("29 Feb", "1:234/5", "1-555", 36000, 60);
  lines.insert(lines.end(), connected.begin(), connected.end());
  ReportRequest r = request(1995, "27");
  r.tariffs = {{&tariff, "examples/tariff.toml"}};
  const CallReport report = reportOf(lines, r);
  ASSERT_EQ(report.log.records.size(), 2u);
  EXPECT_EQ(report.log.records[0].costCents, 0);
  EXPECT_EQ(report.log.records[1].costCents, 54);  // 60 s bill 2 minutes at 27
  EXPECT_EQ(report.tariffing[1].destination, text::TextPool::kEmpty);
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
    testing::prepareScan(t, true);
    testing::scanLines(t, lines);
    testing::flushPending(t);
    testing::writeSummary(t);

    const CallReport report = buildCallReport(t.run.scan.tracker->takeLog(), request(2025, "27"));
    const CallTotals& extracted = report.extracted;
    EXPECT_EQ(extracted.sessions, t.run.scan.totals.sessionsExtracted);
    EXPECT_EQ(extracted.tollCalls, t.run.scan.totals.tollCalls);
    EXPECT_EQ(extracted.tollSeconds, t.run.scan.totals.tollSeconds);
    EXPECT_EQ(extracted.billedSeconds, t.run.scan.totals.billedSeconds);
    EXPECT_NE(t.file().find(" = " + text::dollarText(extracted.costCents) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(report.extractedSummaryCents, extracted.costCents);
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
    // Six nodes; an incoming call cut short by the next connect line names none.
    EXPECT_EQ(std::count_if(report.nodes.begin(), report.nodes.end(),
                            [](const GroupTotals& group) { return !group.name.empty(); }),
              6);
    EXPECT_GT(report.months.size(), 3u);
    EXPECT_EQ(report.months.front().name.substr(0, 4), "2024");
    EXPECT_EQ(report.months.back().name.substr(0, 4), "2025");
  }
}

// The records of a long log wait in a temporary file, on the scan's side and on the report's:
// every format of the report is the same as with every record in memory, under two tariffs and
// a period that takes part of the log.
TEST(CallReport, RecordsInATemporaryFileGiveTheSameReport) {
  static const char* const kMonths[] = {"Nov", "Dec", "Jan", "Feb"};
  std::mt19937 random(7);
  std::vector<std::string> lines;
  // Enough calls for several chunks of records, of both kinds.
  const std::size_t calls = text::RecordSpool<CallRecord>::kChunkRecords * 3 + 123;
  for (std::size_t call = 0; call < calls; ++call) {
    const std::size_t month = call * 4 / calls;
    char dayMonth[8];
    std::snprintf(dayMonth, sizeof dayMonth, "%02d %s",
                  static_cast<int>(1 + call * 4 * 28 / calls % 28), kMonths[month]);
    std::vector<std::string> callLines = outgoingCall(
        dayMonth, "1:234/" + std::to_string(random() % 9), "555-" + std::to_string(random() % 12),
        static_cast<int>(random() % 86400), static_cast<int>(10 + random() % 900));
    if (random() % 3 == 0) {
      // A long session: the files sent, and now and then the address in a later line.
      std::string stamp = callLines[1].substr(0, 23);
      stamp[0] = '*';
      const auto files = static_cast<int>(6 + random() % 20);
      for (int f = 0; f < files; ++f) {
        callLines.insert(callLines.end() - 1, stamp + (f == 3 && random() % 2 == 0
                                                           ? "Node (2:5/" + std::to_string(f) + ")"
                                                           : "Sent FILE" + std::to_string(f)));
      }
    }
    if (random() % 4 == 0) {
      callLines.erase(callLines.begin() + 2);  // no address: booked by the number
    }
    if (random() % 7 == 0) {
      callLines.pop_back();  // restarted by the next call
    }
    if (random() % 50 == 0) {
      callLines.back() += " " + std::string(600, 'x');  // longer than a batch takes
    }
    lines.insert(lines.end(), callLines.begin(), callLines.end());
  }
  const Tariff tariff = parseTariff(sourceFile("examples/tariff.toml"), "examples/tariff.toml");
  const Tariff pulse =
      parseTariff(sourceFile("examples/tariff-pulse.toml"), "examples/tariff-pulse.toml");

  // The log as a file, read ahead by threads that record its lines, so that the scan takes runs
  // of them at once.
  const std::string dir = testing::makeTempDir();
  const std::string logPath = dir + "/BINKLEY.LOG";
  testing::writeFile(logPath, testing::crlf(lines));
  const auto reportWith = [&](std::size_t memoryBytes, std::size_t batchBytes, bool readAhead) {
    testing::TestRun t;
    t.run.markers = {"DIALING", "CONNECT", "END OF", "CARRIER"};
    t.run.settings.nodeAddress = "1:234/5.0";
    t.run.settings.nodeShort = "1:234/5";
    testing::prepareScan(t, true);
    t.run.scan.tracker = std::make_unique<CallTracker>("DIALING", memoryBytes, batchBytes);
    if (readAhead) {
      const int fd = ::open(logPath.c_str(), O_RDONLY);
      EXPECT_GE(fd, 0);
      text::LineReader reader =
          text::lineReaderForFile(fd, 4096, testing::crlf(lines).size(), 2, std::size_t{1} << 16);
      run::scanLines(t.run.scan, reader, t.run.extract, t.run.display, t.ports);
      ::close(fd);
    } else {
      testing::scanLines(t, lines);
    }
    testing::flushPending(t);
    CallLog log = t.run.scan.tracker->takeLog();
    EXPECT_EQ(log.records.spilled(), memoryBytes == 1);
    ReportRequest r = request(2025, "27.5", Period{dayKey(2024, 12, 10), dayKey(2025, 2, 3)});
    r.tariffs = {{&tariff, "examples/tariff.toml"}, {&pulse, "examples/tariff-pulse.toml"}};
    r.node = "1:234/5";
    r.recordMemoryBytes = memoryBytes;
    r.threads = batchBytes == 0 ? 1 : 3;
    return buildCallReport(std::move(log), r);
  };
  // The sessions followed line by line on the scan's thread; and on the tracker's own, the lines
  // and the runs of lines handed over in many batches.
  const CallReport inMemory = reportWith(std::size_t{1} << 30, 0, false);
  const CallReport inFile = reportWith(1, 4096, true);
  const CallReport inMemoryBatched = reportWith(std::size_t{1} << 30, 1000, true);
  ASSERT_TRUE(inFile.log.records.spilled());
  ASSERT_TRUE(inFile.tariffing.spilled());
  EXPECT_GT(inMemory.calls.size(), calls / 3);
  EXPECT_LT(inMemory.calls.size(), inMemory.log.records.size());
  TextOptions everyCall;
  everyCall.calls = CallList::kAll;
  for (const ReportFormat format :
       {ReportFormat::kCsv, ReportFormat::kJson, ReportFormat::kText, ReportFormat::kHtml}) {
    SCOPED_TRACE(kReportFormatNames[static_cast<std::size_t>(format)]);
    const std::string expected = formatReport(inMemory, format, everyCall);
    EXPECT_GT(expected.size(), 10000u);
    EXPECT_TRUE(formatReport(inFile, format, everyCall) == expected);
    EXPECT_TRUE(formatReport(inMemoryBatched, format, everyCall) == expected);
    // Made on several threads in slices of any size, the records in memory or in the file: the
    // pieces taken in order are the same report.
    for (const RowWork work :
         {RowWork{2, 1}, RowWork{3, 7}, RowWork{8, 1000}, RowWork{4, 0}, RowWork{1, 333}}) {
      SCOPED_TRACE(::testing::Message()
                   << work.threads << " threads, slices of " << work.callsPerSlice);
      for (const CallReport* report : {&inMemory, &inFile}) {
        std::string pieces;
        std::size_t largest = 0;
        formatReport(
            *report, format,
            [&](std::string_view piece) {
              pieces.append(piece);
              largest = std::max(largest, piece.size());
            },
            everyCall, work);
        EXPECT_TRUE(pieces == expected);
        if (format == ReportFormat::kHtml) {
          // The page goes out as it is made, never held whole.
          EXPECT_LT(largest, expected.size() / 2);
        }
      }
    }
  }
}

// The text list's total, the hours' costs of the charts and the HTML bill's total add the calls'
// costs in order, stopping at the largest sum: added slice by slice on several threads they are
// the same, with costs below 0 that bring a stopped sum down again.
TEST(CallReport, TotalsAddUpAlikeInSlices) {
  // The cost of the i-th call in units of big: sums that go down from the largest and below
  // the smallest, and sums that reach the largest and then go up and down by the same amount.
  const std::vector<std::int64_t (*)(std::size_t)> patterns = {
      [](std::size_t i) -> std::int64_t { return i % 4 == 3 ? -2 : 1; },
      [](std::size_t i) -> std::int64_t { return i < 12 || i % 4 < 2 ? 1 : -1; }};
  for (const auto& [big, pattern] :
       {std::pair{std::int64_t{1234}, patterns[0]},
        std::pair{std::numeric_limits<std::int64_t>::max() / 3, patterns[0]},
        std::pair{std::numeric_limits<std::int64_t>::max() / 3, patterns[1]}}) {
    SCOPED_TRACE(big);
    CallLog log;
    for (int i = 0; i < 40; ++i) {
      CallRecord call;
      call.toll = 1;
      call.number = log.numbers.intern("555-" + std::to_string(i % 3));
      // Two hours of two days, so that the charts add them up.
      std::memcpy(call.start.data(), i % 2 == 0 ? "10:00:00" : "11:30:00", 8);
      call.startSize = 8;
      call.day = static_cast<std::uint8_t>(1 + i / 20);
      call.month = 3;
      log.records.push_back(call);
    }
    ReportRequest r = request(2024, "27");
    std::size_t next = 0;
    r.pricer = [&next, big, pattern](const CallRecord&, std::string_view) {
      return pattern(next++) * big;
    };
    const CallReport report = buildCallReport(std::move(log), r);
    const HourFigures hours = hourFigures(report);
    for (const RowWork work : {RowWork{3, 1}, RowWork{2, 5}}) {
      const HourFigures sliced = hourFigures(report, work);
      EXPECT_EQ(sliced.calls, hours.calls);
      EXPECT_EQ(sliced.cents, hours.cents);
      EXPECT_EQ(sliced.weekCents, hours.weekCents);
    }
    for (const ReportFormat format : {ReportFormat::kText, ReportFormat::kHtml}) {
      // In one slice the costs are added one by one.
      const std::string expected = formatReport(report, format);
      for (const RowWork work : {RowWork{3, 1}, RowWork{2, 5}}) {
        std::string pieces;
        formatReport(
            report, format, [&pieces](std::string_view piece) { pieces.append(piece); }, {}, work);
        EXPECT_EQ(pieces, expected);
      }
    }
  }
}

}  // namespace
}  // namespace vortelin::toll
