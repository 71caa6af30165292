/*
 * Checks that a tariff written as TOML is read properly and that calls are priced by it to the
 * cent. A text goes through parseTariff to become a Tariff, a CallCase goes through callOf to
 * become a TariffCall, and callCostCents or priceCall brings the two together. Texts that must be
 * turned down go through refusal, which hands back the error message so that its wording and place
 * can be compared. The last tests price one set of dialled calls with the tariff files of the
 * examples directory. Most expected costs carry their arithmetic in the case's name, so a changed
 * number needs a changed name as well.
 */
#include "toll/tariff.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/failure.h"
#include "toll/source_file.h"
#include "toll/tariff_file.h"

namespace vortelin::toll {
namespace {

using testing::sourceFile;

// Bands, holidays and destinations for the table of calls. Default: 60/60 at 10, 4 and 2 cents.
// "fine": 1/1. "tenths": 30/6 with connect fees and a minimum of 20 cents, on a longer prefix
// than "fine". Three node rules, one of them more specific than another.
const char kBody[] = R"(
[bands]
peak = { days = "Mon-Fri", from = "08:00", to = "18:00" }
offpeak = [{ days = "Mon-Fri", to = "08:00" }, { days = "Mon-Fri", from = "18:00" }]
weekend = { days = "Sat,Sun" }

[holidays]
weekend = [2024-12-25]

[default]
unit = "60/60"
per_unit = { peak = 10, offpeak = 4, weekend = 2 }

[[destination]]
name = "fine"
prefix = "1-555"
unit = "1/1"
per_unit = { peak = 0.2, offpeak = 0.1, weekend = 0.05 }

[[destination]]
name = "tenths"
prefix = ["1 555 01"]
unit = "30/6"
connect_fee = { peak = 15, offpeak = 5, weekend = 5 }
minimum = 20
per_unit = { peak = 1.5, offpeak = 0.5, weekend = 0.5 }

[[destination]]
node = "1:234/*"
per_unit = 7

[[destination]]
node = ["1:234/5", "3:9/9.9"]
per_unit = 3

[[destination]]
node = "2:*"
per_unit = 50
)";

// The head goes in front of the tables because TOML gives a key to the table whose header stands
// above it: a "band_edge" after kBody would belong to the last destination. The name "t.toml" is
// what error messages begin with.
Tariff tariffWith(const std::string& head) { return parseTariff(head + kBody, "t.toml"); }

// One call and its expected cost. An empty number or node means that the call has none, and the
// duration is in seconds. Tests that don't compare the cost from here leave cents at 0.
struct CallCase {
  const char* name;  // with the arithmetic
  const char* date;  // YYYY-MM-DD
  const char* start;
  std::int64_t duration;
  const char* number;
  const char* node;
  std::int64_t cents;
};

// Cuts the date and time at fixed places, so both need their leading zeros. The start becomes a
// second of the day: "17:58:30" is 17 x 3600 + 58 x 60 + 30 = 64710. Each call counts as
// connected, and a test that wants otherwise changes the field afterwards.
TariffCall callOf(const CallCase& c) {
  const std::string date = c.date;
  const std::string start = c.start;
  TariffCall call;
  call.year = std::stoi(date.substr(0, 4));
  call.month = std::stoi(date.substr(5, 2));
  call.day = std::stoi(date.substr(8, 2));
  call.startSecond = std::stoi(start.substr(0, 2)) * 3600 + std::stoi(start.substr(3, 2)) * 60 +
                     std::stoi(start.substr(6, 2));
  call.durationSeconds = c.duration;
  call.number = c.number;
  call.node = c.node;
  call.connected = true;
  return call;
}

// Prices each case with the same tariff. A wrong cost doesn't stop the loop, and the trace puts
// the case's name, with its arithmetic, into the failure.
void expectCosts(const Tariff& tariff, const std::vector<CallCase>& cases) {
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(callCostCents(tariff, callOf(c)), c.cents);
  }
}

// 2024-03-01 is a Friday, 2024-03-04 a Monday, 2024-12-25 a Wednesday (a holiday here).
TEST(Tariff, CostOfOneCall) {
  // A unit "30/6" is a first unit of 30 s and then units of 6 s, and per_unit is the price of 6 s,
  // so the first unit costs 30/6 = 5 times that. A unit once begun is charged whole, at the band
  // in which it begins; the connect fee is that of the band at the start of the call. Only the sum
  // is rounded, half up, and the minimum applies with the fee included: 2.5 + 5 = 7.5 becomes 20.
  // Unlike billedSeconds, exactly 60 s is one unit of 60/60 here, not two.
  expectCosts(
      tariffWith(""),
      {
          {"60/60, 1 s: 1 unit x 10", "2024-03-04", "10:00:00", 1, "9-999", "", 10},
          {"60/60, 60 s: 1 unit x 10", "2024-03-04", "10:00:00", 60, "9-999", "", 10},
          {"60/60, 61 s: 2 units x 10", "2024-03-04", "10:00:00", 61, "9-999", "", 20},
          {"0 s: the first unit, 10", "2024-03-04", "10:00:00", 0, "9-999", "", 10},
          {"-5 s counts as 0: 10", "2024-03-04", "10:00:00", -5, "9-999", "", 10},
          {"no number, no node: default, 4", "2024-03-04", "07:00:00", 30, "", "", 4},
          {"1/1, 125 s: 125 x 0.2 = 25", "2024-03-04", "10:00:00", 125, "1-555-0705", "", 25},
          {"1/1, 5 s: 5 x 0.1 = 0.5, half up to 1", "2024-03-04", "20:00:00", 5, "15550705", "", 1},
          {"1/1, 4 s: 4 x 0.1 = 0.4, down to 0", "2024-03-04", "20:00:00", 4, "15550705", "", 0},
          {"30/6, 31 s: 5 x 1.5 + 1 x 1.5 + fee 15 = 24", "2024-03-04", "10:00:00", 31,
           "1-555-0105", "", 24},
          {"30/6, 100 s: 7.5 + ceil(70/6) = 12 x 1.5 + 15 = 40.5, up to 41", "2024-03-04",
           "10:00:00", 100, "1-555-0105", "", 41},
          {"30/6, 10 s: 5 x 0.5 + fee 5 = 7.5, minimum 20", "2024-03-04", "20:00:00", 10,
           "1-555-0105", "", 20},
          {"split at 18:00: units at 17:58:30, 17:59:30 peak, 18:00:30 offpeak: 10+10+4",
           "2024-03-01", "17:58:30", 180, "9-999", "", 24},
          {"1/1 split at 18:00: 10 x 0.2 + 10 x 0.1 = 3", "2024-03-04", "17:59:50", 20,
           "1-555-0705", "", 3},
          {"30/6 split at 18:00: first unit peak 5 x 1.5, 18:00:10 and 18:00:16 offpeak 0.5 "
           "each, fee peak 15: 23.5, up to 24",
           "2024-03-04", "17:59:40", 40, "1-555-0105", "", 24},
          {"Friday 23:59 into Saturday: offpeak 4, then 2 weekend units of 2 = 8", "2024-03-01",
           "23:59:00", 150, "9-999", "", 8},
          {"holiday on a Wednesday: 2 weekend units of 2 = 4", "2024-12-25", "10:00:00", 120,
           "9-999", "", 4},
          {"Tuesday 23:59:30 into the holiday: offpeak 4 + weekend 2 = 6", "2024-12-24", "23:59:30",
           90, "9-999", "", 6},
          {"two days from Friday noon: 360 x 10 + 360 x 4 + 1440 x 2 + 720 x 2 = 9360",
           "2024-03-01", "12:00:00", 2 * 86400, "9-999", "", 9360},
      });
}

TEST(Tariff, CallCrossingAnEdgePricedAtItsStartBand) {
  // With "start" the band at the first second holds for the whole call, over midnight and into the
  // weekend too. The first case costs 30 here and 24 in the test above, where its last unit begins
  // after 18:00 and takes the offpeak price.
  expectCosts(
      tariffWith("band_edge = \"start\"\n"),
      {
          {"across 18:00: 3 peak units of 10 = 30", "2024-03-01", "17:58:30", 180, "9-999", "", 30},
          {"30/6 across 18:00: 7.5 + 1.5 + 1.5 + fee 15 = 25.5, up to 26", "2024-03-04", "17:59:40",
           40, "1-555-0105", "", 26},
          {"Friday 23:59 into Saturday: 3 offpeak units of 4 = 12", "2024-03-01", "23:59:00", 150,
           "9-999", "", 12},
      });
}

TEST(Tariff, DestinationByPrefixThenNode) {
  expectCosts(
      tariffWith(""),
      {
          {"node 1:234/5 exactly: 3", "2024-03-04", "10:00:00", 60, "9-999", "1:234/5", 3},
          {"1:234/6 falls to 1:234/*: 7", "2024-03-04", "10:00:00", 60, "9-999", "1:234/6", 7},
          {"the point 1:234/5.1 is not 1:234/5 (point 0): 1:234/*, 7", "2024-03-04", "10:00:00", 60,
           "", "1:234/5.1", 7},
          {"the point 3:9/9.9 exactly: 3", "2024-03-04", "10:00:00", 60, "", "3:9/9.9", 3},
          {"2:* with a domain: 50", "2024-03-04", "10:00:00", 60, "", "2:250/123@fidonet", 50},
          {"no rule for zone 3's 3:9/9: default 10", "2024-03-04", "10:00:00", 60, "", "3:9/9", 10},
          {"unreadable node: default 10", "2024-03-04", "10:00:00", 60, "", "1:234", 10},
          {"a prefix beats the node: 1/1, 60 x 0.2 = 12", "2024-03-04", "10:00:00", 60,
           "1-555-0705", "1:234/5", 12},
      });
}

TEST(Tariff, CallThatDidNotConnect) {
  CallCase busy{"busy", "2024-03-04", "10:00:00", 30, "1-555-0105", "", 0};
  TariffCall call = callOf(busy);
  // Has to come after callOf, which sets the field to true.
  call.connected = false;
  EXPECT_EQ(callCostCents(tariffWith(""), call), 0);
  // Charged like a connected call: 30/6, 5 x 1.5 + fee 15 = 22.5, up to 23.
  EXPECT_EQ(callCostCents(tariffWith("charge_unconnected = true\n"), call), 23);
}

// The failure number that pricing a call throws, or 0.
int pricingFailure(const Tariff& tariff, const CallCase& c) {
  try {
    // The cost is dropped, since only the throw matters here. An exception that is not a
    // text::Failure passes through and fails the calling test.
    callCostCents(tariff, callOf(c));
  } catch (const text::Failure& failure) {
    return failure.number;
  }
  return 0;
}

TEST(Tariff, CallsThatCannotBePriced) {
  const Tariff tariff = tariffWith("");
  // 2023 is not a leap year, so it has no 29 February. The date is checked at pricing time, as
  // callOf only cuts the text into numbers.
  EXPECT_EQ(pricingFailure(tariff, {"no such date", "2023-02-29", "10:00:00", 60, "", "", 0}),
            text::kIllegalFunctionCall);
  // Not connected and not charged: free whatever the date.
  TariffCall busy = callOf({"busy on no such date", "2023-02-29", "10:00:00", 60, "", "", 0});
  busy.connected = false;
  EXPECT_EQ(callCostCents(tariff, busy), 0);
  // The limit itself still gets a price, as the next check shows; one second more is reported as
  // an overflow.
  EXPECT_EQ(pricingFailure(tariff, {"longer than a year", "2024-03-04", "10:00:00",
                                    kLongestCallSeconds + 1, "", "", 0}),
            text::kOverflow);
  EXPECT_EQ(pricingFailure(tariff, {"a year exactly", "2024-03-04", "10:00:00", kLongestCallSeconds,
                                    "", "", 0}),
            0);
}

TEST(Tariff, DaysInTheirForms) {
  // Ranges that wrap past Sunday, lists with blanks, names in any case.
  const Tariff tariff = parseTariff(R"(
[bands]
a = { days = "sat-MON" }
b = { days = "Tue, Wed,thu-Fri" }
[default]
unit = "60/60"
per_unit = { a = 1, b = 2 }
)",
                                    "t.toml");
  // The range "sat-MON" runs over the end of the week and takes in Saturday, Sunday and Monday.
  // Sunday is the day that shows it, being named in neither band. Together the two bands cover all
  // seven days, which a tariff must do to be accepted.
  expectCosts(tariff, {
                          {"Monday: a", "2024-03-04", "12:00:00", 60, "", "", 1},
                          {"Friday: b", "2024-03-01", "12:00:00", 60, "", "", 2},
                          {"Sunday: a", "2024-03-03", "12:00:00", 60, "", "", 1},
                      });
}

// A whole small file for the error cases; each case puts its own lines in place of one part.
struct BadFile {
  const char* text;
  // The whole message, with the file name, line and column in front.
  const char* message;
};

// What parseTariff throws for a text, or "accepted".
std::string refusal(const std::string& text) {
  // Only a TariffError counts as a refusal. Any other exception leaves the function and fails the
  // test, so it can't pass for the expected message.
  try {
    parseTariff(text, "t.toml");
  } catch (const TariffError& error) {
    return error.what();
  }
  return "accepted";
}

// The smallest tables that make a valid tariff: one band "all" over the whole week and a single
// rate for it. Cases that bring no bands of their own can therefore use "all" as a known band and
// "night" as an unknown one.
const char kBands[] = "[bands]\nall = { days = \"Mon-Sun\" }\n";
const char kDefault[] = "[default]\nunit = \"60/60\"\nper_unit = 1\n";

TEST(TariffFile, BadFilesAreRefusedWithTheirPlace) {
  const std::string b = kBands;
  const std::string d = kDefault;
  // Lines and columns count from 1 and point at the key or value that is wrong, not just at its
  // line. In the list ["12-25", "12-25"] after "all = " the second date begins at column 17, and
  // that is the place given. Something missing has no place of its own, so the message points at
  // the table that lacks it: 2:7 for the braces of a band without "days", 1:1 for a [[prices]]
  // header on the first line.
  const std::vector<BadFile> cases = {
      {"band_edge = \n",
       "t.toml:1:13: Error while parsing key-value pair: expected value, saw '\\n'"},
      {"colour = 1\n", "t.toml:1:1: unknown key \"colour\""},
      {"[bands]\nall = { days = \"Mon-Sun\", form = \"08:00\" }\n",
       "t.toml:2:27: unknown key \"form\""},
      {"[default]\nunit = \"60/60\"\nper_unit = 1\nminimun = 3\n",
       "t.toml:4:1: unknown key \"minimun\""},
      {"[[destination]]\nprefix = \"1\"\nrate = 3\n", "t.toml:3:1: unknown key \"rate\""},
      {"band_edge = \"middle\"\n", "t.toml:1:13: \"band_edge\" must be \"split\" or \"start\""},
      {"charge_unconnected = \"no\"\n",
       "t.toml:1:22: \"charge_unconnected\" must be true or false"},
      // Bands: overlaps, gaps and their spans.
      {"[bands]\npeak = { days = \"Mon-Fri\", from = \"08:00\", to = \"18:00\" }\n"
       "rest = [{ days = \"Mon-Sun\" }]\n",
       "t.toml:3:9: band \"rest\" overlaps band \"peak\" on Mon 08:00"},
      {"[bands]\nday = { days = \"Mon-Sun\", to = \"18:00\" }\n"
       "evening = { days = \"Mon-Sat\", from = \"18:00\" }\n",
       "t.toml:1:1: no band covers Sun 18:00"},
      {"[bands]\nall = { days = \"Mon-Fry\" }\n",
       "t.toml:2:16: bad days \"Mon-Fry\": write day names such as \"Mon-Fri\" or \"Sat,Sun\""},
      {"[bands]\nall = { days = \"Mon-Sun\", from = \"8:00\" }\n",
       "t.toml:2:34: bad time \"8:00\": write HH:MM from 00:00 to 24:00"},
      {"[bands]\nall = { days = \"Mon-Sun\", to = \"24:30\" }\n",
       "t.toml:2:32: bad time \"24:30\": write HH:MM from 00:00 to 24:00"},
      {"[bands]\nall = { days = \"Mon-Sun\", from = \"18:00\", to = \"08:00\" }\n",
       "t.toml:2:48: \"to\" must be later than \"from\""},
      {"[bands]\nall = { days = \"Mon-Sun\", from = 08:00:00 }\n",
       "t.toml:2:34: a time must be a text such as \"08:00\""},
      {"[bands]\nall = { from = \"08:00\" }\n", "t.toml:2:7: missing key \"days\""},
      {"[bands]\nall = []\n", "t.toml:2:7: band \"all\" has no span"},
      // Holidays.
      {"[holidays]\nnight = [1991-12-25]\n", "t.toml:2:1: unknown band \"night\""},
      {"[holidays]\nall = [\"1991-12-25\"]\n",
       "t.toml:2:8: a holiday must be a date such as 1991-12-25, or a day of every year such as "
       "\"12-25\""},
      {"[holidays]\nall = [\"02-30\"]\n",
       "t.toml:2:8: a holiday must be a date such as 1991-12-25, or a day of every year such as "
       "\"12-25\""},
      {"[holidays]\nall = [\"12-25\", \"12-25\"]\n",
       "t.toml:2:17: holiday \"12-25\" is given twice"},
      {"[holidays]\nall = [1991-12-25, 1991-12-25]\n",
       "t.toml:2:20: holiday 1991-12-25 is given twice"},
      // Rates.
      {"[default]\nunit = \"60/60\"\nper_unit = -1\n", "t.toml:3:12: a rate must not be negative"},
      {"[default]\nunit = \"60/60\"\nper_unit = 1\nconnect_fee = { all = -0.5 }\n",
       "t.toml:4:23: a connect fee must not be negative"},
      {"[default]\nunit = \"60/60\"\nper_unit = 0.0005\n",
       "t.toml:3:12: a rate has more than three decimals"},
      {"[default]\nunit = \"60/60\"\nper_unit = \"ten\"\n",
       "t.toml:3:12: a rate must be a number of cents"},
      {"[default]\nunit = \"60/60\"\nper_unit = 1\nminimum = 1000001\n",
       "t.toml:4:11: a minimum must be at most 1000000 cents"},
      {"[default]\nunit = \"60/60\"\nper_unit = { all = 1, night = 2 }\n",
       "t.toml:3:23: unknown band \"night\""},
      {"[default]\nunit = \"60/60\"\nper_unit = { day = 1 }\n"
       "[bands]\nday = { days = \"Mon-Sun\", to = \"18:00\" }\n"
       "night = { days = \"Mon-Sun\", from = \"18:00\" }\n",
       "t.toml:3:12: no rate for band \"night\""},
      {"[default]\nunit = 60\nper_unit = 1\n",
       "t.toml:2:8: \"unit\" must be a text such as \"60/60\", or a table by band"},
      {"[default]\nunit = { day = \"60/60\" }\nper_unit = 1\n"
       "[bands]\nday = { days = \"Mon-Sun\", to = \"18:00\" }\n"
       "night = { days = \"Mon-Sun\", from = \"18:00\" }\n",
       "t.toml:2:8: no unit for band \"night\""},
      {"[default]\nunit = { all = \"60/0\" }\nper_unit = 1\n",
       "t.toml:2:16: bad unit \"60/0\": write first/next seconds from 1 to 86400, such as "
       "\"60/60\""},
      // The tariff's name and currency.
      {"name = 7\n", "t.toml:1:8: \"name\" must be a text"},
      {"currency = \"DM\"\n", "t.toml:1:12: \"currency\" must be a table"},
      {"currency = { symbol = \"DM\", places = 2 }\n", "t.toml:1:29: unknown key \"places\""},
      {"currency = { decimals = 3 }\n", "t.toml:1:25: \"decimals\" must be 0, 1 or 2"},
      {"currency = { symbol = \"Deutsche Mark\" }\n",
       "t.toml:1:23: \"symbol\" must be at most 8 printable characters"},
      // Price changes.
      {"[[prices]]\n[prices.default]\nunit = \"60/60\"\nper_unit = 1\n",
       "t.toml:1:1: missing key \"from\""},
      {"[[prices]]\nfrom = \"1996-01-01\"\n",
       "t.toml:2:8: \"from\" must be a date such as 1995-01-01"},
      {"[[prices]]\nfrom = 1996-01-01\n", "t.toml:1:1: missing table [prices.default]"},
      {"[[prices]]\nfrom = 1996-01-01\nrate = 1\n", "t.toml:3:1: unknown key \"rate\""},
      {"[[prices]]\nfrom = 1996-01-01\n[prices.default]\nunit = \"60/60\"\nper_unit = 1\n"
       "[[prices]]\nfrom = 1996-01-01\n",
       "t.toml:7:8: prices from 1996-01-01 are given twice"},
      {"[[prices]]\nfrom = 1996-01-01\n[prices.default]\nunit = \"60/60\"\nper_unit = 1\n"
       "[[prices.destination]]\nprefix = \"0\"\nminimum = \"x\"\n",
       "t.toml:8:11: a minimum must be a number of cents"},
      {"prices = 3\n", "t.toml:1:10: \"prices\" must be a list of tables [[prices]]"},
      {"[default]\nunit = \"60-60\"\nper_unit = 1\n",
       "t.toml:2:8: bad unit \"60-60\": write first/next seconds from 1 to 86400, such as "
       "\"60/60\""},
      {"[default]\nunit = \"0/60\"\nper_unit = 1\n",
       "t.toml:2:8: bad unit \"0/60\": write first/next seconds from 1 to 86400, such as "
       "\"60/60\""},
      {"[default]\nunit = \"60/\"\nper_unit = 1\n",
       "t.toml:2:8: bad unit \"60/\": write first/next seconds from 1 to 86400, such as "
       "\"60/60\""},
      {"[default]\nper_unit = 1\n", "t.toml:1:1: missing key \"unit\""},
      // Destinations.
      {"[[destination]]\nname = \"nowhere\"\n",
       "t.toml:1:1: a destination needs \"prefix\" or \"node\""},
      {"[[destination]]\nprefix = \"1-55x\"\n",
       "t.toml:2:10: bad prefix \"1-55x\": write digits, with dashes or blanks if you like"},
      {"[[destination]]\nprefix = \"1555\"\n[[destination]]\nprefix = [\"9\", \"1-555\"]\n",
       "t.toml:4:16: prefix \"1-555\" repeats an earlier one"},
      {"[[destination]]\nnode = \"1:*/5\"\n",
       "t.toml:2:8: bad node pattern \"1:*/5\": write zone:net/node.point with \"*\" for the "
       "rest, such as \"1:234/*\""},
      {"[[destination]]\nnode = [\"1:234/5\", \"1:234/5.0\"]\n",
       "t.toml:2:20: node pattern \"1:234/5.0\" repeats an earlier one"},
      {"[[destination]]\nnode = 5\n", "t.toml:2:8: a node pattern must be a text"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.text);
    // The case's lines come first, so its line numbers are those of the whole text, and the
    // tables it lacks follow.
    const std::string part = c.text;
    std::string text = part;
    // A case with its own bands doesn't get the standard ones as well, because TOML refuses a
    // table defined twice and that error would hide the one under test.
    if (part.find("[bands]") == std::string::npos) {
      text += b;
    }
    // "[prices.default]" doesn't contain "[default]" with its opening bracket, so the price change
    // cases still get the main default table here.
    if (part.find("[default]") == std::string::npos) {
      text += d;
    }
    // Compares the full text, so a changed word fails the case just as a shifted column does.
    EXPECT_EQ(refusal(text), c.message);
  }
}

// A time-pulse tariff (one price per unit, the unit's length by band), a holiday of every
// year, an untimed local call and a price change. 1995-03-06 and 1995-12-25 are Mondays,
// 1995-12-31 a Sunday, 1996-03-04 a Monday and 1996-12-25 a Wednesday.
TEST(Tariff, PulsesByBandAndPriceChanges) {
  // Here the price is the same in both bands and the length of a unit changes, the other way round
  // from kBody. The [[prices]] entry brings its own default and no destination, while the bands
  // and holidays are given once for both price lists.
  const Tariff tariff = parseTariff(R"(
name = "Pulse 95"
currency = { symbol = "DM", decimals = 2 }
[bands]
day = { days = "Mon-Fri", from = "08:00", to = "18:00" }
night = [{ days = "Mon-Fri", to = "08:00" }, { days = "Mon-Fri", from = "18:00" },
         { days = "Sat-Sun" }]
[holidays]
night = ["12-25", 1995-06-05]
[default]
unit = { day = "90/90", night = "240/240" }
per_unit = 23
[[destination]]
name = "local"
prefix = "0"
unit = "86400/86400"
per_unit = 23
[[prices]]
from = 1996-01-01
[prices.default]
unit = { day = "60/60", night = "120/120" }
per_unit = 12
)",
                                    "t.toml");
  EXPECT_EQ(tariff.name, "Pulse 95");
  // The inner parentheses keep the comma between the braces from splitting the macro's arguments.
  EXPECT_EQ(tariff.currency, (Currency{"DM", 2}));
  // What priceCall should report beside the cost. The bands are named in the order in which the
  // call meets them, each once, even when several units fall into it. The billed seconds are the
  // lengths of the charged units added up, so they can go well beyond the call: 86400 for the
  // local call of 5400 s.
  struct PulseCase {
    CallCase call;
    const char* destination;
    std::vector<std::string> bands;
    std::int64_t units;
    std::int64_t billed;
  };
  // A unit keeps the length of the band it begins in. From 17:59:30 a day pulse of 90 s runs to
  // 18:01:00 and a night pulse of 240 s follows, which gives 2 units and 330 s. The price list is
  // chosen by the date the call starts: the one from 1995-12-31 23:59 runs into 1996 and still
  // pays the old 23. From 1996 on the new list replaces the old one whole, destinations included,
  // so 0-555 pays 4 x 12 = 48 by the default.
  const std::vector<PulseCase> cases = {
      {{"day, 200 s: pulses at 0, 90, 180: 3 x 23", "1995-03-06", "10:00:00", 200, "1-555", "", 69},
       "default",
       {"day"},
       3,
       270},
      {{"night, 200 s: one 240 s pulse", "1995-03-06", "20:00:00", 200, "1-555", "", 23},
       "default",
       {"night"},
       1,
       240},
      {{"17:57 for 300 s: day pulses at 17:57:00 and 17:58:30, a night one at 18:00:00",
        "1995-03-06", "17:57:00", 300, "1-555", "", 69},
       "default",
       {"day", "night"},
       3,
       420},
      {{"a night pulse from 17:59 on lasts 240 s past the edge", "1995-03-06", "17:59:30", 200,
        "1-555", "", 46},
       "default",
       {"day", "night"},
       2,
       330},
      {{"Christmas of every year is night: one pulse", "1995-12-25", "10:00:00", 200, "1-555", "",
        23},
       "default",
       {"night"},
       1,
       240},
      {{"the one-date holiday", "1995-06-05", "10:00:00", 200, "1-555", "", 23},
       "default",
       {"night"},
       1,
       240},
      {{"untimed local call of 5400 s: its one unit", "1995-03-06", "10:00:00", 5400, "0-555", "",
        23},
       "local",
       {"day"},
       1,
       86400},
      {{"started before the change: the old list", "1995-12-31", "23:59:00", 200, "1-555", "", 23},
       "default",
       {"night"},
       1,
       240},
      {{"after the change: 60/60 at 12, 4 units", "1996-03-04", "10:00:00", 200, "1-555", "", 48},
       "default",
       {"day"},
       4,
       240},
      {{"the new list has no local rule", "1996-03-04", "10:00:00", 200, "0-555", "", 48},
       "default",
       {"day"},
       4,
       240},
      {{"Christmas 1996 under the new list: night 120/120, 2 units", "1996-12-25", "10:00:00", 200,
        "1-555", "", 24},
       "default",
       {"night"},
       2,
       240},
  };
  // One CallPrice serves all the cases, so priceCall must clear what the last call left. If it
  // didn't, the "night" of the second case would come after the "day" of the first.
  CallPrice price;
  for (const PulseCase& c : cases) {
    SCOPED_TRACE(c.call.name);
    priceCall(tariff, callOf(c.call), price);
    EXPECT_EQ(price.cents, c.call.cents);
    EXPECT_EQ(price.destination, c.destination);
    std::vector<std::string> bands;
    // The price holds bands as indexes into the tariff's bandNames; turning them into names keeps
    // the expected lists readable and free of the order in which the bands are stored.
    for (const std::uint8_t band : price.bands) {
      bands.push_back(tariff.bandNames[band]);
    }
    EXPECT_EQ(bands, c.bands);
    EXPECT_EQ(price.units, c.units);
    EXPECT_EQ(price.billedSeconds, c.billed);
  }
}

TEST(TariffFile, BandsUpTo254) {
  // Bands of one minute each, Monday from 00:00 on, named in the order the table keeps: the
  // 255th is refused at its name, before the week's cover is looked at.
  std::string text = kDefault;
  text += "[bands]\n";
  // Writes 255 bands, one more than allowed, each beginning where the one before ends, so none
  // overlap.
  for (int band = 0; band < 255; ++band) {
    // Turns a minute of the day into HH:MM with leading zeros, which the parser insists on: 254
    // becomes "04:14".
    const auto minute = [](int at) {
      const std::string hours = std::to_string(at / 60);
      const std::string minutes = std::to_string(at % 60);
      return std::string(2 - hours.size(), '0') + hours + ":" +
             std::string(2 - minutes.size(), '0') + minutes;
    };
    const std::string number = std::to_string(band);
    // The number is padded to three digits so that the names sort as they count. Without that
    // "b10" would sort ahead of "b9", and a different band would be the 255th.
    text += "b" + std::string(3 - number.size(), '0') + number + " = { days = \"Mon\", from = \"" +
            minute(band) + "\", to = \"" + minute(band + 1) + "\" }\n";
  }
  EXPECT_EQ(refusal(text), "t.toml:259:1: more than 254 bands");
}

TEST(TariffFile, MissingTables) {
  // These texts go to refusal as they are, with no tables added. With both tables missing, the
  // bands are the ones reported.
  const std::vector<BadFile> cases = {
      {"", "t.toml:1:1: missing table [bands]"},
      {"[bands]\nall = { days = \"Mon-Sun\" }\n", "t.toml:1:1: missing table [default]"},
  };
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal(c.text), c.message);
  }
}

// The outgoing calls of examples/BINKLEY.LOG, from each call's dialling line to its last line,
// in the year 1991 (3 March 1991 was a Sunday), priced by examples/tariff.toml.
TEST(TariffFile, SampleLogWithTheExampleTariff) {
  const Tariff tariff = parseTariff(sourceFile("examples/tariff.toml"), "examples/tariff.toml");
  // The flag stands beside the CallCase because callOf marks every call as connected.
  struct SampleCall {
    CallCase call;
    bool connected;
  };
  const std::vector<SampleCall> calls = {
      {{"01:15:04-01:15:32 busy: 0", "1991-03-03", "01:15:04", 28, "1-555-0105", "", 0}, false},
      {{"Sunday night, Tolltown 30/6, 216 s: 1 + ceil(186/6) = 32 units; 5 x 0.75 + 31 x 0.75 "
        "+ fee 2 = 29",
        "1991-03-03", "01:20:04", 216, "1-555-0105", "1:234/5", 29},
       true},
      {{"Sunday 23:58:21 into Monday, night, 224 s: 1 + ceil(194/6) = 34 units; 3.75 + 33 x "
        "0.75 + 2 = 30.5, up to 31",
        "1991-03-03", "23:58:21", 224, "1-555-0105", "1:234/5", 31},
       true},
      {{"02:05:16-02:05:44 no carrier: 0", "1991-03-04", "02:05:16", 28, "1-555-0107", "", 0},
       false},
      {{"Monday night, 75 s: 1 + ceil(45/6) = 9 units; 3.75 + 8 x 0.75 + 2 = 11.75, up to 12",
        "1991-03-04", "02:10:16", 75, "1-555-0107", "1:234/7", 12},
       true},
      {{"Tuesday day, 305 s: 1 + ceil(275/6) = 47 units; 5 x 2.5 + 46 x 2.5 + 2 = 129.5, up to "
        "130",
        "1991-03-05", "14:00:05", 305, "1-555-0105", "1:234/5", 130},
       true},
      {{"Tuesday day, overseas 60/60, 71 s: 2 units x 95 + fee 25 = 215", "1991-03-05", "16:20:04",
        71, "011-49-555-0123", "2:250/123", 215},
       true},
  };
  std::int64_t total = 0;
  for (const SampleCall& c : calls) {
    SCOPED_TRACE(c.call.name);
    TariffCall call = callOf(c.call);
    // Without this the busy call and the one with no carrier would be charged like the others.
    call.connected = c.connected;
    const std::int64_t cents = callCostCents(tariff, call);
    EXPECT_EQ(cents, c.call.cents);
    total += cents;
  }
  // Adds up costs that are already rounded: 29 + 31 + 12 + 130 + 215 = 417. Before rounding the
  // calls come to 415.75, so rounding only the sum would give 416.
  EXPECT_EQ(total, 417);
}

// The same calls under the other two example tariffs, worked by hand: the time-pulse tariff
// (23 hundredths a pulse; Tolltown 90 s by day, 360 s at night; overseas 6 s by day) and the
// price change (from Tuesday 5 March: Tolltown 3 cents by day, overseas 100 by day).
TEST(TariffFile, SampleLogWithTheOtherExampleTariffs) {
  // The expected cost of one sample call under one tariff file. It belongs to the call at the same
  // index in the sample list below, so the two lists must keep the same order.
  struct Priced {
    const char* name;
    std::int64_t cents;
  };
  struct FileCase {
    const char* file;
    std::vector<Priced> calls;  // the seven dialled calls of the sample, as in the test above
  };
  // The pulse tariff counts each pulse begun: 305 s by day reaches a fourth pulse at 270 s, and 4
  // x 23 = 92. In the price change file the calls of 3 and 4 March keep the costs of the test
  // above, and only the two of 5 March differ.
  const std::vector<FileCase> files = {
      {"examples/tariff-pulse.toml",
       {{"busy", 0},
        {"216 s at night: one 360 s pulse", 23},
        {"224 s from Sunday 23:58 into Monday night: one pulse", 23},
        {"no carrier", 0},
        {"75 s at night: one pulse", 23},
        {"305 s by day: pulses at 0, 90, 180 and 270 s", 92},
        {"71 s overseas by day: 12 pulses of 6 s", 276}}},
      {"examples/tariff-price-change.toml",
       {{"busy", 0},
        {"old prices, as above", 29},
        {"old prices, as above", 31},
        {"no carrier", 0},
        {"old prices, as above", 12},
        {"new prices: 47 units; 5 x 3 + 46 x 3 + fee 2", 155},
        {"new prices: 2 units x 100 + fee 25", 225}}},
  };
  // The calls of the test above without names or costs, which come from the file's own list; the
  // zeros here are not compared.
  const std::vector<CallCase> sample = {
      {"", "1991-03-03", "01:15:04", 28, "1-555-0105", "", 0},
      {"", "1991-03-03", "01:20:04", 216, "1-555-0105", "1:234/5", 0},
      {"", "1991-03-03", "23:58:21", 224, "1-555-0105", "1:234/5", 0},
      {"", "1991-03-04", "02:05:16", 28, "1-555-0107", "", 0},
      {"", "1991-03-04", "02:10:16", 75, "1-555-0107", "1:234/7", 0},
      {"", "1991-03-05", "14:00:05", 305, "1-555-0105", "1:234/5", 0},
      {"", "1991-03-05", "16:20:04", 71, "011-49-555-0123", "2:250/123", 0},
  };
  for (const FileCase& f : files) {
    const Tariff tariff = parseTariff(sourceFile(f.file), f.file);
    // Stops the test if a file's list is longer or shorter than the sample, since the loop reads
    // both by one index.
    ASSERT_EQ(f.calls.size(), sample.size());
    for (std::size_t i = 0; i < sample.size(); ++i) {
      SCOPED_TRACE(std::string(f.file) + ": " + f.calls[i].name);
      TariffCall call = callOf(sample[i]);
      // Calls 0 and 3 are the busy one and the one with no carrier. These numbers have to follow
      // the sample list if a call is added or moved.
      call.connected = i != 0 && i != 3;
      EXPECT_EQ(callCostCents(tariff, call), f.calls[i].cents);
    }
  }
}

}  // namespace
}  // namespace vortelin::toll
