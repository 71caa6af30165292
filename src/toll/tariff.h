// A telephone tariff and what one call costs under it.
//
// The week is cut into named bands (peak, night, ...) to the minute; every minute of the week
// belongs to exactly one band, and a holiday (one date, or a day of every year) prices its whole
// date in one named band. The prices come in lists: the first is in force from the start, and
// each further one from its date on, the call's start date picking the list. Within a list a
// call is priced by one destination: a rule matched by the dialled number's prefix, else a rule
// matched by the address of the node reached, else the list's default. Prefix rules come first
// because the telephone company bills the number it connected, whatever system answered; among
// prefixes the longest wins, and among node patterns the most specific (1:234/5.1, 1:234/5,
// 1:234/5.*, 1:234/*, 1:*). Prefixes compare digits only: "1-555" and "1555" are the same.
//
// A destination bills in units of "first/next" seconds, which may differ by band: the first
// unit is charged as soon as the call is made, even for a duration of 0 (the log's clock has
// whole seconds, and the telephone company bills from the answer), and every started next unit
// after it. The rate is per next unit; a first unit of another length costs in proportion, so
// "30/6" at 1 cent bills the first 30 seconds at 5 cents and each further 6 seconds at 1 cent.
//
// A call that crosses a band edge is either split, each unit priced and measured in the band in
// which it starts (the units run on across the edge: a time-pulse tariff), or priced whole at
// the band of its start. The connect fee is that of the start band, the minimum applies to the
// whole call, and the call is rounded to the whole cent once, half a cent up. All amounts are
// held in thousandths of a cent, so the arithmetic is exact.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vortelin::toll {

inline constexpr int kMinutesPerDay = 24 * 60;
inline constexpr int kMinutesPerWeek = 7 * kMinutesPerDay;
inline constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

// How a call that crosses a band edge is priced.
enum class BandEdge { split, start };

// The billing unit: the first unit's and every next unit's length in seconds.
struct BillingUnit {
  std::int64_t firstSeconds = 60;
  std::int64_t nextSeconds = 60;
  bool operator==(const BillingUnit&) const = default;
};

// What a destination charges, by the band's index in Tariff.bandNames: the unit, and in
// thousandths of a cent the rate per next unit and the connect fee; the minimum is one amount.
struct Rates {
  std::vector<BillingUnit> unit;
  std::vector<std::int64_t> perUnit;
  std::vector<std::int64_t> connectFee;
  std::int64_t minimum = 0;
};

// A named set of rates; the default destination of each list is named "default".
struct Destination {
  std::string name;
  Rates rates;
};

// A node pattern: zone, net, node and point, of which the first fixedFields must equal the
// address's; 4 means the whole address (a pattern without a point stands for point 0).
struct NodeRule {
  std::array<std::int64_t, 4> fields{0, 0, 0, 0};
  int fixedFields = 4;
  std::size_t destination = 0;
};

// The prices in force from one day on (the first list: from the start).
struct PriceList {
  std::int32_t from = 0;  // the first day as YYYYMMDD; 0 for the list from the start
  std::vector<Destination> destinations;  // the first is the default
  // The destination of each prefix, by the prefix's digits; a national table holds many
  // thousands, so a number's destination is found by looking up each of its leading parts.
  std::unordered_map<std::string, std::size_t> prefixes;
  std::size_t longestPrefix = 0;
  std::vector<NodeRule> nodeRules;
};

// How the report writes amounts: the symbol before them and the decimals of the hundredths
// shown (2: "DM12.34", 0: "DM12").
struct Currency {
  std::string symbol = "$";
  int decimals = 2;
  bool operator==(const Currency&) const = default;
};

inline constexpr std::uint8_t kNoBand = 255;

struct Tariff {
  std::string name;  // the file's own name for it; may be empty
  Currency currency;
  std::vector<std::string> bandNames;
  // The band index of every minute of the week, Monday 00:00 first.
  std::vector<std::uint8_t> week;
  // For every minute of the week, the minute of its day (1 to 1440) at which its band ends.
  std::vector<std::uint16_t> runEnds;
  // The band index of every holiday of one date, by its days since 1970-01-01.
  std::map<std::int64_t, std::uint8_t> holidays;
  // The band index of the holidays of every year, by month * 32 + day; kNoBand for none.
  std::array<std::uint8_t, 13 * 32> yearlyHolidays = filledHolidays();
  bool hasYearlyHolidays = false;
  BandEdge bandEdge = BandEdge::split;
  // Whether a call that did not connect is charged like one that did.
  bool chargeUnconnected = false;
  // The price lists by their first day, the one from the start first.
  std::vector<PriceList> prices;

  static std::array<std::uint8_t, 13 * 32> filledHolidays() {
    std::array<std::uint8_t, 13 * 32> days{};
    days.fill(kNoBand);
    return days;
  }
};

// Fills Tariff.runEnds from Tariff.week.
void markBandRuns(Tariff& tariff);

// One call to price: its start date and time, its duration (a negative one counts as 0), the
// number dialled, and the node reached ("zone:net/node" with ".point" and "@domain" optional;
// empty or unreadable matches no node pattern).
struct TariffCall {
  int year = 0;
  int month = 0;
  int day = 0;
  std::int64_t startSecond = 0;  // seconds since midnight; values past a day run into the next
  std::int64_t durationSeconds = 0;
  std::string_view number;
  std::string_view node;
  bool connected = false;
};

// The longest call priced: a year.
inline constexpr std::int64_t kLongestCallSeconds = 366 * kSecondsPerDay;

// A node pattern such as "1:234/*", "2:*", "1:234/5.*" or "1:234/5.1", or a node's address;
// nothing when the text is neither. An address reads as a pattern of four fixed fields.
std::optional<NodeRule> readNodePattern(std::string_view text);

// The price list in force on a day (YYYYMMDD).
const PriceList& priceListOn(const Tariff& tariff, std::int32_t day);

// The index in the list's destinations of the destination that prices a call to this number
// and node.
std::size_t destinationFor(const PriceList& list, std::string_view number, std::string_view node);

// What one call costs and why: the destination that priced it, the units charged and their
// seconds, and the band of each run of units in order (a band follows another only where the
// call crossed an edge into it). A call that is not charged has no units.
struct CallPrice {
  std::int64_t cents = 0;
  std::string_view destination;  // the destination's name, in the tariff
  std::int64_t units = 0;
  std::int64_t billedSeconds = 0;
  std::vector<std::uint8_t> bands;
};

// Prices one call into price, whose band list keeps its room from call to call. A date that
// does not exist throws Failure 5 and a duration above kLongestCallSeconds throws Failure 6;
// a call that did not connect, when the tariff does not charge those, costs nothing whatever
// its date.
void priceCall(const Tariff& tariff, const TariffCall& call, CallPrice& price);

// The cost of one call in whole cents, as priceCall finds it.
std::int64_t callCostCents(const Tariff& tariff, const TariffCall& call);

}  // namespace vortelin::toll
