// The summary block that ends a completed run's part of the extract file: the number of
// extracts and toll calls, the real and the billed toll time, the cost per minute and the cost.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace vortelin::toll {

// The six lines of the summary block, CR LF ended; each of the first five gets its own stamp.
std::string summaryBlockText(run::RunState& run, std::string_view tollTime,
                             std::string_view billedTime, std::string_view costText);

// Appends the summary block to the extract file. A file that cannot be opened throws
// OpenFailure naming run.openTarget; a failed write throws Failure.
void writeSummaryBlock(run::RunState& run, std::string_view tollTime, std::string_view billedTime,
                       std::string_view costText);

}  // namespace vortelin::toll
