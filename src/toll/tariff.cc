/*
 * Prices a call from its start, duration, number and node. priceCall turns the date into days
 * since 1970, picks the price list and then the destination, and adds up units in thousandths of a
 * cent before it rounds once. bandRunAt tells it which band holds at a second and for how long,
 * reading Tariff.runEnds, so markBandRuns must have run on the finished week first.
 */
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

// Rounds towards minus infinity, where plain division rounds towards zero, so that seconds before
// 1970 fall in the right day: -1 belongs to day -1, not day 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The days since 1970-01-01 of a day that exists, or none.
std::optional<std::int64_t> daysOf(int year, int month, int day) {
  // Needed before the conversion, because sys_days would quietly carry 30 February over into
  // March.
  if (!text::isCalendarDay(year, month, day)) {
    return std::nullopt;
  }
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  return sys_days(date).time_since_epoch().count();
}

// The band at a second counted from 1970, and where its run ends within its day.
BandRun bandRunAt(const Tariff& tariff, std::int64_t second) {
  const std::int64_t day = floorDiv(second, kSecondsPerDay);
  const std::int64_t dayStart = day * kSecondsPerDay;
  // A holiday of one date wins over one of every year, and either wins over the week.
  if (!tariff.holidays.empty()) {
    if (const auto holiday = tariff.holidays.find(day); holiday != tariff.holidays.end()) {
      return {holiday->second, dayStart + kSecondsPerDay};
    }
  }
  const std::chrono::sys_days date{std::chrono::days{day}};
  if (tariff.hasYearlyHolidays) {
    const std::chrono::year_month_day ymd(date);
    const std::uint8_t band = tariff.yearlyHolidays[static_cast<unsigned>(ymd.month()) * 32 +
                                                    static_cast<unsigned>(ymd.day())];
    if (band != kNoBand) {
      return {band, dayStart + kSecondsPerDay};
    }
  }
  // iso_encoding counts Monday as 1 and Sunday as 7; less 1, it is the day's place in the week
  // table.
  const auto weekdayIndex = static_cast<std::size_t>(std::chrono::weekday(date).iso_encoding() - 1);
  const std::size_t at =
      weekdayIndex * kMinutesPerDay + static_cast<std::size_t>((second - dayStart) / 60);
  // A run ends at midnight at the latest, so the next day is looked up afresh and its own holiday
  // is seen.
  return {tariff.week[at], dayStart + std::int64_t{tariff.runEnds[at]} * 60};
}

// The number of units whose start lies before an offset from the call's start (offset > 0).
std::int64_t unitsStartedBefore(const BillingUnit& unit, std::int64_t offset) {
  if (offset <= unit.firstSeconds) {
    return 1;
  }
  // Rounds up, since a started unit counts: with 60/6, offset 66 gives 1 + 11 / 6 = 2 units and
  // offset 67 gives 1 + 12 / 6 = 3.
  return 1 + (offset - unit.firstSeconds + unit.nextSeconds - 1) / unit.nextSeconds;
}

}  // namespace

std::optional<NodeRule> readNodePattern(std::string_view text) {
  NodeRule rule;
  const char separators[] = {':', '/', '.'};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 4; ++i) {
    // A star needs at least the zone before it and must end the text: "1:*" fixes 1 field,
    // "1:234/5.*" fixes 3.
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
      // Zone, net and node are required; without a point the rule keeps point 0 and all four
      // fields fixed.
      return i >= 2 ? std::optional(rule) : std::nullopt;
    }
    if (i == 3 || *at != separators[i]) {
      return std::nullopt;
    }
    ++at;
  }
  return std::nullopt;
}

void markBandRuns(Tariff& tariff) {
  tariff.runEnds.assign(tariff.week.size(), 0);
  for (std::size_t day = 0; day * kMinutesPerDay < tariff.week.size(); ++day) {
    const std::size_t base = day * kMinutesPerDay;
    // Runs backwards so that each minute can copy the end already found for the minute after it.
    for (std::size_t minute = kMinutesPerDay; minute-- > 0;) {
      const bool last = minute + 1 == kMinutesPerDay ||
                        tariff.week[base + minute + 1] != tariff.week[base + minute];
      tariff.runEnds[base + minute] =
          last ? static_cast<std::uint16_t>(minute + 1) : tariff.runEnds[base + minute + 1];
    }
  }
}

const PriceList& priceListOn(const Tariff& tariff, std::int32_t day) {
  // Starting at the latest list, the first one that has begun is the one in force; this needs the
  // lists sorted by their first day.
  for (auto list = tariff.prices.rbegin(); list != tariff.prices.rend(); ++list) {
    if (list->from <= day) {
      return *list;
    }
  }
  return tariff.prices.front();
}

std::size_t destinationFor(const PriceList& tariff, std::string_view number,
                           std::string_view node) {
  std::string digits;
  for (const char c : number) {
    if (text::isDigit(c)) {
      digits += c;
    }
  }
  // No prefix is longer than this, so "15551234" with a longest prefix of 4 is tried as 1555, 155,
  // 15 and 1, and the first hit is the longest match.
  digits.resize(std::min(digits.size(), tariff.longestPrefix));
  for (; !digits.empty(); digits.pop_back()) {
    if (const auto found = tariff.prefixes.find(digits); found != tariff.prefixes.end()) {
      return found->second;
    }
  }
  const auto address = readNodePattern(node.substr(0, node.find('@')));
  // Text with a star reads as a pattern, not as an address, so it falls to the default at index 0.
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

void priceCall(const Tariff& tariff, const TariffCall& call, CallPrice& price) {
  price.cents = 0;
  price.units = 0;
  price.billedSeconds = 0;
  price.bands.clear();
  const std::optional<std::int64_t> days = daysOf(call.year, call.month, call.day);
  const std::int32_t dayKey = call.year * 10000 + call.month * 100 + call.day;
  if (!call.connected && !tariff.chargeUnconnected) {
    // The date only chooses the list whose destination is named here, so one that does not exist
    // falls back to the first list instead of throwing.
    const PriceList& list = days ? priceListOn(tariff, dayKey) : tariff.prices.front();
    price.destination = list.destinations[destinationFor(list, call.number, call.node)].name;
    return;
  }
  if (!days) {
    throw text::Failure(text::kIllegalFunctionCall);
  }
  if (call.durationSeconds > kLongestCallSeconds) {
    throw text::Failure(text::kOverflow);
  }
  const PriceList& list = priceListOn(tariff, dayKey);
  const Destination& destination = list.destinations[destinationFor(list, call.number, call.node)];
  price.destination = destination.name;
  const Rates& rates = destination.rates;
  const std::int64_t duration = std::max<std::int64_t>(call.durationSeconds, 0);
  const std::int64_t start = *days * kSecondsPerDay + call.startSecond;

  const BandRun startRun = bandRunAt(tariff, start);
  const BillingUnit& firstUnit = rates.unit[startRun.band];
  price.bands.push_back(startRun.band);
  // The amounts in thousandths of a cent, every one but the first unit's whole; the first
  // unit's is perUnit * first / next of its band, so the sum is kept times that next length.
  std::int64_t nextUnits = 0;
  if (tariff.bandEdge == BandEdge::start) {
    // At least 1 second is passed, so that a call of 0 seconds still has its first unit.
    price.units = unitsStartedBefore(firstUnit, std::max<std::int64_t>(duration, 1));
    price.billedSeconds = firstUnit.firstSeconds + (price.units - 1) * firstUnit.nextSeconds;
    nextUnits = rates.perUnit[startRun.band] * (price.units - 1);
  } else {
    price.units = 1;
    std::int64_t offset = firstUnit.firstSeconds;
    std::uint8_t lastBand = startRun.band;
    while (offset < duration) {
      const BandRun run = bandRunAt(tariff, start + offset);
      const std::int64_t length = rates.unit[run.band].nextSeconds;
      const std::int64_t upTo = std::min(run.end - start, duration);
      // Counts the units that start before the edge or the call's end. With 40 s left and units of
      // 30 s that is 69 / 30 = 2, and the offset moves on 60 s, so the last unit may reach into
      // the next band.
      const std::int64_t count = (upTo - offset + length - 1) / length;
      price.units += count;
      nextUnits += rates.perUnit[run.band] * count;
      offset += count * length;
      // A run also ends at midnight, so the band is noted only when it really changes.
      if (run.band != lastBand) {
        price.bands.push_back(run.band);
        lastBand = run.band;
      }
    }
    price.billedSeconds = offset;
  }
  // 64 bits could overflow: a year of one-second units at the highest rate the tariff file allows,
  // times a next length of a day, is over 10^21.
  __extension__ typedef __int128 Wide;
  const Wide per = firstUnit.nextSeconds;
  // With "30/6" at 1 cent the first unit adds 1000 * 30 = 30000, which divided by 1000 * 6 gives 5
  // cents.
  Wide weighed = Wide{rates.connectFee[startRun.band]} * per +
                 Wide{rates.perUnit[startRun.band]} * firstUnit.firstSeconds +
                 Wide{nextUnits} * per;
  weighed = std::max(weighed, Wide{rates.minimum} * per);
  // Thousandths of a cent times the first unit's next length, rounded half up to the cent.
  const Wide perCent = 1000 * per;
  price.cents = static_cast<std::int64_t>((weighed + perCent / 2) / perCent);
}

std::int64_t callCostCents(const Tariff& tariff, const TariffCall& call) {
  CallPrice price;
  priceCall(tariff, call, price);
  return price.cents;
}

}  // namespace vortelin::toll
