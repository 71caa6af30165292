/*
 * Checks the stamp text by two routes: logStampFor is handed a reading, while makeLogStamp takes
 * one from the clock set in a TestRun's stamper. From 50 hundredths on, the second rounds up.
 * Stamps made in a row must keep their own flag, date and second, and a month outside the year
 * must throw.
 */
#include "extract/log_stamp.h"

#include <gtest/gtest.h>

#include <vector>

#include "extract/run_fixture.h"
#include "text/failure.h"

namespace vortelin::extract {
namespace {

TEST(LogStamp, Forms) {
  struct Case {
    text::ClockReading reading;
    char flag;
    const char* stamp;
  };
  const std::vector<Case> cases = {
      {{1991, 2, 1, 9, 5, 3, 0}, '+', "+ 01 Feb 09:05:03 VORT "},
      {{1991, 3, 5, 14, 2, 9, 50}, '!', "! 05 Mar 14:02:10 VORT "},
      {{1991, 3, 5, 14, 2, 9, 49}, ':', ": 05 Mar 14:02:09 VORT "},
      {{1991, 1, 31, 0, 0, 0, 0}, ':', ": 31 Jan 00:00:00 VORT "},
      // The last half second of the day rounds to 24:00:00 and keeps the old date.
      {{1991, 12, 31, 23, 59, 59, 60}, '+', "+ 31 Dec 24:00:00 VORT "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(logStampFor(c.reading, c.flag), c.stamp);
  }
}

TEST(LogStamp, ReadsTheRunClockOncePerStamp) {
  testing::TestRun t;
  int readings = 0;
  t.run.scan.stamper.clock = [&readings] {
    ++readings;
    // The count doubles as the second, so each stamp shows which reading it was made from.
    return testing::march5(14, 2, readings);
  };
  EXPECT_EQ(makeLogStamp(t.run.scan.stamper, ':'), ": 05 Mar 14:02:01 VORT ");
  EXPECT_EQ(makeLogStamp(t.run.scan.stamper, ':'), ": 05 Mar 14:02:02 VORT ");
  EXPECT_EQ(readings, 2);
}

// The stamper keeps the text of the second it made last: each stamp must still show its own flag
// and its own rounded second.
TEST(LogStamp, StampsWithinOneSecondShareTheTextButNotTheFlag) {
  testing::TestRun t;
  // The second and third readings share clock second 9 but round to 9 and 10. The last two share
  // the time 14:02:10 but not the date, so text reused by time of day alone would fail.
  const std::vector<std::pair<text::ClockReading, char>> stamps = {
      {testing::march5(14, 2, 9, 10), '!'}, {testing::march5(14, 2, 9, 49), '+'},
      {testing::march5(14, 2, 9, 50), '!'}, {testing::march5(14, 2, 10, 20), ':'},
      {{1991, 3, 6, 14, 2, 10, 20}, ':'},
  };
  const std::vector<std::string> expected = {"! 05 Mar 14:02:09 VORT ", "+ 05 Mar 14:02:09 VORT ",
                                             "! 05 Mar 14:02:10 VORT ", ": 05 Mar 14:02:10 VORT ",
                                             ": 06 Mar 14:02:10 VORT "};
  std::size_t next = 0;
  // Captures next by reference, so the clock follows the loop without being set again.
  t.run.scan.stamper.clock = [&] { return stamps[next].first; };
  for (; next < stamps.size(); ++next) {
    EXPECT_EQ(makeLogStamp(t.run.scan.stamper, stamps[next].second), expected[next]);
  }
}

TEST(LogStamp, MonthOutsideTheYearIsRefused) {
  try {
    logStampFor({1991, 13, 1, 0, 0, 0, 0}, '+');
    FAIL() << "month 13 has no name";
  } catch (const text::Failure& failure) {
    EXPECT_EQ(failure.number, text::kIllegalFunctionCall);
  }
}

}  // namespace
}  // namespace vortelin::extract
