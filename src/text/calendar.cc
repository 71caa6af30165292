/*
 * Checks calendar days with the chrono library and formats dates and durations through snprintf
 * into local buffers, keeping no state between calls.
 */
#include "text/calendar.h"

#include <chrono>
#include <cstdio>

namespace vortelin::text {

bool isCalendarDay(int year, int month, int day) {
  // Checked before the conversion, since std::chrono::month and day need not keep values above
  // 255.
  if (month < 1 || month > 12 || day < 1 || day > 31) {
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  return date.ok();
}

std::string dateText(int year, int month, int day) {
  // Holds three ints of 11 characters, two hyphens and the terminator: 36 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::string monthText(int year, int month) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d", year, month);
  return text;
}

std::string durationText(std::int64_t seconds, int hourDigits) {
  // Negated as unsigned, so even the lowest int64 has a magnitude without overflow.
  const std::uint64_t total =
      seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  char text[48];
  // 3725 seconds give 01:02:05.
  std::snprintf(text, sizeof text, "%0*llu:%02llu:%02llu", hourDigits,
                static_cast<unsigned long long>(total / 3600),
                static_cast<unsigned long long>(total / 60 % 60),
                static_cast<unsigned long long>(total % 60));
  return text;
}

}  // namespace vortelin::text
