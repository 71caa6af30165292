// The toll totals: the extracted sessions and toll calls, the real and the billed time of the
// toll calls, summed as each session is extracted, and what the billed minutes cost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vortelin::toll {

// The running totals of a run, all zero at start.
struct TollTotals {
  std::int64_t sessionsExtracted = 0;
  std::int64_t tollCalls = 0;
  std::int64_t tollSeconds = 0;
  std::int64_t billedSeconds = 0;  // every call's whole minutes plus one, in seconds
};

// Counts one extracted session from the time texts of its first and last line (HH:MM:SS, or
// shorter); a toll call adds its duration and its billed time.
void addExtractedSession(TollTotals& totals, std::string_view startTime, std::string_view endTime,
                         bool toll);

// The three texts of the summary block: the toll time, the billed time and the cost.
struct SummaryTexts {
  std::string tollTime;
  std::string billedTime;
  std::string cost;
};

// The cost of the totals' billed minutes at a cost per minute in cents (number text), as the
// summary block shows it: worked once over all minutes in single precision, rounded to the
// whole cent. No sessions cost 0; a cost too large for the block's forms throws Failure 6.
std::int32_t summaryCostCents(const TollTotals& totals, std::string_view costText);

// The texts for the totals at a cost per minute in cents (number text). A cost too large for its
// forms throws Failure 6.
SummaryTexts summaryTexts(const TollTotals& totals, std::string_view costText);

// A count of seconds as HH:MM:SS; the hour field has at least two digits and as many as the
// hours need, and a negative count shows without its sign.
std::string durationText(std::int64_t seconds);

}  // namespace vortelin::toll
