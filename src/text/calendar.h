// Days of the calendar and spans of time as the program checks and writes them.
#pragma once

#include <cstdint>
#include <string>

namespace vortelin::text {

// True when the day exists in the (proleptic Gregorian) calendar: 29 February only in a leap
// year, no month 0 or 13, no day 0.
bool isCalendarDay(int year, int month, int day);

// YYYY-MM-DD, each part zero-filled to its width.
std::string dateText(int year, int month, int day);

// YYYY-MM.
std::string monthText(int year, int month);

// Seconds as hours, minutes and seconds joined by ":": the hours at least hourDigits wide and as
// wide as they need, the minutes and seconds two digits. A negative count shows its magnitude.
std::string durationText(std::int64_t seconds, int hourDigits = 2);

}  // namespace vortelin::text
