/*
 * Checks what a flush makes of a buffered session: whether it is extracted at all, whether it
 * counts as toll, which times it gets and what is written, counted and shown. Most tests skip the
 * detector: bufferSession puts lines straight into the run's buffer and flushSession judges them,
 * leaving a block in the extract file, a row in the session table and new totals. Where the
 * detector matters, for very long sessions and for one still open at the end, the lines go through
 * scanLines and flushPending instead.
 */
#include "extract/session_filter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "extract/run_fixture.h"
#include "run/extract_writer.h"
#include "text/failure.h"
#include "text/spool.h"

namespace vortelin::extract {
namespace {

using testing::crlf;
using testing::march5;
using testing::TestRun;

// None of these lines names the node, so a session made of them alone is not extracted; each test
// adds its own line with the address.
const std::string kDialing = ": 05 Mar 14:00:05 BINK Dialing 555-0100";
const std::string kConnect = "# 05 Mar 14:00:40 BINK Connect 2400";
const std::string kEnd = "* 05 Mar 14:05:10 BINK End of session";

// Fills the buffer with a session as the detector would leave it.
void bufferSession(TestRun& t, const std::vector<std::string>& lines) {
  // Some tests call this again and again on one run, and lines left from an earlier session would
  // otherwise join the new one.
  emptyBuffer(t.run.scan.buffer);
  for (const std::string& line : lines) {
    // The keys are needed already here, because the buffer notes a mention of the node while the
    // line is being stored.
    storeLine(t.run.scan.buffer, line, t.run.scan.keys, false);
  }
}

TEST(SessionFilter, KeysAreTheFullAndTheShortAddress) {
  TestRun t;
  // Point 0 of a FidoNet node is the node itself, so a log may use either spelling. The comparison
  // also fixes the order, full address first.
  const std::array<std::string, 2> expected = {"1:234/5.0", "1:234/5"};
  EXPECT_EQ(t.run.scan.keys.addresses, expected);
}

TEST(SessionFilter, WhichLinesMentionTheNode) {
  struct Case {
    std::string line;
    bool extracted;
  };
  // A bare substring search would not do: 1:234/56 and 1:234/5.1 both begin with 1:234/5 but are
  // other systems. The address counts in parentheses, where a closing parenthesis or an @ may end
  // it, or after the word Called; elsewhere in a line it does not.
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
    testing::flushSession(t);
    EXPECT_EQ(t.blocks().size(), c.extracted ? 1u : 0u);
    EXPECT_EQ(t.run.scan.totals.sessionsExtracted, c.extracted ? 1 : 0);
    // The buffer is emptied whether or not the session was extracted, so the next one starts
    // clean.
    EXPECT_EQ(t.run.scan.buffer.lineCount, 0);
  }
}

TEST(SessionFilter, KindFollowsTheFirstLineOnly) {
  struct Case {
    std::vector<std::string> lines;
    const char* header;
    const char* kind;
  };
  const std::string key = "* 05 Mar 14:00:45 BINK Hub (1:234/5)";
  // In the second session a dialing line comes later, but the first line is a connect, so it stays
  // FREE. In the third, one line holds both markers, and dialing wins.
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
    testing::flushSession(t);
    // A block is a stamped header, a blank line, the session's lines unchanged and a closing blank
    // line.
    std::vector<std::string> expected = {std::string("! 05 Mar 09:05:03 VORT ") + c.header, ""};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    expected.push_back("");
    ASSERT_EQ(t.blocks().size(), 1u);
    EXPECT_EQ(t.blocks()[0], crlf(expected));
    ASSERT_EQ(t.extracted().size(), 1u);
    EXPECT_EQ(t.extracted()[0].kind, c.kind);
    // Made a std::string first, since comparing a char pointer with a literal would compare
    // addresses and not text.
    EXPECT_EQ(t.run.scan.totals.tollCalls, std::string(c.kind) == "TOLL" ? 1 : 0);
  }
}

TEST(SessionFilter, TimesComeFromColumnsTenToSeventeenOfFirstAndLastLine) {
  struct Case {
    std::vector<std::string> lines;
    const char* start;
    const char* end;
  };
  // Columns count from one: in "# 05 Mar 14:00:40" the hour starts at column 10. The line
  // "(1:234/5)" is nine characters long, so its time is empty; with "12:3" behind it, those four
  // characters are all there is to take. A session of one line uses it for both times.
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
    testing::flushSession(t);
    ASSERT_EQ(t.extracted().size(), 1u);
    EXPECT_EQ(t.extracted()[0].startTime, c.start);
    EXPECT_EQ(t.extracted()[0].endTime, c.end);
  }
}

TEST(SessionFilter, EmptyBufferWritesAndShowsNothing) {
  TestRun t;
  testing::flushSession(t);
  EXPECT_TRUE(t.blocks().empty());
  EXPECT_TRUE(testing::viewRows(t).empty());
  EXPECT_EQ(t.run.scan.totals.sessionsExtracted, 0);
  EXPECT_TRUE(t.sessions.empty());
}

TEST(SessionFilter, FullDiskKeepsEarlierBlocksAndReportsSixtyOne) {
  TestRun t;
  // Lets one block through, so the first flush succeeds and the second one fails.
  t.fullDiskAfter(1);
  const std::string key = "* 05 Mar 14:00:45 BINK Hub (1:234/5)";
  bufferSession(t, {kDialing, key, kEnd});
  testing::flushSession(t);
  const std::string afterFirst = t.file();
  bufferSession(t, {kConnect, key, kEnd});
  try {
    testing::flushSession(t);
    FAIL() << "a full disk must fail the flush";
  } catch (const text::Failure& failure) {
    EXPECT_EQ(failure.number, text::kDiskFull);
  }
  // The failed block must leave no partial bytes behind, and the counts and the table must still
  // describe only what is in the file.
  EXPECT_EQ(t.file(), afterFirst);
  EXPECT_EQ(t.run.scan.totals.sessionsExtracted, 1);
  EXPECT_EQ(t.run.scan.totals.tollCalls, 1);
  EXPECT_EQ(t.extracted().size(), 1u);
}

TEST(SessionFilter, TableGrowsPastThreeHundredSessions) {
  TestRun t;
  for (int i = 1; i <= 301; ++i) {
    // Minutes repeat every 60 sessions, so number 301 has minute 1, like numbers 1 and 61.
    // Sessions with equal times must still get rows of their own.
    const std::string time = "14:" + std::string(i % 60 < 10 ? "0" : "") + std::to_string(i % 60);
    bufferSession(t, {": 05 Mar " + time + ":00 BINK Dialing",
                      "* 05 Mar " + time + ":30 BINK Hub (1:234/5)"});
    testing::flushSession(t);
  }
  EXPECT_EQ(t.run.scan.totals.sessionsExtracted, 301);
  EXPECT_EQ(t.run.scan.totals.tollCalls, 301);
  ASSERT_EQ(t.extracted().size(), 301u);
  EXPECT_EQ(t.extracted()[300].startTime, "14:01:00");
  EXPECT_EQ(t.extracted()[300].endTime, "14:01:30");
  EXPECT_EQ(t.blocks().size(), 301u);
}

// Sessions far larger than the buffer's memory, whose stored lines go through its temporary
// file and come back in blocks that cut lines and line ends anywhere: the extract file must be
// the same, whether blocks are written one by one or gathered, and the view shows the lines.
TEST(SessionFilter, SessionsBeyondTheBufferMemoryAreWrittenAndShownWhole) {
  std::vector<std::string> log;
  std::vector<std::string> session = {kDialing, "* 05 Mar 14:00:45 BINK Hub (1:234/5)"};
  // Runs until the session has 4000 lines; the end line makes 4001. The padding grows from 0 to 96
  // characters and starts over, so line ends fall at ever different places in the spool's blocks.
  for (int i = 0; session.size() < 4000; ++i) {
    session.push_back("+ 05 Mar 14:01:00 BINK Sent " +
                      std::string(static_cast<std::size_t>(i % 97), 'p') + std::to_string(i));
  }
  session.push_back(kEnd);
  log = session;
  // Flushes the first copy of the session; the second copy ends with the log and waits for
  // flushPending.
  log.push_back("+ 05 Mar 14:06:00 BINK idle");
  log.insert(log.end(), session.begin(), session.end());
  std::string expected;
  for (int copy = 0; copy < 2; ++copy) {
    expected +=
        "! 05 Mar 15:30:00 VORT Xtracting Outgoing (TOLL) Call\r\n\r\n" + crlf(session) + "\r\n";
  }
  for (std::size_t batch : {std::size_t{0}, run::kExtractBatchBytes}) {
    for (std::size_t memory : {std::size_t{64}, std::size_t{4093}, text::kSpoolMemoryBytes}) {
      SCOPED_TRACE("batch " + std::to_string(batch) + ", memory " + std::to_string(memory));
      TestRun t;
      t.run.extract.batchBytes = batch;
      t.run.scan.buffer.lines.memoryLimit = memory;
      testing::scanLines(t, log);
      testing::flushPending(t);
      // Gathered blocks may still be in memory after the last flush, so they are written out
      // before the file is compared.
      run::writeBlocks(t.run.extract);
      // Compared inside EXPECT_TRUE so that a failure does not print both texts in full.
      EXPECT_TRUE(t.file() == expected) << "the extract file differs";
      EXPECT_EQ(t.run.scan.totals.sessionsExtracted, 2);
      const std::vector<testing::ViewRow> rows = testing::viewRows(t);
      // Of the thousands of lines scanned the view keeps the last 12: the end line, and before it
      // the final "Sent" line, number 3997 with 20 letters of padding.
      ASSERT_EQ(rows.size(), 12u);
      EXPECT_EQ(rows.back(), (testing::ViewRow{kEnd, screen::kHighlightColour}));
      EXPECT_EQ(rows[10].text, session[session.size() - 2]);
    }
  }
}

TEST(SessionFilter, PendingSessionIsFlushedAtWrapUpWithItsLastLineAsEnd) {
  TestRun t;
  testing::scanLines(t, {kDialing, kConnect, "* 05 Mar 14:00:45 BINK Hub (1:234/5)",
                         "+ 05 Mar 14:02:10 BINK Sent-Z/32 04020548.PKT"});
  // Without an end line the scan alone writes nothing, however many lines have been collected.
  EXPECT_TRUE(t.blocks().empty());
  testing::flushPending(t);
  ASSERT_EQ(t.extracted().size(), 1u);
  EXPECT_EQ(t.extracted()[0].startTime, "14:00:05");
  EXPECT_EQ(t.extracted()[0].endTime, "14:02:10");
  EXPECT_EQ(t.run.scan.buffer.lineCount, 0);
}

}  // namespace
}  // namespace vortelin::extract
