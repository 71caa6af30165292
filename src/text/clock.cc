#include "text/clock.h"

#include <cstdio>
#include <ctime>

#include "text/calendar.h"

namespace vortelin::text {

namespace {

std::string formatted(const char* format, int a, int b, int c) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

ClockReading readSystemClock() {
  timespec now{};
  // The time of the latest timer tick, a few milliseconds behind at most: the readings are
  // shown to the second, and one costs a fifth of a reading of the processor's counter, which
  // matters when every extracted session of a log of short ones is stamped.
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) {
    clock_gettime(CLOCK_REALTIME, &now);
  }
  // The local time of the last second read: within one second only the hundredths change, so
  // the conversion, the dearer part of a reading, is made once per second.
  thread_local time_t convertedSecond = -1;
  thread_local std::tm local{};
  if (now.tv_sec != convertedSecond) {
    localtime_r(&now.tv_sec, &local);
    convertedSecond = now.tv_sec;
  }
  ClockReading reading;
  reading.year = local.tm_year + 1900;
  reading.month = local.tm_mon + 1;
  reading.day = local.tm_mday;
  reading.hour = local.tm_hour;
  reading.minute = local.tm_min;
  // A leap second shows as the last second of its minute.
  reading.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  reading.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return reading;
}

}  // namespace

Clock systemClock() { return readSystemClock; }

Clock fixedClock(ClockReading reading) {
  return [reading] { return reading; };
}

std::string clockDate(const ClockReading& reading) {
  return formatted("%02d-%02d-%04d", reading.month, reading.day, reading.year);
}

std::string clockTime(const ClockReading& reading) {
  int total = (reading.hour * 60 + reading.minute) * 60 + reading.second;
  if (reading.hundredths >= 50) {
    ++total;  // carries into the minutes and the hours; the hour does not wrap
  }
  return durationText(total);
}

float clockSeconds(const ClockReading& reading) {
  long hundredths =
      ((static_cast<long>(reading.hour) * 60 + reading.minute) * 60 + reading.second) * 100 +
      reading.hundredths;
  // Divided in the extended format, then stored in a single-precision real.
  return static_cast<float>(static_cast<long double>(hundredths) / 100.0L);
}

}  // namespace vortelin::text
