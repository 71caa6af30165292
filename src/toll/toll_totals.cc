#include "toll/toll_totals.h"

#include <limits>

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

SummaryTexts summaryTexts(const TollTotals& totals, std::string_view costText) {
  if (totals.sessionsExtracted < 1) {
    return {"00:00:00", "00:00:00", "$0.00"};
  }
  const std::int64_t billedMinutes = text::divTrunc(totals.billedSeconds, 60);
  const long double product =
      static_cast<long double>(text::numericValue(costText)) * billedMinutes;
  if (product > std::numeric_limits<float>::max() || product < -std::numeric_limits<float>::max()) {
    throw text::Failure(text::kOverflow);
  }
  const auto costCents = static_cast<float>(product);
  const std::int32_t wholeCents = text::roundToWhole<std::int32_t>(costCents);
  return {durationText(totals.tollSeconds), durationText(totals.billedSeconds),
          text::dollarText(wholeCents)};
}

std::string durationText(std::int64_t seconds) {
  const auto t = static_cast<float>(seconds);
  const std::int64_t hours = text::divTrunc(text::roundToWhole<std::int64_t>(t), 3600);
  const auto r = static_cast<float>(static_cast<long double>(t) - hours * 3600.0L);
  const std::int64_t minutes = text::divTrunc(text::roundToWhole<std::int64_t>(r), 60);
  const auto s = static_cast<float>(static_cast<long double>(r) - minutes * 60.0L);
  return text::hmsText(static_cast<float>(hours), static_cast<float>(minutes), s);
}

}  // namespace vortelin::toll
