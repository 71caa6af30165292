#include "extract/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vortelin::extract {
namespace {

TEST(TextSearch, UpperCaseChangesOnlyAToZ) {
  std::string target = "left over from a longer line";
  const std::string bytes = std::string("bink Zz{`@[\x84\x94\xE1\0x", 16);
  upperCaseInto(bytes, target);
  EXPECT_EQ(target, std::string("BINK ZZ{`@[\x84\x94\xE1\0X", 16));
}

TEST(TextSearch, PlainSubstringAnywhere) {
  EXPECT_TRUE(containsText("C:\\BINKLEY\\OUTBOUND", "BINK"));
  EXPECT_TRUE(containsText("END OF SESSION", "END OF SESSION"));
  EXPECT_FALSE(containsText("END OF SESSIO", "END OF SESSION"));
  EXPECT_FALSE(containsText("", "BINK"));
  EXPECT_TRUE(containsText("anything", ""));
}

// The answer of the plain form: the upper-case copy searched for the needle.
bool upperCopyContains(std::string_view haystack, std::string_view needle) {
  std::string upper;
  upperCaseInto(haystack, upper);
  return containsText(upper, needle);
}

TEST(TextSearch, FoldedSearchCases) {
  struct Case {
    std::string haystack;
    std::string needle;
    bool found;
  };
  const std::string seventeen = "0123456789abcdefg";
  const std::vector<Case> cases = {
      {"+ 05 Mar 14:00:01 bInK Mailer", "BINK", true},
      {"c:\\binkley\\outbound", "BINK", true},
      {"BIN K", "BINK", false},
      {"BINK", "bink", false},  // no upper-case copy holds a small letter
      {"", "", true},
      {"", "B", false},
      {"x", "", true},
      {"b", "B", true},
      {"{", "[", false},  // 0x7B and 0x5B differ in the case bit but are not letters
      {"\xE1\x84", "\xE1\x84", true},
      {"\xC1", "\xE1", false},
      {seventeen, "G", true},          // the last position, in the overlapping block
      {seventeen, "0", true},          // the first position
      {seventeen + "x", "FGX", true},  // the needle ends at the last byte
      {seventeen, "FGH", false},       // it would run past the end
      {std::string(40, 'a') + "b", "AAB", true},
      {std::string(40, 'a'), "AAB", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.haystack + " / " + c.needle);
    EXPECT_EQ(containsFolded(c.haystack, c.needle), c.found);
    EXPECT_EQ(containsFoldedByByte(c.haystack, c.needle), c.found);
    EXPECT_EQ(containsFolded(c.haystack, foldedNeedle(c.needle)), c.found);
    EXPECT_EQ(upperCopyContains(c.haystack, c.needle), c.found);
  }
}

// Random texts over a small alphabet of both cases, neighbours of the case bit and high bytes,
// so that near misses and matches at every position and length are common.
TEST(TextSearch, FoldedSearchAgreesWithUpperCopy) {
  std::mt19937 random(7);
  const std::string alphabet("aAbB[{@`zZ \xE1\xC1\0K", 15);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> haystackLength(0, 70);
  std::uniform_int_distribution<int> needleLength(0, 6);
  auto text = [&](int length) {
    std::string made;
    for (int i = 0; i < length; ++i) {
      made += alphabet[pick(random)];
    }
    return made;
  };
  int found = 0;
  for (int round = 0; round < 200000; ++round) {
    const std::string haystack = text(haystackLength(random));
    std::string needle = text(needleLength(random));
    if (round % 2 == 0) {
      // Mostly upper-case needles, as the markers and keys are.
      std::string upper;
      upperCaseInto(needle, upper);
      needle = upper;
    }
    const bool expected = upperCopyContains(haystack, needle);
    found += expected ? 1 : 0;
    ASSERT_EQ(containsFolded(haystack, needle), expected) << haystack << " / " << needle;
    ASSERT_EQ(containsFoldedByByte(haystack, needle), expected) << haystack << " / " << needle;
    ASSERT_EQ(containsFolded(haystack, foldedNeedle(needle)), expected)
        << haystack << " / " << needle;
  }
  // Both answers occur often, so the comparison covers hits and misses alike.
  EXPECT_GT(found, 20000);
  EXPECT_LT(found, 180000);
}

}  // namespace
}  // namespace vortelin::extract
