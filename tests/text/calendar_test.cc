/*
 * Pins the calendar rules with fixed cases: which year, month and day triples exist, and how
 * dates, months and durations in seconds read as text.
 */
#include "text/calendar.h"

#include <gtest/gtest.h>

namespace vortelin::text {
namespace {

TEST(Calendar, DaysThatExist) {
  struct Case {
    int year, month, day;
    bool exists;
  };
  // 2000 divides by 400 and has a 29 February; 1900 divides by 100 but not by 400 and has none.
  const Case cases[] = {
      {2024, 2, 29, true}, {2023, 2, 29, false}, {2000, 2, 29, true},  {1900, 2, 29, false},
      {1991, 4, 30, true}, {1991, 4, 31, false}, {1991, 12, 31, true}, {1991, 13, 1, false},
      {1991, 0, 1, false}, {1991, 1, 0, false},  {1, 1, 1, true},      {9999, 12, 31, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isCalendarDay(c.year, c.month, c.day), c.exists)
        << c.year << '-' << c.month << '-' << c.day;
  }
}

TEST(Calendar, DatesAndDurationsAsText) {
  EXPECT_EQ(dateText(1991, 3, 7), "1991-03-07");
  EXPECT_EQ(dateText(1, 1, 1), "0001-01-01");
  EXPECT_EQ(monthText(1991, 12), "1991-12");
  EXPECT_EQ(durationText(0), "00:00:00");
  EXPECT_EQ(durationText(3 * 3600 + 4 * 60 + 5), "03:04:05");
  // The second argument is the fewest digits for the hours: 1 gives "3", while 125 hours still
  // come out whole.
  EXPECT_EQ(durationText(3 * 3600 + 4 * 60 + 5, 1), "3:04:05");
  EXPECT_EQ(durationText(125 * 3600 + 59, 1), "125:00:59");
  // The sign is dropped: -61 reads as 61 seconds.
  EXPECT_EQ(durationText(-61), "00:01:01");
}

}  // namespace
}  // namespace vortelin::text
