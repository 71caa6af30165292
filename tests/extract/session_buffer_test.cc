#include "extract/session_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace vortelin::extract
