/*
 * Checks how a clock reading becomes a date, a time of day and a count of seconds. Every test but
 * the last builds its reading with at(), and passes it to the formatting functions directly or
 * through fixedClock, so the results do not depend on when they run. The last one asks the system
 * clock and can check only ranges and the shape of the text.
 */
#include "text/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace vortelin::text {
namespace {

// The date is the same in every reading, so a test that needs another one overwrites those fields.
ClockReading at(int hour, int minute, int second, int hundredths) {
  ClockReading reading;
  reading.year = 1991;
  reading.month = 3;
  reading.day = 5;
  reading.hour = hour;
  reading.minute = minute;
  reading.second = second;
  reading.hundredths = hundredths;
  return reading;
}

TEST(Clock, FixedClockGivesItsReading) {
  Clock clock = fixedClock(at(14, 2, 9, 50));
  ClockReading reading = clock();
  EXPECT_EQ(reading.year, 1991);
  EXPECT_EQ(reading.hour, 14);
  EXPECT_EQ(reading.hundredths, 50);
  EXPECT_EQ(clockTime(clock()), "14:02:10");
}

TEST(Clock, Date) {
  EXPECT_EQ(clockDate(at(0, 0, 0, 0)), "03-05-1991");
  ClockReading reading = at(0, 0, 0, 0);
  reading.year = 2024;
  reading.month = 12;
  reading.day = 31;
  EXPECT_EQ(clockDate(reading), "12-31-2024");
}

struct TimeCase {
  int hour, minute, second, hundredths;
  const char* text;
};

// The cases at 49 and 50 hundredths fix where rounding turns. The carry runs up through minutes
// and hours, 12:59:59.50 giving 13:00:00, but does not wrap at midnight: 23:59:59.50 gives
// 24:00:00.
const TimeCase kTimeCases[] = {
    {14, 2, 9, 50, "14:02:10"},   {14, 2, 9, 49, "14:02:09"},   {0, 0, 0, 0, "00:00:00"},
    {9, 5, 7, 0, "09:05:07"},     {12, 59, 59, 50, "13:00:00"}, {23, 59, 59, 49, "23:59:59"},
    {23, 59, 59, 50, "24:00:00"}, {23, 59, 59, 60, "24:00:00"}, {23, 59, 59, 99, "24:00:00"},
    {10, 30, 59, 75, "10:31:00"},
};

TEST(Clock, TimeRoundsToTheNearestSecond) {
  for (const auto& c : kTimeCases) {
    EXPECT_EQ(clockTime(at(c.hour, c.minute, c.second, c.hundredths)), c.text) << c.text;
  }
}

TEST(Clock, LastHalfSecondOfTheDayKeepsTheOldDate) {
  Clock clock = fixedClock(at(23, 59, 59, 60));
  EXPECT_EQ(clockTime(clock()), "24:00:00");
  // The carry stops at the time: 24:00:00 beside the old date still names the right instant, where
  // 00:00:00 would be a day off.
  EXPECT_EQ(clockDate(clock()), "03-05-1991");
}

TEST(Clock, Seconds) {
  EXPECT_EQ(clockSeconds(at(0, 0, 0, 0)), 0.0f);
  EXPECT_EQ(clockSeconds(at(0, 0, 1, 50)), 1.5f);
  EXPECT_EQ(clockSeconds(at(1, 2, 3, 0)), 3723.0f);
  EXPECT_EQ(clockSeconds(at(14, 2, 9, 50)), 50529.5f);
  // Floats of this size are 1/128 apart, so 86399.99 becomes 86399.9921875, the nearest one.
  EXPECT_EQ(clockSeconds(at(23, 59, 59, 99)), 86399.9921875f);
  EXPECT_EQ(clockSeconds(at(0, 0, 0, 10)), 0.1f);
}

TEST(Clock, SystemClockGivesAPlausibleReading) {
  ClockReading reading = systemClock()();
  EXPECT_GE(reading.year, 2000);
  EXPECT_GE(reading.month, 1);
  EXPECT_LE(reading.month, 12);
  EXPECT_GE(reading.day, 1);
  EXPECT_LE(reading.day, 31);
  EXPECT_GE(reading.hour, 0);
  EXPECT_LE(reading.hour, 23);
  EXPECT_LE(reading.minute, 59);
  EXPECT_LE(reading.second, 59);
  EXPECT_GE(reading.hundredths, 0);
  EXPECT_LE(reading.hundredths, 99);
  EXPECT_TRUE(std::regex_match(clockDate(reading), std::regex(R"(\d\d-\d\d-\d{4})")));
  EXPECT_TRUE(std::regex_match(clockTime(reading), std::regex(R"(\d\d:\d\d:\d\d)")));
}

}  // namespace
}  // namespace vortelin::text
