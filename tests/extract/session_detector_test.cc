/*
 * Checks how mailer log lines become sessions, from the bare stepping rules up to the bytes of the
 * extract file. The state tests feed either detectMarks alone or a whole TestRun, and both follow
 * one path: a begin or connect line opens a session, later mailer lines join it, and an end or
 * no-connect line only marks it as finished. The next mailer line causes the flush, so a session
 * that stands last in a log needs flushPending to come out. One test stands apart and compares the
 * marks taken from the reader's watches with those of a plain search.
 */
#include "extract/session_detector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/run_fixture.h"
#include "text/version.h"

namespace vortelin::extract {
namespace {

using testing::crlf;
using testing::march5;
using testing::TestRun;
using testing::ViewRow;

// The example log: an outgoing call to the node, then an incoming call that restarts and never
// mentions the node.
const std::vector<std::string> kExampleLog = {
    "+ 05 Mar 14:00:01 BINK Mailer started",      ": 05 Mar 14:00:05 BINK Dialing 555-0100",
    "= 05 Mar 14:00:20 MDM Reset done",           "+ 05 Mar 14:00:40 BINK Connect 2400",
    ": 05 Mar 14:00:45 BINK Remote is (1:234/5)", "+ 05 Mar 14:05:10 BINK End of session",
    "+ 05 Mar 14:06:00 BINK Waiting for calls",   "+ 05 Mar 14:20:00 BINK Connect 9600",
    ": 05 Mar 14:20:02 BINK Remote is (2:345/6)", "+ 05 Mar 14:21:30 BINK Connect 2400",
    ": 05 Mar 14:22:00 BINK No carrier",
};

// The detector's rules on marks alone, line by line: what becomes of the session at each mailer
// line. Marks: b begin, c connect, e end, n no connect, - none.
TEST(SessionDetector, DetectMarksStepsLineByLine) {
  struct Case {
    const char* name;
    std::vector<std::string> marks;  // one per line
    std::string steps;  // per line: f flushed, x emptied, s stored, "." none; lines joined by ' '
  };
  const std::vector<Case> cases = {
      {"no session: every line empties and nothing is stored", {"-", "-"}, "x x"},
      {"a begin line opens, lines after it are stored", {"b", "-", "-"}, "xs s s"},
      {"the line after an end flushes and, with no begin, opens nothing",
       {"b", "e", "-"},
       "xs s fx"},
      {"a no-connect line ends the session too", {"c", "n", "b"}, "xs s fxs"},
      {"a second begin restarts the session", {"b", "-", "b"}, "xs s xs"},
      {"a connect line restarts a session that a connect line began", {"c", "c"}, "xs xs"},
      {"a connect line goes on in a session that a begin line began", {"b", "c"}, "xs s"},
      {"begin and connect in one line act as a begin", {"bc", "c"}, "xs s"},
      {"an end line outside a session is not stored, yet flushes the next line",
       {"e", "b"},
       "x fxs"},
  };
  // One DetectorState lives through all the lines of a case, because each answer depends on the
  // lines before it. For the marks b, e, - the begin gives xs, the end gives s, and the unmarked
  // line gives fx: it flushes the finished session, empties the buffer and, as it opens nothing,
  // is not stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DetectorState state;
    std::string steps;
    for (const std::string& m : c.marks) {
      LineMarks marks;
      marks.begin = m.find('b') != std::string::npos;
      marks.connect = m.find('c') != std::string::npos;
      marks.end = m.find('e') != std::string::npos;
      marks.noConnect = m.find('n') != std::string::npos;
      const DetectStep step = detectMarks(state, marks);
      if (!steps.empty()) {
        steps += ' ';
      }
      const std::size_t before = steps.size();
      // The letters are appended in a fixed order, so fxs tells which actions one line asks for,
      // not the order in which the detector decided on them.
      steps += step.flushed ? "f" : "";
      steps += step.emptied ? "x" : "";
      steps += step.stored ? "s" : "";
      // A line that asks for nothing still needs a sign, or its place in the joined string would
      // be lost.
      if (steps.size() == before) {
        steps += '.';
      }
    }
    EXPECT_EQ(steps, c.steps);
  }
}

// The clock moves on one second between header, scan and summary, so each stamp shows which stage
// wrote its line. The call runs from 14:00:05 to 14:05:10, that is 5 minutes 5 seconds; it is
// charged as 6 minutes, and 6 times 27 cents makes $1.62. The second call goes through
// flushPending but names another node, so it adds neither a block nor a count.
TEST(SessionDetector, WorkedExampleWritesTheExtractFileByteForByte) {
  TestRun t;
  t.run.settings.costText = "27";
  t.now = march5(15, 30, 0);
  testing::writeHeaderBlock(t);
  t.now = march5(15, 30, 1);
  testing::scanLines(t, kExampleLog);
  testing::flushPending(t);
  t.now = march5(15, 30, 2);
  testing::writeSummary(t);

  const std::string expected = crlf({
      ": 05 Mar 15:30:00 VORT Extracted with Vortelin Version 1.30",
      std::string(": 05 Mar 15:30:00 VORT ") + text::kNoticeLine,
      ": 05 Mar 15:30:00 VORT Filtering node 1:234/5.0 from BINKLEY.LOG",
      " ",
      "! 05 Mar 15:30:01 VORT Xtracting Outgoing (TOLL) Call",
      "",
      ": 05 Mar 14:00:05 BINK Dialing 555-0100",
      "+ 05 Mar 14:00:40 BINK Connect 2400",
      ": 05 Mar 14:00:45 BINK Remote is (1:234/5)",
      "+ 05 Mar 14:05:10 BINK End of session",
      "",
      "+ 05 Mar 15:30:02 VORT Found 1 Xtract, 1 was toll",
      "+ 05 Mar 15:30:02 VORT Actual TOLL session time     = 00:05:05",
      "+ 05 Mar 15:30:02 VORT TelCo will charge me for     = 00:06:00",
      "+ 05 Mar 15:30:02 VORT Cost at 27 cents/minute ",
      "+ 05 Mar 15:30:02 VORT (6 toll minutes)             = $1.62",
      " ",
  });
  EXPECT_EQ(t.file(), expected);

  const std::vector<testing::SessionRecord> rows = t.extracted();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].startTime, "14:00:05");
  EXPECT_EQ(rows[0].endTime, "14:05:10");
  EXPECT_EQ(rows[0].kind, "TOLL");
  EXPECT_EQ(t.run.scan.totals.sessionsExtracted, 1);
  EXPECT_EQ(t.run.scan.totals.tollCalls, 1);

  // Lines 3, 8 and 9 are never shown; session A's lines come in the highlight colour.
  const int normal = screen::kNormalColour;
  // The highlight goes to the lines of an extracted session only, which is why the last two rows,
  // a session without the node, stay normal. Index 2 is missing because it is no mailer line; 7
  // and 8 are missing because the connect line at 9 restarted the session and dropped what was
  // buffered.
  const int high = screen::kHighlightColour;
  const std::vector<ViewRow> shown = {
      {kExampleLog[0], normal}, {kExampleLog[1], high},    {kExampleLog[3], high},
      {kExampleLog[4], high},   {kExampleLog[5], high},    {kExampleLog[6], normal},
      {kExampleLog[9], normal}, {kExampleLog[10], normal},
  };
  EXPECT_EQ(testing::viewRows(t), shown);
}

// Lines for the state table, under the markers DIALING, CONNECT, END OF SESSION, NO CARRIER.
const std::string kBegin = ": 05 Mar 14:00:05 BINK Dialing 555-0100";
// The second begin and connect lines differ from the first in time and number, so an expected
// buffer shows which of the two survived a restart.
const std::string kBegin2 = ": 05 Mar 14:10:05 BINK Dialing 555-0199";
const std::string kConnect = "# 05 Mar 14:00:40 BINK Connect 2400";
const std::string kConnect2 = "# 05 Mar 14:10:40 BINK Connect 14400";
// Holds the node's short address in parentheses but no marker: it never changes the state, yet it
// decides whether the flushed session gives a block.
const std::string kKey = "* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5)";
const std::string kPlain = "+ 05 Mar 14:01:00 BINK Sent-Z/32 04020548.PKT";
const std::string kEnd = "* 05 Mar 14:05:10 BINK End of session";
const std::string kNoCarrier = "# 05 Mar 14:05:12 BINK No Carrier";
// Two markers in one line: it opens the session and finishes it at once, so the line that follows
// already flushes.
const std::string kBeginAndEnd = ": 05 Mar 14:00:05 BINK Dialing failed, end of session";
const std::string kBeginAndConnect = ": 05 Mar 14:00:05 BINK Dialing, connect script";

struct DetectorCase {
  const char* name;
  std::vector<std::string> before;  // lines that bring the detector into its state
  std::string line;                 // the line under test
  std::vector<std::string> buffer;  // the buffered session afterwards
  // Still true after the end line of a session, as the session is held until the next line flushes
  // it.
  bool inSession;
  // Can be true with no session open: a lone end line sets it, and the next mailer line clears it.
  bool endSeen;
  bool beginSeen;
  std::size_t blocksWritten;  // by the flush this line causes, if any
};

// Each row brings a new run into a state with its before lines and then scans a single line. In
// "ended, begin flushes then starts" the three earlier lines form a finished session with the node
// in it; the new begin line writes that session as one block and then stands alone in the buffer.
// Rows whose earlier lines lack the key line expect no block, even when a flush takes place.
TEST(SessionDetector, StateTable) {
  const std::vector<DetectorCase> cases = {
      {"idle, begin", {}, kBegin, {kBegin}, true, false, true, 0},
      {"idle, connect", {}, kConnect, {kConnect}, true, false, false, 0},
      {"idle, begin and end", {}, kBeginAndEnd, {kBeginAndEnd}, true, true, true, 0},
      {"idle, begin and connect", {}, kBeginAndConnect, {kBeginAndConnect}, true, false, true, 0},
      {"idle, end only", {}, kEnd, {}, false, true, false, 0},
      {"idle, no-connect only", {}, kNoCarrier, {}, false, true, false, 0},
      {"idle, no marker", {}, kPlain, {}, false, false, false, 0},
      {"end pending, connect", {kEnd}, kConnect, {kConnect}, true, false, false, 0},
      {"end pending, key line", {kEnd}, kKey, {}, false, false, false, 0},
      {"collecting, begin restarts", {kBegin, kKey}, kBegin2, {kBegin2}, true, false, true, 0},
      {"collecting from connect, connect restarts",
       {kConnect, kKey},
       kConnect2,
       {kConnect2},
       true,
       false,
       false,
       0},
      {"collecting from connect, begin restarts",
       {kConnect, kKey},
       kBegin,
       {kBegin},
       true,
       false,
       true,
       0},
      {"collecting from begin, connect appended",
       {kBegin},
       kConnect,
       {kBegin, kConnect},
       true,
       false,
       true,
       0},
      {"collecting, plain appended", {kConnect}, kPlain, {kConnect, kPlain}, true, false, false, 0},
      {"collecting, end appended", {kConnect}, kEnd, {kConnect, kEnd}, true, true, false, 0},
      {"collecting, no-connect appended",
       {kBegin},
       kNoCarrier,
       {kBegin, kNoCarrier},
       true,
       true,
       true,
       0},
      {"ended, plain line flushes", {kBegin, kKey, kEnd}, kPlain, {}, false, false, false, 1},
      {"ended, begin flushes then starts",
       {kConnect, kKey, kEnd},
       kBegin2,
       {kBegin2},
       true,
       false,
       true,
       1},
      {"ended without key, connect",
       {kConnect, kEnd},
       kConnect2,
       {kConnect2},
       true,
       false,
       false,
       0},
      {"one-line session flushed", {kBeginAndEnd}, kPlain, {}, false, false, false, 0},
  };
  for (const DetectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun t;
    testing::scanLines(t, c.before);
    // Counted before the line under test, so that blocks written by the setup lines are not taken
    // for its own. No flushPending follows, since it would empty the buffer that is compared
    // below.
    const std::size_t blocksBefore = t.blocks().size();
    testing::scanLines(t, {c.line});
    std::vector<std::string> buffered;
    forEachStoredLine(t.run.scan.buffer,
                      [&buffered](std::string_view line) { buffered.emplace_back(line); });
    EXPECT_EQ(buffered, c.buffer);
    EXPECT_EQ(t.run.scan.detector.inSession, c.inSession);
    EXPECT_EQ(t.run.scan.detector.endSeen, c.endSeen);
    EXPECT_EQ(t.run.scan.detector.beginSeen, c.beginSeen);
    EXPECT_EQ(t.blocks().size() - blocksBefore, c.blocksWritten);
  }
}

// The marks the reader's watched bits give agree with a search of each line, and so do those of a
// reader that has no room left for the needles, which then searches for them.
TEST(SessionDetector, MarksFromTheReaderAgreeWithASearch) {
  using namespace std::string_literals;
  const LineNeedles needles = lineNeedles({"DIALING", "CONNECT", "END OF SESSION", "NO CARRIER"});
  // The s suffix keeps the bytes after each embedded NUL, which a plain literal would cut off. The
  // ten lines end in CR LF, in LF alone, in CR alone and, for the last, in nothing; markers come
  // in mixed case, one character short, run together without spaces, and split by a NUL.
  const std::string log =
      ": 05 Mar 14:00:05 BINK dIaLiNg 555\r\n"
      "# 05 Mar 14:00:40 bink Connect 2400 (Dialing again)\r\n"
      "* 05 Mar 14:05:10 BINK End of Session\n"
      "* 05 Mar 14:05:10 BINK End of\0 session\r"  // the NUL is dropped from the text
      "+ 05 Mar 14:06:00 BIN\0K No Carrier\r\n"
      "+ 05 Mar 14:06:00 BINK No Carrie\r\n"
      "BINKDIALINGCONNECTEND OF SESSIONNO CARRIER\r\n"
      "+ 05 Mar 14:06:00 SQSH Dialing\r\n"
      "\r\n"
      "CONNECT"s;
  for (const bool roomLeft : {true, false}) {
    SCOPED_TRACE(roomLeft ? "watched" : "searched");
    text::LineReader reader = text::lineReaderForMemory(log);
    // Uses up the reader's watches with a dummy text until watchFor returns 0. This must come
    // before watchNeedles, which then gets no tag watch, so the calls below have to fall back on
    // searching the text.
    while (!roomLeft && text::watchFor(reader, "X") != 0) {
    }
    const WatchedNeedles watched = watchNeedles(reader, needles);
    EXPECT_EQ(watched.tag != 0, roomLeft);
    text::ReadLine line;
    int lines = 0;
    while (text::readLine(reader, line)) {
      SCOPED_TRACE(std::string(line.text));
      ++lines;
      // The plain search is the reference; the reader's answer has to equal it mark by mark, with
      // and without watches.
      const LineMarks searched = marksInLine(line.text, needles);
      const LineMarks read = marksOfLine(line, watched, needles);
      EXPECT_EQ(holdsTag(line, watched, needles), containsFolded(line.text, needles.tag));
      EXPECT_EQ(read.begin, searched.begin);
      EXPECT_EQ(read.connect, searched.connect);
      EXPECT_EQ(read.end, searched.end);
      EXPECT_EQ(read.noConnect, searched.noConnect);
    }
    // Guards against a loop that passes because it read too little: the empty line and the
    // unterminated last one count too.
    EXPECT_EQ(lines, 10);
  }
}

TEST(SessionDetector, NonMailerLinesAfterAnEndAreNeitherStoredNorShown) {
  TestRun t;
  testing::scanLines(
      t, {kConnect, kKey, kEnd, "+ 05 Mar 14:05:20 SQSH Begin, Squish v1.11", "", kPlain});
  ASSERT_EQ(t.blocks().size(), 1u);
  // Skips the stamped header and the blank line after it, so only the session's lines and the
  // closing blank line are compared.
  EXPECT_EQ(t.blocks()[0].substr(t.blocks()[0].find("\r\n\r\n") + 4),
            crlf({kConnect, kKey, kEnd, ""}));
  const std::vector<ViewRow> shown = {{kConnect, screen::kHighlightColour},
                                      {kKey, screen::kHighlightColour},
                                      {kEnd, screen::kHighlightColour},
                                      {kPlain, screen::kNormalColour}};
  EXPECT_EQ(testing::viewRows(t), shown);
}

TEST(SessionDetector, SessionsOfAnyLengthAreKeptWholeAndTheBufferIsReused) {
  TestRun t;
  std::vector<std::string> log = {kBegin};
  for (int i = 0; i < 498; ++i) {
    log.push_back("+ 05 Mar 14:01:00 BINK Received-Z/32 FILE" + std::to_string(i) + ".PKT");
  }
  log.push_back(kKey);
  log.push_back(kEnd);  // line 501 of the session
  log.push_back(kConnect);
  log.push_back(kKey);
  testing::scanLines(t, log);
  // The second session has no end line, so nothing in the log flushes it.
  testing::flushPending(t);

  ASSERT_EQ(t.blocks().size(), 2u);
  std::vector<std::string> first(log.begin(), log.begin() + 501);
  first.push_back("");
  EXPECT_EQ(t.blocks()[0].substr(t.blocks()[0].find("\r\n\r\n") + 4), crlf(first));
  // The second session holds its own two lines only.
  EXPECT_EQ(t.blocks()[1].substr(t.blocks()[1].find("\r\n\r\n") + 4), crlf({kConnect, kKey, ""}));
  ASSERT_EQ(t.extracted().size(), 2u);
  // The first session ends with its end line; the second takes its end time from the key line, the
  // last one it holds.
  EXPECT_EQ(t.extracted()[0].endTime, "14:05:10");
  EXPECT_EQ(t.extracted()[1].endTime, "14:00:45");
}

}  // namespace
}  // namespace vortelin::extract
