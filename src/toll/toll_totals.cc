#include "toll/toll_totals.h"

#include <array>
#include <cstdio>
#include <limits>
#include <string_view>

#include "text/failure.h"
#include "text/number_forms.h"
#include "toll/summary_block.h"

namespace vortelin::toll {

namespace {

// The number read from two characters of a time text; missing characters are absent, and a
// field that is not a number reads as 0.
float timeField(const std::string& time, std::size_t position) {
  const std::string_view field =
      position < time.size() ? std::string_view(time).substr(position, 2) : std::string_view();
  try {
    return static_cast<float>(text::numericValue(field));
  } catch (const text::Failure&) {
    return 0;  // two characters of a garbled line, such as ".%", are no number
  }
}

// The seconds from a start to an end time of day. An end hour below the start hour has passed
// midnight. An end before the start within the same hour means the clock went back (the autumn
// change, a correction): that call counts as lasting 0 seconds rather than lowering the totals.
float sessionSeconds(const std::string& start, const std::string& end) {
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

void computeTollTotals(run::RunState& run) {
  run::RunCounters& counters = run.counters;
  counters.tollSeconds = 0;
  counters.billedSeconds = 0;
  if (counters.sessionsExtracted < 1) {
    writeSummaryBlock(run, "00:00:00", "00:00:00", "$0.00");
    return;
  }
  for (const extract::SessionRow& row : run.table.rows) {
    if (row.kind != "TOLL") {
      continue;
    }
    const std::int64_t d =
        text::roundToWhole<std::int64_t>(sessionSeconds(row.startTime, row.endTime));
    // Every started minute is billed, and an exact minute once more.
    counters.billedSeconds += text::divTrunc(d, 60) * 60 + 60;
    counters.tollSeconds += d;
  }
  const std::string tollText = durationText(counters.tollSeconds);
  const std::string billedText = durationText(counters.billedSeconds);

  const std::int64_t billedMinutes = text::divTrunc(counters.billedSeconds, 60);
  const long double product =
      static_cast<long double>(text::numericValue(run.settings.costText)) * billedMinutes;
  if (product > std::numeric_limits<float>::max() || product < -std::numeric_limits<float>::max()) {
    throw text::Failure(text::kOverflow);
  }
  const auto costCents = static_cast<float>(product);
  const std::int32_t wholeCents = text::roundToWhole<std::int32_t>(costCents);
  writeSummaryBlock(run, tollText, billedText, text::dollarText(wholeCents));
}

std::string durationText(std::int64_t seconds) {
  // Whole seconds all the way: the magnitude, so that a negative count shows without its sign.
  const std::uint64_t total =
      seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%02llu:%02llu:%02llu",
                static_cast<unsigned long long>(total / 3600),
                static_cast<unsigned long long>(total / 60 % 60),
                static_cast<unsigned long long>(total % 60));
  return text.data();
}

}  // namespace vortelin::toll
