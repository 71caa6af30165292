// The clock. The program reads the date and the time of day only through a Clock, so that a
// test can freeze it; the three text forms are computed from one reading.
#pragma once

#include <functional>
#include <string>

namespace vortelin::text {

// One reading of the clock: the local date and time of day with hundredths of a second.
struct ClockReading {
  int year = 1970;
  int month = 1;   // 1 to 12
  int day = 1;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59
  int hundredths = 0;
};

// Something that can be asked for the current reading.
using Clock = std::function<ClockReading()>;

// The system's local time.
Clock systemClock();

// A clock that always gives the same reading.
Clock fixedClock(ClockReading reading);

// The date as MM-DD-YYYY.
std::string clockDate(const ClockReading& reading);

// The time of day as HH:MM:SS rounded to the nearest second; the hour does not wrap, so the
// last half second of the day gives "24:00:00".
std::string clockTime(const ClockReading& reading);

// Seconds since midnight with hundredths, rounded to a single-precision real.
float clockSeconds(const ClockReading& reading);

}  // namespace vortelin::text
