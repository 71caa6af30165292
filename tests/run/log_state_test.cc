/*
 * Checks the memory of a run as text and as a resume point. A RunMemory is written by stateText
 * and read back by readStateText, which yields either a memory or a reason for refusing the text.
 * The offset a log resumes from then comes out of resumeOffset, which weighs the remembered
 * identity against the log's present identity and first bytes.
 */
#include "run/log_state.h"

#include <gtest/gtest.h>

#include <string>

namespace vortelin::run {
namespace {

TEST(LogState, TextReadsBackAsWritten) {
  // The second path holds blanks, a percent sign and a CR LF. Records are lines with fields split
  // by blanks, so such a path must come back unchanged without breaking its record.
  RunMemory memory{"1:234/5.0",
                   {{{2049, 131, 5212, 0xfedcba9876543210ull}, 4000, "/var/log/BINKLEY.LOG"},
                    {{7, 8, 0, headHash("")}, 0, "odd 100% name\r\nwith line ends"}}};
  const std::string text = stateText(memory);
  EXPECT_TRUE(
      text.starts_with("vortelin-state 1\nnode 1:234/5.0\n"
                       "log 2049 131 5212 fedcba9876543210 4000 /var/log/BINKLEY.LOG\n"))
      << text;
  const StateRead back = readStateText(text);
  ASSERT_TRUE(back.memory) << back.reason;
  EXPECT_EQ(back.memory->node, memory.node);
  ASSERT_EQ(back.memory->logs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.memory->logs[i].identity, memory.logs[i].identity);
    EXPECT_EQ(back.memory->logs[i].offset, memory.logs[i].offset);
    EXPECT_EQ(back.memory->logs[i].path, memory.logs[i].path);
  }
  // A node record with no log after it is a whole state file.
  const StateRead none = readStateText("vortelin-state 1\nnode 2:2/2.0\n");
  ASSERT_TRUE(none.memory);
  EXPECT_TRUE(none.memory->logs.empty());
}

TEST(LogState, RefusesWhatIsNoWholeStateFile) {
  const std::string good = "vortelin-state 1\nnode 1:234/5.0\n";
  const std::string record = "log 1 2 300 00000000000000ff 200 BINKLEY.LOG\n";
  ASSERT_TRUE(readStateText(good + record).memory);
  struct Case {
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"", "an empty file, not a state file of vortelin"},
      {"[tariff]\nname = 1\n", "not a state file of vortelin"},
      {"vortelin-state 2\nnode 1:1/1.0\n", "not a state file of vortelin"},
      {good + record.substr(0, 20), "the last line has no line end: the file was cut short"},
      {"vortelin-state 1\n" + record, "no node record"},
      {good + "log 1 2 300 ff 200 BINKLEY.LOG\n", "line 3: a log record that cannot be read"},
      {good + "log 1 2 300 00000000000000ff 200\n", "line 3: a log record that cannot be read"},
      {good + "log 1 x 300 00000000000000ff 200 L\n", "line 3: a log record that cannot be read"},
      {good + "log 1 2 300 00000000000000ff -5 L\n", "line 3: a log record that cannot be read"},
      {good + "offset 12\n", "line 3: not a record of a state file"},
      {good + "node 1:1/1.0\n", "line 3: not a record of a state file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const StateRead read = readStateText(c.text);
    EXPECT_FALSE(read.memory);
    EXPECT_EQ(read.reason, c.reason);
  }
}

TEST(LogState, KnownLogResumesAndAChangedOneStartsOver) {
  const std::string head = std::string(5000, 'a') + "rest";
  // The remembered hash covers the first 4096 bytes, so a change at byte 100 counts and one past
  // byte 4096 does not.
  const LogIdentity then{3, 40, 4500, headHash(head.substr(0, 4096))};
  const RunMemory memory{"1:234/5.0", {{then, 4321, "BINKLEY.LOG"}}};
  std::string otherHead = head;
  otherHead[100] = 'b';
  struct Case {
    const char* name;
    LogIdentity now;
    std::string head;
    std::uint64_t offset;
  };
  // The hash in the present identity stays 0 and known logs still resume, as the head text passed
  // along is what gets compared. A size of 4499 starts over although offset 4321 would still lie
  // inside the log.
  const std::vector<Case> cases = {
      {"same file, same size", {3, 40, 4500, 0}, head, 4321},
      {"grown since", {3, 40, 90000, 0}, head, 4321},
      {"a byte changed after the head", {3, 40, 4500, 0}, head.substr(0, 4096) + "zzz", 4321},
      {"truncated", {3, 40, 4499, 0}, head, 0},
      {"another inode", {3, 41, 4500, 0}, head, 0},
      {"another device", {4, 40, 4500, 0}, head, 0},
      {"rewritten head", {3, 40, 4500, 0}, otherHead, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resumeOffset(memory, c.now, c.head), c.offset);
  }
  // A log smaller than the head is known by all of its bytes, and stays known as it grows.
  const RunMemory small{"1:234/5.0", {{{3, 40, 10, headHash("0123456789")}, 10, "L"}}};
  // The remembered size is 10, so just the first ten bytes of the longer head are compared; below,
  // the tenth has changed from 9 to 0.
  EXPECT_EQ(resumeOffset(small, {3, 40, 30, 0}, "0123456789 and more"), 10u);
  EXPECT_EQ(resumeOffset(small, {3, 40, 30, 0}, "0123456780 and more"), 0u);
}

}  // namespace
}  // namespace vortelin::run
