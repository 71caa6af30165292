/*
 * Reads a tariff from TOML text and refuses it at the first mistake, with a TariffError that gives
 * path, line and column. parseTariff parses the text, then fills the Tariff inside one Reading
 * that is passed to the readers. The order counts: the bands come first, because holidays and
 * rates look up their band by name and rates are sized by the number of bands. The root's own
 * price list follows, then the dated ones, which are sorted by date. Node patterns go through the
 * same readNodePattern that later reads a call's node.
 */
#include "toll/tariff_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

#include "text/calendar.h"
#include "text/letters.h"

namespace vortelin::toll {

namespace {

// The highest amount accepted, which is 10^9 thousandths of a cent, small enough for a double to
// hold each whole thousandth exactly.
constexpr std::int64_t kMostCents = 1000000;
constexpr std::int64_t kLongestUnitSeconds = kSecondsPerDay;
// Monday comes first, as in Tariff.week, so an index here is also the day's place in the week.
constexpr std::array<std::string_view, 7> kDayNames = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};

// The file's path, for the errors, and the tariff being filled.
struct Reading {
  // Only a reference, so the caller's string must outlive the Reading.
  const std::string& path;
  Tariff tariff;
};

[[noreturn]] void fail(const Reading& reading, const toml::source_region& at,
                       const std::string& reason) {
  // Gives "path:line:column: reason". Since it always throws, callers go on after a failed test
  // without a return.
  throw TariffError(reading.path + ':' + std::to_string(at.begin.line) + ':' +
                    std::to_string(at.begin.column) + ": " + reason);
}

std::string quoted(std::string_view text) { return '"' + std::string(text) + '"'; }

// Rejects every key of the table that is not one of those allowed.
void checkKeys(const Reading& reading, const toml::table& table,
               std::initializer_list<std::string_view> allowed) {
  // Without this a misspelt optional key such as "minimun" would pass unnoticed and its default
  // would be used instead.
  for (auto&& [key, value] : table) {
    if (std::find(allowed.begin(), allowed.end(), key.str()) == allowed.end()) {
      fail(reading, key.source(), "unknown key " + quoted(key.str()));
    }
  }
}

const toml::table& tableValue(const Reading& reading, const toml::node& node,
                              std::string_view name) {
  const toml::table* table = node.as_table();
  if (table == nullptr) {
    fail(reading, node.source(), quoted(name) + " must be a table");
  }
  return *table;
}

// The view points into the parsed document, so it is good only while the root table in parseTariff
// lives; what the tariff keeps is copied into strings.
std::string_view textValue(const Reading& reading, const toml::node& node,
                           const std::string& whatItMustBe) {
  const toml::value<std::string>* text = node.as_string();
  if (text == nullptr) {
    fail(reading, node.source(), whatItMustBe);
  }
  return text->get();
}

// The texts of a node that holds one text or a list of them.
std::vector<const toml::node*> oneOrList(const Reading& reading, const toml::node& node,
                                         const std::string& whatItMustBe) {
  std::vector<const toml::node*> items;
  if (const toml::array* list = node.as_array()) {
    for (const toml::node& item : *list) {
      items.push_back(&item);
    }
  } else {
    items.push_back(&node);
  }
  // All items are checked before the list is returned, so callers may dereference as_string()
  // without testing it for null.
  for (const toml::node* item : items) {
    textValue(reading, *item, whatItMustBe);
  }
  return items;
}

// Holds for 0 to 99 only; a larger value would give a character that is no digit.
std::string twoDigits(int value) {
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// A minute of the week as a day name and HH:MM.
std::string weekMinuteText(std::size_t minute) {
  // Minute 1500 is 1 day and 60 minutes, so it reads "Tue 01:00".
  const auto ofDay = static_cast<int>(minute % kMinutesPerDay);
  return std::string(kDayNames[minute / kMinutesPerDay]) + ' ' + twoDigits(ofDay / 60) + ':' +
         twoDigits(ofDay % 60);
}

// The minute of the day that an HH:MM text names, 0 to 1440.
int minuteOfDay(const Reading& reading, const toml::node& node) {
  const std::string_view text = textValue(reading, node, "a time must be a text such as \"08:00\"");
  const auto digit = [&](std::size_t i) { return text::isDigit(text[i]); };
  // The length is tested first, so that the digit tests never read past the end of a shorter text.
  if (text.size() == 5 && digit(0) && digit(1) && text[2] == ':' && digit(3) && digit(4)) {
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    // 24:00 is let through as minute 1440, the end of the day; no other time with hour 24 is.
    if (minutes < 60 && (hours < 24 || (hours == 24 && minutes == 0))) {
      return hours * 60 + minutes;
    }
  }
  fail(reading, node.source(), "bad time " + quoted(text) + ": write HH:MM from 00:00 to 24:00");
}

// The day of the week a day name stands for, Monday 0, or nothing.
std::optional<std::size_t> dayIndex(std::string_view name) {
  for (std::size_t i = 0; i < kDayNames.size(); ++i) {
    // The length test comes first because std::equal takes its count from the name alone and would
    // run past a three-letter day name.
    const bool same =
        name.size() == 3 &&
        std::equal(name.begin(), name.end(), kDayNames[i].begin(),
                   [](char a, char b) { return text::lowerCase(a) == text::lowerCase(b); });
    if (same) {
      return i;
    }
  }
  return std::nullopt;
}

// The days of the week that a days text such as "Mon-Fri,Sun" names.
std::array<bool, 7> readDays(const Reading& reading, const toml::node& node) {
  const std::string_view text =
      textValue(reading, node, "\"days\" must be a text such as \"Mon-Fri\"");
  std::array<bool, 7> days{};
  std::string_view rest = text;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma the position is npos, and substr then takes all that is left.
    const std::string_view item = text::trimmed(rest.substr(0, comma));
    const std::size_t dash = item.find('-');
    const auto first = dayIndex(text::trimmed(item.substr(0, dash)));
    // A day without a dash is a range from that day to itself.
    const auto last =
        dash == std::string_view::npos ? first : dayIndex(text::trimmed(item.substr(dash + 1)));
    // An empty item, as after the comma in "Mon,", is no day name either and ends here.
    if (!first || !last) {
      fail(reading, node.source(),
           "bad days " + quoted(text) + ": write day names such as \"Mon-Fri\" or \"Sat,Sun\"");
    }
    // Steps round the end of the week, so "Sat-Mon" marks days 5, 6 and 0. Testing for the last
    // day after marking lets a range of one day stop after one step.
    for (std::size_t day = *first;; day = (day + 1) % days.size()) {
      days[day] = true;
      if (day == *last) {
        break;
      }
    }
    if (comma == std::string_view::npos) {
      return days;
    }
    rest.remove_prefix(comma + 1);
  }
}

// Marks the minutes of one span of a band in the week, refusing a minute already taken.
void readSpan(Reading& reading, const toml::node& node, std::uint8_t band) {
  const toml::table& span = tableValue(reading, node, reading.tariff.bandNames[band]);
  checkKeys(reading, span, {"days", "from", "to"});
  const toml::node* daysNode = span.get("days");
  if (daysNode == nullptr) {
    fail(reading, span.source(), "missing key \"days\"");
  }
  const std::array<bool, 7> days = readDays(reading, *daysNode);
  const toml::node* fromNode = span.get("from");
  const toml::node* toNode = span.get("to");
  // A span without times covers the whole day, from minute 0 up to but not including 1440.
  const int from = fromNode != nullptr ? minuteOfDay(reading, *fromNode) : 0;
  const int to = toNode != nullptr ? minuteOfDay(reading, *toNode) : kMinutesPerDay;
  // A span cannot run past midnight: a night from 22:00 to 06:00 has to be given as two spans, one
  // up to 24:00 and one from 00:00.
  if (to <= from) {
    fail(reading, toNode != nullptr ? toNode->source() : span.source(),
         "\"to\" must be later than \"from\"");
  }
  std::vector<std::uint8_t>& week = reading.tariff.week;
  for (std::size_t day = 0; day < days.size(); ++day) {
    if (!days[day]) {
      continue;
    }
    for (int minute = from; minute < to; ++minute) {
      const std::size_t at = day * kMinutesPerDay + static_cast<std::size_t>(minute);
      // Each minute may be taken once only, so a band that overlaps another of its own spans is
      // refused too.
      if (week[at] != kNoBand) {
        fail(reading, span.source(),
             "band " + quoted(reading.tariff.bandNames[band]) + " overlaps band " +
                 quoted(reading.tariff.bandNames[week[at]]) + " on " + weekMinuteText(at));
      }
      week[at] = band;
    }
  }
}

void readBands(Reading& reading, const toml::table& root) {
  const toml::node* node = root.get("bands");
  if (node == nullptr) {
    fail(reading, root.source(), "missing table [bands]");
  }
  const toml::table& bands = tableValue(reading, *node, "bands");
  Tariff& tariff = reading.tariff;
  // kNoBand marks a minute that no span has taken yet; readSpan and the search for gaps below both
  // rely on it.
  tariff.week.assign(kMinutesPerWeek, kNoBand);
  for (auto&& [name, spans] : bands) {
    // With 254 names the indexes run from 0 to 253, which keeps every band's index apart from
    // kNoBand.
    if (tariff.bandNames.size() == kNoBand - 1) {
      fail(reading, name.source(), "more than 254 bands");
    }
    const auto band = static_cast<std::uint8_t>(tariff.bandNames.size());
    // Added before the spans are read, because readSpan takes the band's name for its errors from
    // this list.
    tariff.bandNames.emplace_back(name.str());
    if (const toml::array* list = spans.as_array()) {
      if (list->empty()) {
        fail(reading, spans.source(), "band " + quoted(name.str()) + " has no span");
      }
      for (const toml::node& span : *list) {
        readSpan(reading, span, band);
      }
    } else {
      readSpan(reading, spans, band);
    }
  }
  // Once no gap is left, each entry of the week is a valid index into bandNames. Only the first
  // uncovered minute is reported.
  const auto gap = std::find(tariff.week.begin(), tariff.week.end(), kNoBand);
  if (gap != tariff.week.end()) {
    fail(reading, bands.source(),
         "no band covers " + weekMinuteText(static_cast<std::size_t>(gap - tariff.week.begin())));
  }
}

// The index of the band a key names.
std::uint8_t bandNamed(const Reading& reading, const toml::key& key) {
  // The name must match exactly, capitals included, and the bands must have been read before.
  const std::vector<std::string>& names = reading.tariff.bandNames;
  const auto found = std::find(names.begin(), names.end(), key.str());
  if (found == names.end()) {
    fail(reading, key.source(), "unknown band " + quoted(key.str()));
  }
  return static_cast<std::uint8_t>(found - names.begin());
}

std::string dateText(const std::chrono::year_month_day& date) {
  return text::dateText(static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
                        static_cast<int>(unsigned(date.day())));
}

// A holiday of one date (1991-12-25) or of every year ("12-25").
void addHoliday(Reading& reading, const toml::node& item, std::uint8_t band) {
  Tariff& tariff = reading.tariff;
  // A date written without quotes is a TOML date and stands for that one day; one with a time of
  // day is not, and ends in the error for a bad form below.
  if (const toml::value<toml::date>* date = item.as_date()) {
    const std::chrono::year_month_day ymd{std::chrono::year{date->get().year},
                                          std::chrono::month{date->get().month},
                                          std::chrono::day{date->get().day}};
    const std::int64_t day = std::chrono::sys_days(ymd).time_since_epoch().count();
    // emplace leaves an existing entry alone and says so, which shows a date given twice, whether
    // under the same band or another. A dated holiday may still fall on a yearly one; bandRunAt
    // then takes the dated one.
    if (!tariff.holidays.emplace(day, band).second) {
      fail(reading, item.source(), "holiday " + dateText(ymd) + " is given twice");
    }
    return;
  }
  // Anything that is no text becomes an empty one, which fails the length test and so shares the
  // error below.
  const std::string_view text = item.is_string() ? item.as_string()->get() : std::string_view();
  const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  const bool form =
      text.size() == 5 && digit(0) && digit(1) && text[2] == '-' && digit(3) && digit(4);
  const int month = form ? (text[0] - '0') * 10 + (text[1] - '0') : 0;
  const int day = form ? (text[3] - '0') * 10 + (text[4] - '0') : 0;
  const std::chrono::month_day monthDay{std::chrono::month{static_cast<unsigned>(month)},
                                        std::chrono::day{static_cast<unsigned>(day)}};
  // Without a year, month_day accepts 29 February; "02-29" is therefore allowed and takes effect
  // in leap years only.
  if (!form || !monthDay.ok()) {
    fail(reading, item.source(),
         "a holiday must be a date such as 1991-12-25, or a day of every year such as \"12-25\"");
  }
  // The same key as in bandRunAt: "12-25" is 12 * 32 + 25 = 409, inside the table's 416 places.
  std::uint8_t& yearly = tariff.yearlyHolidays[static_cast<std::size_t>(month * 32 + day)];
  if (yearly != kNoBand) {
    fail(reading, item.source(), "holiday " + quoted(text) + " is given twice");
  }
  yearly = band;
  // Lets bandRunAt skip the yearly table altogether for a tariff that has no such day.
  tariff.hasYearlyHolidays = true;
}

void readHolidays(Reading& reading, const toml::table& root) {
  const toml::node* node = root.get("holidays");
  if (node == nullptr) {
    return;
  }
  for (auto&& [name, dates] : tableValue(reading, *node, "holidays")) {
    // The key is a band's name, so a holiday can only be priced in a band that [bands] defines.
    const std::uint8_t band = bandNamed(reading, name);
    const toml::array* list = dates.as_array();
    if (list == nullptr) {
      fail(reading, dates.source(), "the holidays of a band must be a list of dates");
    }
    for (const toml::node& item : *list) {
      addHoliday(reading, item, band);
    }
  }
}

// An amount of cents in thousandths of a cent; the noun names it in errors ("rate").
std::int64_t readAmount(const Reading& reading, const toml::node& node, const std::string& noun) {
  const std::string what = "a " + noun;
  double cents = 0;
  if (const toml::value<std::int64_t>* whole = node.as_integer()) {
    // Clamped to just outside the allowed range on either side, so a huge whole number still fails
    // the tests below and never loses digits on its way into a double.
    cents = static_cast<double>(std::clamp<std::int64_t>(whole->get(), -1, kMostCents + 1));
  } else if (const toml::value<double>* decimal = node.as_floating_point()) {
    cents = decimal->get();
  }
  // Infinity and NaN are refused here, before the range tests, because NaN compares false with
  // everything and would pass both.
  if ((!node.is_integer() && !node.is_floating_point()) || !std::isfinite(cents)) {
    fail(reading, node.source(), what + " must be a number of cents");
  }
  if (cents < 0) {
    fail(reading, node.source(), what + " must not be negative");
  }
  if (cents > kMostCents) {
    fail(reading, node.source(),
         what + " must be at most " + std::to_string(kMostCents) + " cents");
  }
  const double thousandths = cents * 1000;
  const double whole = std::round(thousandths);
  // Allows for binary fractions: 0.07 * 1000 may miss 70 by a hair and still passes, while 0.0005
  // gives 0.5, which is half a unit from a whole number, and is refused.
  if (std::fabs(thousandths - whole) > 1e-6) {
    fail(reading, node.source(), what + " has more than three decimals");
  }
  return static_cast<std::int64_t>(whole);
}

// One amount for each band: a table by band name that names every band, or one number for all.
std::vector<std::int64_t> readBandAmounts(const Reading& reading, const toml::node& node,
                                          const std::string& noun) {
  const std::size_t bandCount = reading.tariff.bandNames.size();
  const toml::table* byBand = node.as_table();
  if (byBand == nullptr) {
    return std::vector<std::int64_t>(bandCount, readAmount(reading, node, noun));
  }
  // -1 marks a band without an amount; readAmount never returns a negative one, so the two cannot
  // be confused.
  std::vector<std::int64_t> amounts(bandCount, -1);
  for (auto&& [name, amount] : *byBand) {
    amounts[bandNamed(reading, name)] = readAmount(reading, amount, noun);
  }
  // A table by band must be complete: a band left out is an error and does not fall back to the
  // default destination's amount.
  const auto missing = std::find(amounts.begin(), amounts.end(), -1);
  if (missing != amounts.end()) {
    fail(reading, node.source(),
         "no " + noun + " for band " +
             quoted(reading.tariff.bandNames[static_cast<std::size_t>(missing - amounts.begin())]));
  }
  return amounts;
}

BillingUnit readOneUnit(const Reading& reading, const toml::node& node) {
  const std::string_view text =
      textValue(reading, node, "\"unit\" must be a text such as \"60/60\", or a table by band");
  BillingUnit unit;
  const char* end = text.data() + text.size();
  const auto first = std::from_chars(text.data(), end, unit.firstSeconds);
  // from_chars stops at the first character that is no digit, so in "30/6" it must stop at the
  // slash. The end is tested before the character is read.
  const bool slash = first.ec == std::errc() && first.ptr != end && *first.ptr == '/';
  // Without a slash a ready-made failure stands in for the second number, so that the one test
  // below covers every bad form.
  const auto next = slash ? std::from_chars(first.ptr + 1, end, unit.nextSeconds)
                          : std::from_chars_result{end, std::errc::invalid_argument};
  const auto inRange = [](std::int64_t seconds) {
    return seconds >= 1 && seconds <= kLongestUnitSeconds;
  };
  // Text left over after the second number, as in "60/60s", is refused. The lower limit of 1 also
  // keeps priceCall from dividing by a next length of 0.
  if (next.ec != std::errc() || next.ptr != end || !inRange(unit.firstSeconds) ||
      !inRange(unit.nextSeconds)) {
    fail(reading, node.source(),
         "bad unit " + quoted(text) +
             ": write first/next seconds from 1 to 86400, such as \"60/60\"");
  }
  return unit;
}

// The unit of each band: a table by band name that names every band, or one unit for all.
std::vector<BillingUnit> readUnit(const Reading& reading, const toml::node& node) {
  const std::size_t bandCount = reading.tariff.bandNames.size();
  const toml::table* byBand = node.as_table();
  if (byBand == nullptr) {
    return std::vector<BillingUnit>(bandCount, readOneUnit(reading, node));
  }
  // Optional, because a default BillingUnit is itself a valid 60/60 and could not show that a band
  // was left out.
  std::vector<std::optional<BillingUnit>> units(bandCount);
  for (auto&& [name, unit] : *byBand) {
    units[bandNamed(reading, name)] = readOneUnit(reading, unit);
  }
  std::vector<BillingUnit> all;
  for (std::size_t band = 0; band < bandCount; ++band) {
    if (!units[band]) {
      fail(reading, node.source(), "no unit for band " + quoted(reading.tariff.bandNames[band]));
    }
    all.push_back(*units[band]);
  }
  return all;
}

// The rates of a table; a key left out takes its value from the base, or without a base its
// default (a unit and a rate are required then).
Rates readRates(const Reading& reading, const toml::table& table, const Rates* base) {
  Rates rates;
  if (base != nullptr) {
    // Copies the base whole; each key present below then replaces its entry for all bands at once.
    // A destination that gives only "per_unit" keeps the default's unit, connect fee and minimum.
    rates = *base;
  } else {
    for (const char* required : {"unit", "per_unit"}) {
      if (!table.contains(required)) {
        fail(reading, table.source(), "missing key " + quoted(required));
      }
    }
    // One zero for each band, since priceCall looks up the connect fee by band without testing the
    // size.
    rates.connectFee.assign(reading.tariff.bandNames.size(), 0);
  }
  if (const toml::node* unit = table.get("unit")) {
    rates.unit = readUnit(reading, *unit);
  }
  // Amounts are held for one next unit, not for a minute: with "60/6", a per_unit of 1 makes 10
  // cents a minute.
  if (const toml::node* perUnit = table.get("per_unit")) {
    rates.perUnit = readBandAmounts(reading, *perUnit, "rate");
  }
  if (const toml::node* fee = table.get("connect_fee")) {
    rates.connectFee = readBandAmounts(reading, *fee, "connect fee");
  }
  if (const toml::node* minimum = table.get("minimum")) {
    rates.minimum = readAmount(reading, *minimum, "minimum");
  }
  return rates;
}

void addPrefixes(const Reading& reading, PriceList& list, const toml::node& node,
                 std::size_t destination) {
  for (const toml::node* item : oneOrList(reading, node, "a prefix must be a text")) {
    const std::string_view text = item->as_string()->get();
    std::string digits;
    for (const char c : text) {
      if (text::isDigit(c)) {
        digits += c;
      } else if (std::string_view(" -+()./").find(c) == std::string_view::npos) {
        // Clearing the digits sends a prefix with a wrong character to the same error as one
        // without digits.
        digits.clear();
        break;
      }
    }
    if (digits.empty()) {
      fail(reading, item->source(),
           "bad prefix " + quoted(text) + ": write digits, with dashes or blanks if you like");
    }
    // Taken now, because the digits are moved into the map on the next step.
    const std::size_t length = digits.size();
    // Repeats are found by digits, not by spelling: "1-555" after "1555" is refused, even within
    // one destination.
    if (!list.prefixes.emplace(std::move(digits), destination).second) {
      fail(reading, item->source(), "prefix " + quoted(text) + " repeats an earlier one");
    }
    // destinationFor cuts a number to this length before it searches, so a prefix longer than the
    // recorded length would never be found.
    list.longestPrefix = std::max(list.longestPrefix, length);
  }
}

void addNodePatterns(const Reading& reading, PriceList& list, const toml::node& node,
                     std::size_t destination) {
  for (const toml::node* item : oneOrList(reading, node, "a node pattern must be a text")) {
    const std::string_view text = item->as_string()->get();
    std::optional<NodeRule> rule = readNodePattern(text);
    if (!rule) {
      fail(reading, item->source(),
           "bad node pattern " + quoted(text) +
               ": write zone:net/node.point with \"*\" for the rest, such as \"1:234/*\"");
    }
    std::vector<NodeRule>& rules = list.nodeRules;
    // Patterns are compared as read, so "1:234/5" and "1:234/5.0" count as the same one. This
    // leaves no two equally specific rules that match the same address, and the order of the rules
    // in the file does not matter.
    const bool repeated = std::any_of(rules.begin(), rules.end(), [&](const NodeRule& other) {
      return other.fixedFields == rule->fixedFields && other.fields == rule->fields;
    });
    if (repeated) {
      fail(reading, item->source(), "node pattern " + quoted(text) + " repeats an earlier one");
    }
    // readNodePattern leaves the destination at 0, the default, so it must be set before the rule
    // is stored.
    rule->destination = destination;
    rules.push_back(*rule);
  }
}

// A price list from its default table and its list of destination tables; the path of the
// tables names them in errors ("default" or "prices.default").
PriceList readPriceList(const Reading& reading, const toml::table& owner,
                        const std::string& prefix) {
  PriceList list;
  const toml::node* defaults = owner.get("default");
  if (defaults == nullptr) {
    fail(reading, owner.source(), "missing table [" + prefix + "default]");
  }
  const toml::table& defaultTable = tableValue(reading, *defaults, prefix + "default");
  checkKeys(reading, defaultTable, {"unit", "per_unit", "connect_fee", "minimum"});
  // The default has to be the first entry: destinationFor returns index 0 when neither number nor
  // node matches, and the destinations below take their missing keys from it.
  list.destinations.push_back({"default", readRates(reading, defaultTable, nullptr)});
  const toml::node* node = owner.get("destination");
  if (node == nullptr) {
    // A list with only its default is complete and prices every call alike.
    return list;
  }
  const toml::array* tables = node->as_array();
  if (tables == nullptr) {
    fail(
        reading, node->source(),
        quoted(prefix + "destination") + " must be a list of tables [[" + prefix + "destination]]");
  }
  for (const toml::node& item : *tables) {
    const toml::table& table = tableValue(reading, item, prefix + "destination");
    checkKeys(reading, table,
              {"name", "prefix", "node", "unit", "per_unit", "connect_fee", "minimum"});
    // The place this destination will have once it is added at the end of the loop; prefixes and
    // node rules store it before then, so nothing else may be added in between. A destination
    // without a name is called by it, "destination 1" being the first after the default.
    const std::size_t index = list.destinations.size();
    Destination destination{"destination " + std::to_string(index),
                            readRates(reading, table, &list.destinations.front().rates)};
    if (const toml::node* name = table.get("name")) {
      destination.name = textValue(reading, *name, "\"name\" must be a text");
    }
    const toml::node* prefixes = table.get("prefix");
    const toml::node* nodes = table.get("node");
    // With neither key no call could ever reach the destination.
    if (prefixes == nullptr && nodes == nullptr) {
      fail(reading, table.source(), "a destination needs \"prefix\" or \"node\"");
    }
    if (prefixes != nullptr) {
      addPrefixes(reading, list, *prefixes, index);
    }
    if (nodes != nullptr) {
      addNodePatterns(reading, list, *nodes, index);
    }
    list.destinations.push_back(std::move(destination));
  }
  return list;
}

// The day of a TOML date as YYYYMMDD.
std::int32_t dateKey(const toml::date& date) {
  // 1995-01-01 gives 19950101, so comparing the numbers compares the dates. priceCall builds its
  // key for a call's date in the same way.
  return date.year * 10000 + date.month * 100 + date.day;
}

// The price lists of [[prices]], each in force from its date, after the one from the start.
void readPriceChanges(Reading& reading, const toml::table& root) {
  const toml::node* node = root.get("prices");
  if (node == nullptr) {
    return;
  }
  const toml::array* tables = node->as_array();
  if (tables == nullptr) {
    fail(reading, node->source(), "\"prices\" must be a list of tables [[prices]]");
  }
  std::vector<PriceList>& prices = reading.tariff.prices;
  for (const toml::node& item : *tables) {
    const toml::table& table = tableValue(reading, item, "prices");
    checkKeys(reading, table, {"from", "default", "destination"});
    const toml::node* from = table.get("from");
    if (from == nullptr) {
      fail(reading, table.source(), "missing key \"from\"");
    }
    const toml::value<toml::date>* date = from->as_date();
    if (date == nullptr) {
      fail(reading, from->source(), "\"from\" must be a date such as 1995-01-01");
    }
    const std::int32_t day = dateKey(date->get());
    // The list from the start has 0 here, which no date gives, so only dated lists can clash.
    const bool repeated = std::any_of(prices.begin(), prices.end(),
                                      [day](const PriceList& list) { return list.from == day; });
    if (repeated) {
      fail(reading, from->source(),
           "prices from " + std::to_string(day / 10000) + '-' + twoDigits(day / 100 % 100) + '-' +
               twoDigits(day % 100) + " are given twice");
    }
    // Each dated list stands alone: it needs its own default table and takes nothing over from the
    // list before it.
    PriceList list = readPriceList(reading, table, "prices.");
    list.from = day;
    prices.push_back(std::move(list));
  }
  // The file may give the tables in any order, but priceListOn searches back from the end and
  // needs them ascending. The list from the start, with 0, stays in front, where priceListOn and
  // priceCall expect it.
  std::stable_sort(prices.begin(), prices.end(),
                   [](const PriceList& a, const PriceList& b) { return a.from < b.from; });
}

void readCurrency(Reading& reading, const toml::table& root) {
  const toml::node* node = root.get("currency");
  if (node == nullptr) {
    return;
  }
  const toml::table& table = tableValue(reading, *node, "currency");
  checkKeys(reading, table, {"symbol", "decimals"});
  Currency& currency = reading.tariff.currency;
  if (const toml::node* symbol = table.get("symbol")) {
    const std::string_view text = textValue(reading, *symbol, "\"symbol\" must be a text");
    const bool printable = std::all_of(text.begin(), text.end(), [](char c) {
      // The cast matters where char is signed: the bytes of a UTF-8 symbol such as the euro sign
      // would be negative and be taken for control characters.
      return static_cast<unsigned char>(c) >= ' ' && c != 0x7f;
    });
    if (text.size() > 8 || !printable) {
      fail(reading, symbol->source(), "\"symbol\" must be at most 8 printable characters");
    }
    currency.symbol = text;
  }
  if (const toml::node* decimals = table.get("decimals")) {
    const toml::value<std::int64_t>* count = decimals->as_integer();
    if (count == nullptr || count->get() < 0 || count->get() > 2) {
      fail(reading, decimals->source(), "\"decimals\" must be 0, 1 or 2");
    }
    currency.decimals = static_cast<int>(count->get());
  }
}

}  // namespace

Tariff parseTariff(std::string_view text, const std::string& path) {
  Reading reading{path, {}};
  // Declared outside the try block because the readers below keep pointers and views into it.
  toml::table root;
  try {
    root = toml::parse(text, std::string_view(path));
  } catch (const toml::parse_error& error) {
    // Turns a syntax error of the TOML library into the same TariffError, with its position, as an
    // error in the values.
    fail(reading, error.source(), std::string(error.description()));
  }
  checkKeys(reading, root,
            {"name", "currency", "band_edge", "charge_unconnected", "bands", "holidays", "default",
             "destination", "prices"});
  Tariff& tariff = reading.tariff;
  if (const toml::node* name = root.get("name")) {
    tariff.name = textValue(reading, *name, "\"name\" must be a text");
  }
  readCurrency(reading, root);
  if (const toml::node* edge = root.get("band_edge")) {
    const std::string_view how =
        textValue(reading, *edge, "\"band_edge\" must be \"split\" or \"start\"");
    if (how != "split" && how != "start") {
      fail(reading, edge->source(), "\"band_edge\" must be \"split\" or \"start\"");
    }
    tariff.bandEdge = how == "split" ? BandEdge::split : BandEdge::start;
  }
  if (const toml::node* charge = root.get("charge_unconnected")) {
    const toml::value<bool>* flag = charge->as_boolean();
    if (flag == nullptr) {
      fail(reading, charge->source(), "\"charge_unconnected\" must be true or false");
    }
    tariff.chargeUnconnected = flag->get();
  }
  readBands(reading, root);
  // Needs the week complete. Holidays play no part in the runs, since bandRunAt looks for them
  // before it reads the week.
  markBandRuns(tariff);
  readHolidays(reading, root);
  // Goes in before the dated lists and keeps its first day of 0, so there is always a list to fall
  // back on.
  tariff.prices.push_back(readPriceList(reading, root, ""));
  readPriceChanges(reading, root);
  // The move is written out because a member of a local object, unlike the object itself, would be
  // copied on return.
  return std::move(reading.tariff);
}

}  // namespace vortelin::toll
