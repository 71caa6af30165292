// The stamp that begins every line the program writes into the extract file itself:
// "F DD Mon HH:MM:SS VORT " with the flag F, 23 characters, laid out like the mailer's own lines
// so that the time stands in columns 10 to 17.
#pragma once

#include <array>
#include <string>

#include "run/run_state.h"
#include "text/clock.h"

namespace vortelin::extract {

// The month abbreviations, entry 0 for January.
inline constexpr std::array<const char*, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The stamp for a flag at one clock reading; the time is rounded to the nearest second.
std::string logStampFor(const text::ClockReading& reading, char flag);

// The stamp for a flag at the current time, reading the run's clock once.
std::string makeLogStamp(run::RunState& run, char flag);

}  // namespace vortelin::extract
