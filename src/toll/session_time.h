// How long a session lasted and how much of it the telephone company bills, from the start and
// end times of day that the session's first and last mailer line carry in columns 10 to 17.
#pragma once

#include <cstdint>
#include <string_view>

namespace vortelin::toll {

// The whole seconds from a start to an end time of day, each HH:MM:SS as far as the line had
// the characters. Each two-character field is read as a number; a missing field, or one that is
// no number, reads as 0. An end hour below the start hour has passed midnight. A duration below
// 0 (the clock went back) counts as 0.
std::int64_t sessionSeconds(std::string_view startTime, std::string_view endTime);

// The seconds billed for a toll call of the duration: every started minute, and an exact minute
// once more (0 s gives 60, 60 s gives 120).
std::int64_t billedSeconds(std::int64_t durationSeconds);

}  // namespace vortelin::toll
