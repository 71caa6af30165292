/*
 * Checks the letter case and trimming helpers on plain byte strings, above all on what they must
 * leave alone.
 */
#include "text/letters.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vortelin::text {
namespace {

TEST(Letters, CaseChangesOnlyTheLettersAToZ) {
  // Bytes next to the letters ('@', '[', '`', '{') and bytes above 127 stay as they are.
  const std::string mixed = "@AZ[`az{\x80\xe9 1:2/3";
  EXPECT_EQ(upperCase(mixed), "@AZ[`AZ{\x80\xe9 1:2/3");
  EXPECT_EQ(lowerCase(mixed), "@az[`az{\x80\xe9 1:2/3");
}

TEST(Letters, TrimmedRemovesOnlyTheBlanksNamed) {
  EXPECT_EQ(trimmed("  a b  "), "a b");
  // Only spaces are trimmed by default, so the outer tabs stay and shield the spaces inside them.
  // Naming both characters, as in the next check, removes the lot.
  EXPECT_EQ(trimmed("\t a \t"), "\t a \t");
  EXPECT_EQ(trimmed("\t a \t", " \t"), "a");
  EXPECT_EQ(trimmed("   "), "");
  EXPECT_EQ(trimmed(""), "");
}

TEST(Letters, TrimBlanksRemovesOnlyBlanksAtBothEnds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"   ", ""}, {"  a b  ", "a b"}, {"\ta\t", "\ta\t"}, {"x", "x"}};
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE("\"" + in + "\"");
    // trimBlanks changes its argument in place, so it gets a copy and the table stays constant.
    std::string text = in;
    trimBlanks(text);
    EXPECT_EQ(text, out);
  }
}

}  // namespace
}  // namespace vortelin::text
