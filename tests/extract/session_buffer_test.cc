#include "extract/session_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract/session_filter.h"

namespace vortelin::extract {
namespace {

// A line too long for memory is stored from the spool that holds it: all of its bytes, the
// node found past its beginning; and it is handed out again cut to the longest handed line.
TEST(SessionBuffer, LongLineStoredFromItsSpoolAndHandedOutCut) {
  const NodeKeys keys = nodeKeys("1:234/5.0", "1:234/5");
  const std::string line =
      "+ 05 Mar 14:01:58 BINK " + std::string(kLongestHandedLine, 'x') + " Tolltown Hub (1:234/5)";
  text::Spool whole;
  whole.memoryLimit = 1 << 16;
  text::appendToSpool(whole, line);
  const std::string_view head = std::string_view(line).substr(0, 100);

  SessionBuffer buffer;
  buffer.lines.memoryLimit = 1 << 16;
  storeLine(buffer, ": 05 Mar 14:00:05 BINK Dialing 555", keys, false);
  EXPECT_FALSE(buffer.mentionsNode);
  storeLine(buffer, head, keys, false, CommonText::kHeld, &whole);
  EXPECT_TRUE(buffer.mentionsNode);
  EXPECT_EQ(text::spoolSize(whole), 0u) << "the long line is held twice";
  storeLine(buffer, "* 05 Mar 14:05:10 BINK End of session", keys, false);

  std::string stored;
  text::readSpool(buffer.lines, [&stored](std::string_view piece) { stored.append(piece); });
  EXPECT_TRUE(stored == ": 05 Mar 14:00:05 BINK Dialing 555\r\n" + line +
                            "\r\n* 05 Mar 14:05:10 BINK End of session\r\n");
  EXPECT_EQ(buffer.lastTime, "14:05:10");

  std::vector<std::string> handed;
  forEachStoredLine(buffer, [&handed](std::string_view text) { handed.emplace_back(text); });
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(handed[0], ": 05 Mar 14:00:05 BINK Dialing 555");
  EXPECT_TRUE(handed[1] == line.substr(0, kLongestHandedLine));
  EXPECT_EQ(handed[2], "* 05 Mar 14:05:10 BINK End of session");
}

// Lines stored where the reader holds them are the session's as long as the buffer is not
// settled, and keep their texts (the first line, the latest time) once it is, whatever becomes
// of the reader's bytes; a line that does not follow the others there settles those before it.
TEST(SessionBuffer, LinesStoredInPlaceKeepTheirTextsOnceSettled) {
  const NodeKeys keys = nodeKeys("1:234/5.0", "1:234/5");
  const LineNeedles needles = lineNeedles({"DIALING", "CONNECT", "END OF", "CARRIER"});
  const std::string first = ": 05 Mar 14:00:05 BINK Dialing 555";
  const std::string middle = "+ 05 Mar 14:02:00 BINK Node 5 (1:234/5)";
  const std::string last = "* 05 Mar 14:05:10 BINK End of session";
  std::string unit = first + "\r\n" + middle + "\r\n";
  std::string elsewhere = last + "\r\n";
  const auto stored = [](const std::string& bytes, std::size_t at, std::size_t length) {
    return std::string_view(bytes).substr(at, length + 2);
  };

  SessionBuffer buffer;
  storeFollowingLine(buffer, stored(unit, 0, first.size()),
                     std::string_view(unit).substr(0, first.size()), keys, false,
                     CommonText::kAbsent);
  storeFollowingLine(buffer, stored(unit, first.size() + 2, middle.size()),
                     std::string_view(unit).substr(first.size() + 2, middle.size()), keys, false,
                     CommonText::kMentionsNode);
  EXPECT_EQ(buffer.unsettled.size(), unit.size()) << "lines that follow each other are one run";
  EXPECT_EQ(text::spoolSize(buffer.lines), 0u);
  storeFollowingLine(buffer, stored(elsewhere, 0, last.size()),
                     std::string_view(elsewhere).substr(0, last.size()), keys, false,
                     CommonText::kAbsent);
  EXPECT_EQ(text::spoolSize(buffer.lines), unit.size()) << "the run before was settled";
  settleBuffer(buffer);
  unit.assign(unit.size(), 'x');
  elsewhere.assign(elsewhere.size(), 'y');

  const SessionVerdict verdict = judgeSession(buffer, needles);
  EXPECT_EQ(verdict.firstLine, first);
  EXPECT_EQ(verdict.startTime, "14:00:05");
  EXPECT_EQ(verdict.endTime, "14:05:10");
  EXPECT_TRUE(verdict.toll);
  EXPECT_TRUE(verdict.extracted);
  EXPECT_EQ(verdict.lineCount, 3);
  std::string kept;
  text::readSpool(buffer.lines, [&kept](std::string_view piece) { kept.append(piece); });
  EXPECT_EQ(kept, first + "\r\n" + middle + "\r\n" + last + "\r\n");
}

}  // namespace
}  // namespace vortelin::extract
