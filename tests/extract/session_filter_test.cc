#include "extract/session_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/run_fixture.h"
#include "text/failure.h"

namespace vortelin::extract {
namespace {

using testing::crlf;
using testing::march5;
using testing::TestRun;

const std::string kDialing = ": 05 Mar 14:00:05 BINK Dialing 555-0100";
const std::string kConnect = "# 05 Mar 14:00:40 BINK Connect 2400";
const std::string kEnd = "* 05 Mar 14:05:10 BINK End of session";

// Fills the buffer with a session as the detector would leave it.
void bufferSession(TestRun& t, const std::vector<std::string>& lines) {
  t.run.buffer.slots = lines;
  t.run.buffer.nextSlot = static_cast<std::int64_t>(lines.size()) + 1;
}

TEST(SessionFilter, SearchKeysAreAddressesInParenthesesOrAfterCalled) {
  TestRun t;
  const SearchKeys expected = {"(1:234/5.0)", "(1:234/5)", "CALLED 1:234/5.0", "CALLED 1:234/5"};
  EXPECT_EQ(t.run.searchKeys, expected);
}

TEST(SessionFilter, WhichLinesMentionTheNode) {
  struct Case {
    std::string line;
    bool extracted;
  };
  const std::vector<Case> cases = {
      {"* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5)", true},
      {"* 05 Mar 14:00:45 BINK Point (1:234/5.0)", true},
      {"! 05 Mar 14:00:45 BINK Called 1:234/5 and got 1:234/9", true},
      {"! 05 Mar 14:00:45 BINK called 1:234/5.0 and got 1:234/9", true},
      // After CALLED the address must end: a longer node number is another system.
      {"! 05 Mar 14:00:45 BINK Called 1:234/56 and got 1:234/56", false},
      {"* 05 Mar 14:00:45 BINK Other Hub (1:234/56)", false},
      {"* 05 Mar 14:00:45 BINK Its Point (1:234/5.1)", false},
      {"* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5@fidonet)", true},
      {"* 05 Mar 14:00:45 BINK Zoneless (234/5)", false},
      {"* 05 Mar 14:00:45 BINK Processing node 1:234/5 -- Tolltown Hub", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TestRun t;
    // The line stands last, where only the end line would be: every line is searched.
    bufferSession(t, {kConnect, c.line});
    flushSession(t.run);
    EXPECT_EQ(t.blocks.size(), c.extracted ? 1u : 0u);
    EXPECT_EQ(t.run.counters.sessionsExtracted, c.extracted ? 1 : 0);
    EXPECT_EQ(t.run.buffer.nextSlot, 1);
  }
}

TEST(SessionFilter, KindFollowsTheFirstLineOnly) {
  struct Case {
    std::vector<std::string> lines;
    const char* header;
    const char* kind;
  };
  const std::string key = "* 05 Mar 14:00:45 BINK Hub (1:234/5)";
  const std::vector<Case> cases = {
      {{kDialing, kConnect, key, kEnd}, "Xtracting Outgoing (TOLL) Call", "TOLL"},
      {{kConnect, key, ": 05 Mar 14:01:00 BINK Dialing back", kEnd},
       "Xtracting Incoming Call",
       "FREE"},
      {{": 05 Mar 14:00:05 BINK dialing, connect", key}, "Xtracting Outgoing (TOLL) Call", "TOLL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TestRun t;
    t.now = march5(9, 5, 3);
    bufferSession(t, c.lines);
    flushSession(t.run);
    std::vector<std::string> expected = {std::string("! 05 Mar 09:05:03 VORT ") + c.header, ""};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("");
    ASSERT_EQ(t.blocks.size(), 1u);
    EXPECT_EQ(t.blocks[0], crlf(expected));
    ASSERT_EQ(t.run.table.rows.size(), 1u);
    EXPECT_EQ(t.run.table.rows[0].kind, c.kind);
    EXPECT_EQ(t.run.counters.tollCalls, std::string(c.kind) == "TOLL" ? 1 : 0);
  }
}

TEST(SessionFilter, TimesComeFromColumnsTenToSeventeenOfFirstAndLastLine) {
  struct Case {
    std::vector<std::string> lines;
    const char* start;
    const char* end;
  };
  const std::vector<Case> cases = {
      {{"# 05 Mar 14:00:40 BINK Connect (1:234/5)"}, "14:00:40", "14:00:40"},
      {{"# 05 Mar 14:00:40 BINK Connect (1:234/5)", "(1:234/5)"}, "14:00:40", ""},
      {{"# 05 Mar 14:00:40 BINK Connect (1:234/5)", "(1:234/5)12:3"}, "14:00:40", "12:3"},
      // 2.60XE-style hundredths stay outside the columns.
      {{"# 05 Mar 14:00:40.17 BINK Connect (1:234/5)", "* 05 Mar 14:09:59.99 BINK End of"},
       "14:00:40",
       "14:09:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back());
    TestRun t;
    bufferSession(t, c.lines);
    flushSession(t.run);
    ASSERT_EQ(t.run.table.rows.size(), 1u);
    EXPECT_EQ(t.run.table.rows[0].startTime, c.start);
    EXPECT_EQ(t.run.table.rows[0].endTime, c.end);
  }
}

TEST(SessionFilter, EmptyBufferWritesAndShowsNothing) {
  TestRun t;
  t.run.buffer.nextSlot = 1;
  flushSession(t.run);
  EXPECT_TRUE(t.blocks.empty());
  EXPECT_TRUE(testing::viewRows(t).empty());
  EXPECT_EQ(t.run.counters.sessionsExtracted, 0);
  EXPECT_TRUE(t.run.table.rows.empty());
}

TEST(SessionFilter, FullDiskKeepsEarlierBlocksAndReportsSixtyOne) {
  TestRun t;
  t.appendsBeforeFullDisk = 1;
  const std::string key = "* 05 Mar 14:00:45 BINK Hub (1:234/5)";
  bufferSession(t, {kDialing, key, kEnd});
  flushSession(t.run);
  const std::string afterFirst = t.file;
  bufferSession(t, {kConnect, key, kEnd});
  try {
    flushSession(t.run);
    FAIL() << "a full disk must fail the flush";
  } catch (const text::Failure& failure) {
    EXPECT_EQ(failure.number, text::kDiskFull);
  }
  EXPECT_EQ(t.file, afterFirst);
  EXPECT_EQ(t.run.counters.sessionsExtracted, 1);
  EXPECT_EQ(t.run.counters.tollCalls, 1);
  EXPECT_EQ(t.run.table.rows.size(), 1u);
}

TEST(SessionFilter, AnExtractFileThatCannotBeOpenedIsAGeneralFailure) {
  TestRun t;
  t.run.appendBlock = [](const std::string& path, std::string_view) {
    throw text::OpenFailure(path, text::kPermissionDenied);
  };
  bufferSession(t, {kConnect, "* 05 Mar 14:00:45 BINK Hub (1:234/5)"});
  try {
    flushSession(t.run);
    FAIL() << "the flush must fail";
  } catch (const text::OpenFailure&) {
    FAIL() << "a session block's open shows no open-failure screen";
  } catch (const text::Failure& failure) {
    EXPECT_EQ(failure.number, text::kPermissionDenied);
  }
}

TEST(SessionFilter, TableGrowsPastThreeHundredSessions) {
  TestRun t;
  for (int i = 1; i <= 301; ++i) {
    const std::string time = "14:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    bufferSession(t, {": 05 Mar " + time + ":00 BINK Dialing",
                      "* 05 Mar " + time + ":30 BINK Hub (1:234/5)"});
    flushSession(t.run);
  }
  EXPECT_EQ(t.run.counters.sessionsExtracted, 301);
  EXPECT_EQ(t.run.counters.tollCalls, 301);
  ASSERT_EQ(t.run.table.rows.size(), 301u);
  EXPECT_EQ(t.run.table.rows[300].startTime, "14:01:00");
  EXPECT_EQ(t.run.table.rows[300].endTime, "14:01:30");
  EXPECT_EQ(t.blocks.size(), 301u);
}

TEST(SessionFilter, PendingSessionIsFlushedAtWrapUpWithItsLastLineAsEnd) {
  TestRun t;
  testing::scanLines(t, {kDialing, kConnect, "* 05 Mar 14:00:45 BINK Hub (1:234/5)",
                         "+ 05 Mar 14:02:10 BINK Sent-Z/32 04020548.PKT"});
  EXPECT_TRUE(t.blocks.empty());
  testing::flushPending(t);
  ASSERT_EQ(t.run.table.rows.size(), 1u);
  EXPECT_EQ(t.run.table.rows[0].startTime, "14:00:05");
  EXPECT_EQ(t.run.table.rows[0].endTime, "14:02:10");
  EXPECT_EQ(t.run.buffer.nextSlot, 1);
}

}  // namespace
}  // namespace vortelin::extract
