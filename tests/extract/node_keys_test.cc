#include "extract/node_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortelin::extract {
namespace {

struct KeyCase {
  std::string line;
  bool mentions;
};

// The line's verdict, also for the line kept in a spool behind filler that puts each of its
// bytes in turn at the start of the spool's second block of read-back, so that a key is cut
// apart there at every place.
void expectCases(const NodeKeys& keys, const std::vector<KeyCase>& cases) {
  constexpr std::size_t kReadBackBlock = 1 << 16;
  text::Spool spool;
  spool.memoryLimit = 64;
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(lineMentionsNode(c.line, keys), c.mentions);
    for (std::size_t cut = 0; cut <= c.line.size(); ++cut) {
      text::clearSpool(spool);
      text::appendToSpool(spool, std::string(kReadBackBlock - cut, 'w') + c.line);
      ASSERT_EQ(spooledLineMentionsNode(spool, keys), c.mentions) << "cut at " << cut;
    }
  }
}

TEST(NodeKeys, AddressesInParenthesesAndAfterCalled) {
  const NodeKeys keys = nodeKeys("1:234/5.0", "1:234/5");
  expectCases(keys, {
                        {"* 05 Mar 14:00:45 BINK Remote is (1:234/5)", true},
                        {"* 05 Mar 14:00:45 BINK Remote is (1:234/5.0)", true},
                        // The domain address of the node.
                        {"* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5@fidonet)", true},
                        {"* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5.0@fidonet)", true},
                        {"* 05 Mar 14:00:45 BINK Other (1:234/56)", false},
                        {"* 05 Mar 14:00:45 BINK Other (1:234/5.1)", false},
                        {"* 05 Mar 14:00:45 BINK Other (1:234/5.1@fidonet)", false},
                        {"* 05 Mar 14:00:45 BINK Other (21:234/5)", false},
                        {"* 05 Mar 14:00:45 BINK Unclosed (1:234/5", false},
                        {"* 05 Mar 14:00:45 BINK Bare 1:234/5 without a key", false},
                        {": 05 Mar 14:00:05 BINK Called 1:234/5 and got", true},
                        {": 05 Mar 14:00:05 BINK CALLED 1:234/5", true},
                        {": 05 Mar 14:00:05 BINK called 1:234/5.0, busy", true},
                        {": 05 Mar 14:00:05 BINK Called 1:234/5@fidonet", true},
                        {": 05 Mar 14:00:05 BINK Called 1:234/5. Busy", true},
                        {": 05 Mar 14:00:05 BINK Called 1:234/56 and got", false},
                        {": 05 Mar 14:00:05 BINK Called 1:234/5.1", false},
                        {": 05 Mar 14:00:05 BINK Called 1:234/5.0.7", false},
                        {": 05 Mar 14:00:05 BINK Called  1:234/5", false},
                        // A second mention after one that is not the node still counts.
                        {": 05 Mar 14:00:05 BINK Called 1:234/56, then (1:234/5)", true},
                        {"", false},
                    });
}

TEST(NodeKeys, PointNodeIsNotItsBoss) {
  const NodeKeys keys = nodeKeys("1:234/5.3", "1:234/5");
  expectCases(keys, {
                        {"* BINK Remote is (1:234/5.3)", true},
                        {"* BINK Remote is (1:234/5.3@fidonet)", true},
                        {"* BINK Remote is (1:234/5.30)", false},
                        {": BINK Called 1:234/5.3", true},
                        {": BINK Called 1:234/5.30", false},
                        // The short form is a key of its own, as it always was.
                        {"* BINK Remote is (1:234/5)", true},
                    });
}

TEST(NodeKeys, EmptyPointPartAndLongestParts) {
  expectCases(nodeKeys("2:250/123.", "2:250/123"), {{"* BINK (2:250/123.)", true},
                                                    {"* BINK (2:250/123)", true},
                                                    {": BINK Called 2:250/1234", false}});
  expectCases(nodeKeys("12345:12345/12345.12345", "12345:12345/12345"),
              {{": BINK Called 12345:12345/12345.12345", true},
               {"(12345:12345/12345.123456)", false},
               {"(12345:12345/12345@x)", true}});
}

}  // namespace
}  // namespace vortelin::extract
