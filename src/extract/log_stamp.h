// The stamp that begins every line the program writes into the extract file itself:
// "F DD Mon HH:MM:SS VORT " with the flag F, 23 characters, laid out like the mailer's own lines
// so that the time stands in columns 10 to 17.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "text/clock.h"

namespace vortelin::extract {

// The month abbreviations, entry 0 for January.
inline constexpr std::array<const char*, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The stamp for a flag at one clock reading; the time is rounded to the nearest second.
std::string logStampFor(const text::ClockReading& reading, char flag);

// Makes stamps from a clock, reading it once for each stamp but making the text anew only when
// the second it shows has changed.
struct LogStamper {
  text::Clock clock;
  std::string stamp;  // the last stamp made; its flag is replaced for the next one
  text::ClockReading madeAt{};
};

// The stamp for a flag at the current time of the stamper's clock; valid until the next call.
std::string_view makeLogStamp(LogStamper& stamper, char flag);

}  // namespace vortelin::extract
