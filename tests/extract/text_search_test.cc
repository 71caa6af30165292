#include "extract/text_search.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace vortelin::extract
