/*
 * Checks reading a colon, slash and point address out of running text. readNodeAddress starts at
 * the index it is given and moves it past what it read; nodeText turns the result back into text
 * for comparison.
 */
#include "text/node_address.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace vortelin::text {
namespace {

TEST(NodeAddress, ReadWhereItBeginsAndStopsWhereItEnds) {
  struct Case {
    const char* text;
    bool read;
    const char* address;  // as nodeText writes it
    std::size_t end;      // where the reading stopped
  };
  // A point part of 0 is read but not written back: "1:234/5.0 " gives "1:234/5" yet stops at 9,
  // after the 0.
  const Case cases[] = {
      {"1:234/5)", true, "1:234/5", 7},
      {"2:250/123.4@fidonet", true, "2:250/123.4", 11},
      {"1:234/5.0 ", true, "1:234/5", 9},
      {"1:234/5. ", true, "1:234/5", 7},  // a "." without a digit ends the address
      {"1:234/56", true, "1:234/56", 8},
      {"1:234/", false, "", 0},
      {"1:/5", false, "", 0},
      {":234/5", false, "", 0},
      {"1-234/5", false, "", 0},
      {"4294967296:1/1", false, "", 0},  // a part beyond 32 bits
      {"4294967295:1/1", true, "4294967295:1/1", 14},
  };
  for (const Case& c : cases) {
    std::size_t i = 0;
    const auto address = readNodeAddress(c.text, i);
    // Must be an ASSERT, because the next block dereferences the optional.
    ASSERT_EQ(address.has_value(), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(nodeText(*address), c.address) << c.text;
      EXPECT_EQ(i, c.end) << c.text;
    }
  }
}

TEST(NodeAddress, GoesOnAfterADigitOrAPointAndADigit) {
  EXPECT_TRUE(addressGoesOnAt("1:234/56", 7));
  EXPECT_TRUE(addressGoesOnAt("1:234/5.1", 7));
  EXPECT_FALSE(addressGoesOnAt("1:234/5.", 7));
  EXPECT_FALSE(addressGoesOnAt("1:234/5.x", 7));
  EXPECT_FALSE(addressGoesOnAt("1:234/5", 7));
  EXPECT_FALSE(addressGoesOnAt("1:234/5)", 7));
}

}  // namespace
}  // namespace vortelin::text
