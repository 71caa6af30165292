// The summary block that ends a completed run's part of the extract file: the number of
// extracts and toll calls, the real and the billed toll time, the cost per minute and the cost.
#pragma once

#include <string>
#include <string_view>

#include "extract/log_stamp.h"
#include "toll/toll_totals.h"

namespace vortelin::toll {

// The six lines of the summary block, CR LF ended; each of the first five gets its own stamp.
// costText is the cost per minute in cents as the run shows it.
std::string summaryBlockText(extract::LogStamper& stamper, const TollTotals& totals,
                             std::string_view costText, const SummaryTexts& texts);

}  // namespace vortelin::toll
