/*
 * Checks the length of a call and the seconds billed for it, both worked out from its start and
 * end times as text. One table of calls serves two tests. The first compares sessionSeconds and
 * billedSeconds with worked numbers; the second feeds the same calls to addExtractedSession and
 * compares its totals with those functions.
 */
#include "toll/session_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toll/toll_totals.h"

namespace vortelin::toll {
namespace {

struct Case {
  const char* name;
  std::string start;
  std::string end;
  std::int64_t seconds;
  // A full minute starts the next one: 59 s bills 60, but 60 s bills 120.
  std::int64_t billed;
};

// The calls whose billing the summary block is tested with.
const std::vector<Case>& billingCases() {
  // A missing end time counts as midnight, 43200 s after noon, while a clock set back ten minutes
  // gives 0.
  static const std::vector<Case> cases = {
      {"0 s", "10:00:00", "10:00:00", 0, 60},
      {"1 s", "10:00:00", "10:00:01", 1, 60},
      {"59 s", "10:00:00", "10:00:59", 59, 60},
      {"60 s", "10:00:00", "10:01:00", 60, 120},
      {"61 s", "10:00:00", "10:01:01", 61, 120},
      {"119 s", "10:00:00", "10:01:59", 119, 120},
      {"120 s", "10:00:00", "10:02:00", 120, 180},
      {"125 s", "10:00:00", "10:02:05", 125, 180},
      {"minutes beyond 59", "10:00:00", "10:99:00", 5940, 6000},
      {"over an hour", "10:59:50", "11:00:10", 20, 60},
      {"over midnight", "23:59:50", "00:00:10", 20, 60},
      {"clock went back", "10:30:00", "10:20:00", 0, 60},
      {"cut-off end time", "12:00:00", "12:3", 180, 240},
      {"no end time", "12:00:00", "", 43200, 43260},
      {"garbled times", "Dialing ", ".%:.%:.%", 0, 60},
      {"a half second field", "10:00:.5", "10:00:02", 2, 60},
  };
  return cases;
}

TEST(SessionTime, DurationAndBilledSecondsOfOneCall) {
  for (const Case& c : billingCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sessionSeconds(c.start, c.end), c.seconds);
    EXPECT_EQ(billedSeconds(sessionSeconds(c.start, c.end)), c.billed);
  }
}

// The report and the summary block must never bill one call differently.
TEST(SessionTime, AgreesWithTheTollTotalsCallByCall) {
  for (const Case& c : billingCases()) {
    SCOPED_TRACE(c.name);
    TollTotals totals;
    // The totals are new for each case, so they hold this one call.
    addExtractedSession(totals, c.start, c.end, true);
    EXPECT_EQ(totals.tollSeconds, sessionSeconds(c.start, c.end));
    EXPECT_EQ(totals.billedSeconds, billedSeconds(sessionSeconds(c.start, c.end)));
  }
}

}  // namespace
}  // namespace vortelin::toll
