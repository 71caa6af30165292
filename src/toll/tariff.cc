#include "toll/tariff.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <optional>

#include "text/calendar.h"
#include "text/failure.h"
#include "text/letters.h"

namespace vortelin::toll {

namespace {

// A stretch of time in one band: the band and the second (counted from 1970) where it may end.
struct BandRun {
  std::uint8_t band = 0;
  std::int64_t end = 0;
};

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The band at a second counted from 1970, and how long it lasts within its day.
BandRun bandRunAt(const Tariff& tariff, std::int64_t second) {
  const std::int64_t day = floorDiv(second, kSecondsPerDay);
  const std::int64_t dayStart = day * kSecondsPerDay;
  if (const auto holiday = tariff.holidays.find(day); holiday != tariff.holidays.end()) {
    return {holiday->second, dayStart + kSecondsPerDay};
  }
  const std::chrono::sys_days date{std::chrono::days{day}};
  const auto weekdayIndex = static_cast<std::size_t>(std::chrono::weekday(date).iso_encoding() - 1);
  const std::size_t dayBase = weekdayIndex * kMinutesPerDay;
  auto minute = static_cast<std::size_t>((second - dayStart) / 60);
  const std::uint8_t band = tariff.week[dayBase + minute];
  while (minute + 1 < kMinutesPerDay && tariff.week[dayBase + minute + 1] == band) {
    ++minute;
  }
  return {band, dayStart + static_cast<std::int64_t>(minute + 1) * 60};
}

// The number of units whose start lies before an offset from the call's start (offset > 0).
std::int64_t unitsStartedBefore(const BillingUnit& unit, std::int64_t offset) {
  if (offset <= unit.firstSeconds) {
    return 1;
  }
  return 1 + (offset - unit.firstSeconds + unit.nextSeconds - 1) / unit.nextSeconds;
}

}  // namespace

std::optional<NodeRule> readNodePattern(std::string_view text) {
  NodeRule rule;
  const char separators[] = {':', '/', '.'};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0 && at != end && *at == '*') {
      rule.fixedFields = i;
      return at + 1 == end ? std::optional(rule) : std::nullopt;
    }
    std::int64_t& field = rule.fields[static_cast<std::size_t>(i)];
    const auto [next, error] = std::from_chars(at, end, field);
    if (error != std::errc() || field < 0 || field > 65535) {
      return std::nullopt;
    }
    at = next;
    if (at == end) {
      return i >= 2 ? std::optional(rule) : std::nullopt;
    }
    if (i == 3 || *at != separators[i]) {
      return std::nullopt;
    }
    ++at;
  }
  return std::nullopt;
}

std::size_t destinationFor(const Tariff& tariff, std::string_view number, std::string_view node) {
  std::string digits;
  for (const char c : number) {
    if (text::isDigit(c)) {
      digits += c;
    }
  }
  const PrefixRule* bestPrefix = nullptr;
  for (const PrefixRule& rule : tariff.prefixRules) {
    if (digits.starts_with(rule.digits) &&
        (bestPrefix == nullptr || rule.digits.size() > bestPrefix->digits.size())) {
      bestPrefix = &rule;
    }
  }
  if (bestPrefix != nullptr) {
    return bestPrefix->destination;
  }
  const auto address = readNodePattern(node.substr(0, node.find('@')));
  if (!address || address->fixedFields != 4) {
    return 0;
  }
  const NodeRule* bestNode = nullptr;
  for (const NodeRule& rule : tariff.nodeRules) {
    const bool matches = std::equal(rule.fields.begin(), rule.fields.begin() + rule.fixedFields,
                                    address->fields.begin());
    if (matches && (bestNode == nullptr || rule.fixedFields > bestNode->fixedFields)) {
      bestNode = &rule;
    }
  }
  return bestNode != nullptr ? bestNode->destination : 0;
}

std::int64_t callCostCents(const Tariff& tariff, const TariffCall& call) {
  if (!text::isCalendarDay(call.year, call.month, call.day)) {
    throw text::Failure(text::kIllegalFunctionCall);
  }
  using namespace std::chrono;
  const year_month_day date{year{call.year}, month{static_cast<unsigned>(call.month)},
                            std::chrono::day{static_cast<unsigned>(call.day)}};
  if (call.durationSeconds > kLongestCallSeconds) {
    throw text::Failure(text::kOverflow);
  }
  if (!call.connected && !tariff.chargeUnconnected) {
    return 0;
  }
  const Rates& rates = tariff.destinations[destinationFor(tariff, call.number, call.node)].rates;
  const BillingUnit& unit = rates.unit;
  const std::int64_t duration = std::max<std::int64_t>(call.durationSeconds, 0);
  const std::int64_t units = unitsStartedBefore(unit, std::max<std::int64_t>(duration, 1));
  const std::int64_t start =
      sys_days(date).time_since_epoch().count() * kSecondsPerDay + call.startSecond;

  // Each unit's amount is weighed by its length and the sum divided by the next unit's length
  // once, at the end, so that a first unit of another length costs exactly in proportion.
  const BandRun startRun = bandRunAt(tariff, start);
  std::int64_t weighed = rates.connectFee[startRun.band] * unit.nextSeconds;
  if (tariff.bandEdge == BandEdge::start) {
    weighed += rates.perUnit[startRun.band] * (unit.firstSeconds + (units - 1) * unit.nextSeconds);
  } else {
    std::int64_t priced = 0;
    BandRun run = startRun;
    while (priced < units) {
      if (priced > 0) {
        run = bandRunAt(tariff, start + unit.firstSeconds + (priced - 1) * unit.nextSeconds);
      }
      const std::int64_t upTo = std::min(units, unitsStartedBefore(unit, run.end - start));
      const std::int64_t seconds = (upTo - priced) * unit.nextSeconds +
                                   (priced == 0 ? unit.firstSeconds - unit.nextSeconds : 0);
      weighed += rates.perUnit[run.band] * seconds;
      priced = upTo;
    }
  }
  weighed = std::max(weighed, rates.minimum * unit.nextSeconds);
  // Thousandths of a cent times the unit's seconds, rounded half up to the cent.
  const std::int64_t perCent = 1000 * unit.nextSeconds;
  return (weighed + perCent / 2) / perCent;
}

}  // namespace vortelin::toll
