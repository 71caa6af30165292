/*
 * Checks the text of the summary block and what happens when it can't be written. Two tests fill a
 * TestRun, write the summary through the fixture and compare the whole block; two others call
 * summaryBlockText directly to look at one part of its lines. The time on the lines comes from the
 * run's clock, so a test sets that clock before it asks for the block.
 */
#include "toll/summary_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/run_fixture.h"
#include "text/failure.h"
#include "toll/toll_totals.h"

namespace vortelin::toll {
namespace {

using testing::crlf;
using testing::march5;
using testing::TestRun;

TEST(SummaryBlock, TwoTollCallsAtTwentySevenCents) {
  TestRun t;
  t.now = march5(14, 2, 9);
  t.run.settings.costText = "27";
  for (const char* end : {"10:07:03", "11:07:04"}) {  // 423 and 424 seconds
    // The replacement turns 10:07:03 into 10:00:00, so the call lasts 7 minutes and 3 seconds. The
    // two calls last 847 s together, but each is billed 480 s, which makes 16 minutes at 27 cents,
    // or 432 cents.
    addExtractedSession(t.run.scan.totals, std::string(end).replace(3, 5, "00:00"), end, true);
  }
  testing::writeSummary(t);
  // ASSERT ends the test here if there is no block, before blocks()[0] is read.
  ASSERT_EQ(t.blocks().size(), 1u);
  EXPECT_EQ(t.blocks()[0], crlf({
                               "+ 05 Mar 14:02:09 VORT Found 2 Xtracts, 2 were toll",
                               "+ 05 Mar 14:02:09 VORT Actual TOLL session time     = 00:14:07",
                               "+ 05 Mar 14:02:09 VORT TelCo will charge me for     = 00:16:00",
                               "+ 05 Mar 14:02:09 VORT Cost at 27 cents/minute ",
                               "+ 05 Mar 14:02:09 VORT (16 toll minutes)            = $4.32",
                               " ",
                           }));
}

TEST(SummaryBlock, NoSessions) {
  TestRun t;
  t.now = march5(9, 5, 3);
  testing::writeSummary(t);
  ASSERT_EQ(t.blocks().size(), 1u);
  EXPECT_EQ(t.blocks()[0], crlf({
                               "+ 05 Mar 09:05:03 VORT Found 0 Xtracts, 0 were toll",
                               "+ 05 Mar 09:05:03 VORT Actual TOLL session time     = 00:00:00",
                               "+ 05 Mar 09:05:03 VORT TelCo will charge me for     = 00:00:00",
                               "+ 05 Mar 09:05:03 VORT Cost at 0 cents/minute ",
                               "+ 05 Mar 09:05:03 VORT (0 toll minutes)             = $0.00",
                               " ",
                           }));
}

TEST(SummaryBlock, SingularAndPluralOfTheFirstLine) {
  struct Case {
    std::int64_t sessions;
    std::int64_t tollCalls;
    const char* line;
  };
  // The two nouns follow their own counts, and 0 takes the plural. The last case has counts beyond
  // 16 bits.
  const std::vector<Case> cases = {
      {0, 0, "Found 0 Xtracts, 0 were toll"},
      {1, 0, "Found 1 Xtract, 0 were toll"},
      {1, 1, "Found 1 Xtract, 1 was toll"},
      {3, 1, "Found 3 Xtracts, 1 was toll"},
      {3, 2, "Found 3 Xtracts, 2 were toll"},
      {70000, 40000, "Found 70000 Xtracts, 40000 were toll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestRun t;
    t.run.scan.totals.sessionsExtracted = c.sessions;
    t.run.scan.totals.tollCalls = c.tollCalls;
    const std::string block =
        summaryBlockText(t.run.scan.stamper, t.run.scan.totals, t.run.settings.costText,
                         {"00:00:00", "00:00:00", "$0.00"});
    // The stamp "+ 05 Mar 14:02:09 VORT " is 23 characters long, so this is the rest of the first
    // line.
    EXPECT_EQ(block.substr(23, block.find("\r\n") - 23), c.line);
  }
}

TEST(SummaryBlock, EachLineTakesItsOwnStamp) {
  TestRun t;
  int hundredths = 0;
  // The five stamped lines read the clock at 0, 20, 40, 60 and 80 hundredths.
  t.run.scan.stamper.clock = [&hundredths] {
    const text::ClockReading reading = march5(23, 59, 59, hundredths);
    hundredths += 20;
    return reading;
  };
  const std::string block =
      summaryBlockText(t.run.scan.stamper, t.run.scan.totals, t.run.settings.costText,
                       {"00:00:00", "00:00:00", "$0.00"});
  std::vector<std::string> times;
  // Steps from one CR LF to the next, so every line has to end in one.
  for (std::size_t at = 0; at < block.size(); at = block.find("\r\n", at) + 2) {
    const std::string line = block.substr(at, block.find("\r\n", at) - at);
    times.push_back(line.size() >= 17 ? line.substr(9, 8) : line);
  }
  // Times round to the nearest second: 59.40 stays 23:59:59, and 59.60 becomes 24:00:00 without
  // going on to the next day.
  const std::vector<std::string> expected = {"23:59:59", "23:59:59", "23:59:59",
                                             "24:00:00", "24:00:00", " "};
  EXPECT_EQ(times, expected);
}

TEST(SummaryBlock, FullDiskIsAGeneralFailure) {
  TestRun t;
  t.fullDiskAfter(0);
  try {
    testing::writeSummary(t);
    FAIL() << "the write must fail";
  } catch (const text::OpenFailure&) {
    FAIL() << "a failed write is no open failure";
  } catch (const text::Failure& failure) {
    EXPECT_EQ(failure.number, text::kDiskFull);
  }
}

}  // namespace
}  // namespace vortelin::toll
