#include "toll/toll_totals.h"

#include <limits>

#include "text/failure.h"
#include "text/number_forms.h"

namespace vortelin::toll {

namespace {

// The number read from two characters of a time text; missing characters are absent, and a
// field that is not a number reads as 0.
float timeField(std::string_view time, std::size_t position) {
  const std::string_view field =
      position < time.size() ? time.substr(position, 2) : std::string_view();
  try {
    return static_cast<float>(text::numericValue(field));
  } catch (const text::Failure&) {
    return 0;  // two characters of a garbled line, such as ".%", are no number
  }
}

// The seconds from a start to an end time of day. An end hour below the start hour has passed
// midnight. An end before the start within the same hour means the clock went back (the autumn
// change, a correction): that call counts as lasting 0 seconds rather than lowering the totals.
float sessionSeconds(std::string_view start, std::string_view end) {
  float hours = timeField(end, 0) - timeField(start, 0);
  if (hours < 0) {
    hours += 24;
  }
  const float minutes = timeField(end, 3) - timeField(start, 3);
  const float seconds = timeField(end, 6) - timeField(start, 6);
  const float duration = minutes * 60 + seconds + hours * 3600;
  return duration < 0 ? 0 : duration;
}

}  // namespace

void addExtractedSession(TollTotals& totals, std::string_view startTime, std::string_view endTime,
                         bool toll) {
  ++totals.sessionsExtracted;
  if (!toll) {
    return;
  }
  ++totals.tollCalls;
  const std::int64_t d = text::roundToWhole<std::int64_t>(sessionSeconds(startTime, endTime));
  // Every started minute is billed, and an exact minute once more.
  totals.billedSeconds += text::divTrunc(d, 60) * 60 + 60;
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
