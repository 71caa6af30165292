// The toll totals: the real and the billed time of the extracted toll calls and what the billed
// minutes cost, summed from the session table after the scan.
#pragma once

#include <cstdint>
#include <string>

#include "run/run_state.h"

namespace vortelin::toll {

// Sets the toll and billed seconds from the session table and appends the summary block with
// the toll time, the billed time and the cost. A cost too large for its forms throws Failure 6
// before anything is written.
void computeTollTotals(run::RunState& run);

// A count of seconds as HH:MM:SS; the hour field has at least two digits and as many as the
// hours need, and a negative count shows without its sign.
std::string durationText(std::int64_t seconds);

}  // namespace vortelin::toll
