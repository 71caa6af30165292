/*
 * Checks how call durations are formatted and how toll sessions add up to seconds, billed time and
 * cost. The totals tests feed start and end texts into a fresh TestRun, have the summary written,
 * then read the run's totals or the text of the appended block. A cost, where a test needs one,
 * has to be in the settings before the summary is written. The expected values follow one billing
 * rule: each toll call pays for its whole minutes plus one.
 */
#include "toll/toll_totals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extract/run_fixture.h"
#include "text/failure.h"

namespace vortelin::toll {
namespace {

using testing::TestRun;

// One extracted session: its start and end time texts and its kind.
struct SessionRow {
  std::string startTime;
  std::string endTime;
  std::string kind;
};

// Counts extracted sessions as the driver does when it extracts them.
void addSessions(TestRun& t, const std::vector<SessionRow>& rows) {
  for (const SessionRow& row : rows) {
    // Only the exact text "TOLL" marks a session as a toll call; another kind, such as "FREE", is
    // passed on as not toll.
    addExtractedSession(t.run.scan.totals, row.startTime, row.endTime, row.kind == "TOLL");
  }
}

// The text after the stamp of line n (from 1) of the last block appended.
std::string summaryLine(const TestRun& t, int n) {
  const std::string block = t.blocks().back();
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) {
    start = block.find("\r\n", start) + 2;
  }
  const std::string line = block.substr(start, block.find("\r\n", start) - start);
  return line.size() > 23 ? line.substr(23) : line;
}

TEST(DurationText, Forms) {
  // A negative duration shows its magnitude, so -600 gives ten minutes. INT64_MIN ends one second
  // later than INT64_MAX because its magnitude is one greater.
  const std::vector<std::pair<std::int64_t, const char*>> cases = {
      {0, "00:00:00"},
      {59, "00:00:59"},
      {3661, "01:01:01"},
      {86399, "23:59:59"},
      {359999, "99:59:59"},
      // Past 99 hours the hour field grows instead of wrapping.
      {360000, "100:00:00"},
      {363723, "101:02:03"},
      {9999480, "2777:38:00"},
      {-600, "00:10:00"},
      // Past 2^24 seconds (194 days) no second is lost to a single-precision step.
      {16777217, "4660:20:17"},
      {INT64_MAX, "2562047788015215:30:07"},
      {INT64_MIN, "2562047788015215:30:08"},
  };
  for (const auto& [seconds, text] : cases) {
    SCOPED_TRACE(seconds);
    EXPECT_EQ(durationText(seconds), text);
  }
}

TEST(TollTotals, BillingOfOneCall) {
  struct Case {
    const char* name;
    std::string start;
    std::string end;
    std::int64_t tollSeconds;
    std::int64_t billedSeconds;
  };
  // Billed time is (whole minutes + 1) x 60: 125 s holds 2 whole minutes, so 3 are billed, or 180
  // s. An exact 60 s therefore already costs two minutes. An end hour below the start hour counts
  // as the next day, while an earlier end within the same hour counts as 0 s and still bills one
  // minute.
  const std::vector<Case> cases = {
      {"0 s", "10:00:00", "10:00:00", 0, 60},
      {"1 s", "10:00:00", "10:00:01", 1, 60},
      {"59 s", "10:00:00", "10:00:59", 59, 60},
      {"60 s", "10:00:00", "10:01:00", 60, 120},
      {"61 s", "10:00:00", "10:01:01", 61, 120},
      {"119 s", "10:00:00", "10:01:59", 119, 120},
      {"120 s", "10:00:00", "10:02:00", 120, 180},
      {"125 s", "10:00:00", "10:02:05", 125, 180},
      {"over an hour", "10:59:50", "11:00:10", 20, 60},
      {"over midnight", "23:59:50", "00:00:10", 20, 60},
      {"clock went back", "10:30:00", "10:20:00", 0, 60},
      {"cut-off end time", "12:00:00", "12:3", 180, 240},
      // An empty end hour reads as 0, which lies before 12 and so on the next day.
      {"no end time", "12:00:00", "", 43200, 43260},
      {"garbled times", "Dialing ", ".%:.%:.%", 0, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun t;
    addSessions(t, {{c.start, c.end, "TOLL"}});
    testing::writeSummary(t);
    EXPECT_EQ(t.run.scan.totals.tollSeconds, c.tollSeconds);
    EXPECT_EQ(t.run.scan.totals.billedSeconds, c.billedSeconds);
  }
}

TEST(TollTotals, TotalsOfMoreThanOneHundredHours) {
  TestRun t;
  t.run.settings.costText = "27";
  // Five calls of 20:12:00, each billed 1213 minutes.
  for (int i = 0; i < 5; ++i) {
    addSessions(t, {{"01:00:00", "21:12:00", "TOLL"}});
  }
  testing::writeSummary(t);
  // Five calls of 72720 s make 363600 s, or 101 hours.
  EXPECT_EQ(summaryLine(t, 2), "Actual TOLL session time     = 101:00:00");
  EXPECT_EQ(summaryLine(t, 3), "TelCo will charge me for     = 101:05:00");
  // 5 x 1213 is 6065 minutes, and at 27 cents each that is 163755 cents.
  EXPECT_EQ(summaryLine(t, 5), "(6065 toll minutes)          = $1637.55");
}

TEST(TollTotals, FreeCallsAreNotBilledAndTheClockGoingBackLowersNoOtherCall) {
  TestRun t;
  addSessions(t, {{"10:00:00", "10:05:00", "FREE"},
                  {"11:00:00", "11:01:30", "TOLL"},
                  {"10:30:00", "10:20:00", "TOLL"},
                  {"12:00:00", "12:00:30", "TOLL"}});
  testing::writeSummary(t);
  // The toll calls last 90, 0 and 30 s. Were the backward call counted as -600 s, it would eat
  // into the other two.
  EXPECT_EQ(t.run.scan.totals.tollSeconds, 120);
  EXPECT_EQ(t.run.scan.totals.billedSeconds, 120 + 60 + 60);
  EXPECT_EQ(summaryLine(t, 2), "Actual TOLL session time     = 00:02:00");
  EXPECT_EQ(summaryLine(t, 3), "TelCo will charge me for     = 00:04:00");
}

TEST(TollTotals, CostOfTheBilledMinutes) {
  struct Case {
    const char* cost;
    int billedMinutes;
    const char* text;
  };
  // The cost is in cents per minute, and a half cent goes to the even neighbour: 3 x 27.5 is 82.5
  // and gives 82, while 3 x 30.5 is 91.5 and gives 92.
  const std::vector<Case> cases = {
      {"27", 12, "$3.24"}, {"27.5", 3, "$0.82"}, {"5", 1, "$0.05"},
      {"10", 10, "$1.00"}, {"0", 7, "$0.00"},    {"30.5", 3, "$0.92"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cost) + " x " + std::to_string(c.billedMinutes));
    TestRun t;
    t.run.settings.costText = c.cost;
    // A call of m - 1 whole minutes is billed m minutes.
    const int minutes = c.billedMinutes - 1;
    addSessions(t, {{"10:00:00",
                     "10:" + std::string(minutes < 10 ? "0" : "") + std::to_string(minutes) + ":00",
                     "TOLL"}});
    testing::writeSummary(t);
    EXPECT_EQ(t.run.scan.totals.billedSeconds, c.billedMinutes * 60);
    const std::string line = summaryLine(t, 5);
    // Compares only what follows the equals sign, as the label before it carries the minute count.
    EXPECT_EQ(line.substr(line.find(" = ") + 3), c.text);
  }
}

TEST(TollTotals, CostBeyondItsFormsFailsWithSixAndWritesNothing) {
  // Over 100 minutes, 1E38 becomes 1E40, beyond single precision, and 3E7 becomes 3E9, beyond a
  // signed 32-bit integer.
  for (const char* cost : {"1E38", "3E7"}) {
    SCOPED_TRACE(cost);
    TestRun t;
    t.run.settings.costText = cost;
    addSessions(t, {{"10:00:00", "10:99:00", "TOLL"}});  // 100 billed minutes
    try {
      testing::writeSummary(t);
      FAIL() << "the cost must overflow";
    } catch (const text::Failure& failure) {
      EXPECT_EQ(failure.number, text::kOverflow);
    }
    // The failure has to come before the block is appended, so no partial summary is left behind.
    EXPECT_TRUE(t.blocks().empty());
  }
}

}  // namespace
}  // namespace vortelin::toll
