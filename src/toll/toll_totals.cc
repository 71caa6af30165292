/*
 * Adds sessions one at a time to a TollTotals that the caller owns, then turns the sums into
 * summary texts. Counting and pricing are separate steps: the cost text is read only for the
 * summary, so the totals hold no money. With no session counted, both summary functions return
 * fixed zero results before reading it.
 */
#include "toll/toll_totals.h"

#include <array>
#include <cstdio>
#include <limits>

#include "text/calendar.h"
#include "text/failure.h"
#include "text/number_forms.h"
#include "toll/session_time.h"

namespace vortelin::toll {

void addExtractedSession(TollTotals& totals, std::string_view startTime, std::string_view endTime,
                         bool toll) {
  ++totals.sessionsExtracted;
  if (!toll) {
    return;
  }
  ++totals.tollCalls;
  const std::int64_t d = sessionSeconds(startTime, endTime);
  totals.billedSeconds += billedSeconds(d);
  totals.tollSeconds += d;
}

std::int32_t summaryCostCents(const TollTotals& totals, std::string_view costText) {
  if (totals.sessionsExtracted < 1) {
    return 0;
  }
  // Division drops a part minute: 200 billed seconds count as 3 minutes.
  const std::int64_t billedMinutes = text::divTrunc(totals.billedSeconds, 60);
  const long double product =
      static_cast<long double>(text::numericValue(costText)) * billedMinutes;
  // Tested before the cast, because converting a value outside float's range is undefined.
  if (product > std::numeric_limits<float>::max() || product < -std::numeric_limits<float>::max()) {
    throw text::Failure(text::kOverflow);
  }
  return text::roundToWhole<std::int32_t>(static_cast<float>(product));
}

SummaryTexts summaryTexts(const TollTotals& totals, std::string_view costText) {
  if (totals.sessionsExtracted < 1) {
    return {"00:00:00", "00:00:00", "$0.00"};
  }
  const std::int32_t wholeCents = summaryCostCents(totals, costText);
  return {durationText(totals.tollSeconds), durationText(totals.billedSeconds),
          text::dollarText(wholeCents)};
}

std::string durationText(std::int64_t seconds) {
  // Whole seconds all the way: the magnitude, so that a negative count shows without its sign.
  return text::durationText(seconds);
}

}  // namespace vortelin::toll
