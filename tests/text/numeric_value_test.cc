/*
 * Checks how numericValue turns text into a double, and which failure number it throws when it
 * can't. Two tables pair texts with exact results: one is compared with the returned value, the
 * other with the number that failureOf takes from the thrown Failure. The tests after them cover
 * what a table can't show well: the sign of zero, views that end inside a longer string, texts of
 * millions of characters, random texts and every byte value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "text/failure.h"
#include "text/number_forms.h"

namespace vortelin::text {
namespace {

// Gives the number of the Failure that numericValue throws, or 0 when it returns normally, so a
// test can compare success and failure in one expectation. The value read is dropped. An exception
// of another type passes through and fails the test.
int failureOf(const std::string& text) {
  try {
    numericValue(text);
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

// Shared by both tables: value is the expected result in kValueCases and the expected failure
// number in kFailureCases.
struct ValueCase {
  const char* text;
  double value;
};

// Reading stops at the first character that can't continue the number: "1E5E3" takes 1E5 and ends
// at the second E, giving 100000. In the & notation the size decides the sign: "&HFFFF" fits 16
// bits with the top bit set and gives -1, while "&H10000" gives 65536 and the trailing & in
// "&HFFFF&" keeps 65535.
const ValueCase kValueCases[] = {
    // The documented examples.
    {" 27 ", 27},
    {"2 7", 27},
    {" 2 7.5", 27.5},
    {"27 cents", 27},
    {"12:34", 12},
    {"3.5.1", 3.5},
    {"", 0},
    {"abc", 0},
    {"$27", 0},
    {"-$5", 0},
    {"1e3", 1000},
    {".5", 0.5},
    {"15%", 15},
    // Signs, blanks, tabs, carriage returns and line feeds anywhere.
    {"-7", -7},
    {"+7", 7},
    {"- 7", -7},
    {"\t\r\n 4\t2\r\n", 42},
    {"1 . 5", 1.5},
    {"+-5", 0},
    {"--5", 0},
    {"-", 0},
    {".", 0},
    {"..5", 0},
    {"5..", 5},
    {"-0", 0},
    {"0", 0},
    {"007", 7},
    {"-.25", -0.25},
    {"1.", 1},
    // Exponents, E and D, either case.
    {"1E3", 1000},
    {"1d3", 1000},
    {"1D-2", 0.01},
    {"2.5E+2", 250},
    {"1 E 3", 1000},
    {"1E - 3", 0.001},
    {"1E", 1},
    {"1E+", 1},
    {"1Ex", 1},
    {"1E5E3", 1e5},
    {"1.5E3.2", 1500},
    {"E5", 0},
    {".E5", 0},
    {"0E999", 0},
    {"1E-999", 0},
    {"1E-99999999999999999999", 0},
    {"1.7976931348623157E308", 1.7976931348623157e308},
    {"4.9406564584124654E-324", 4.9406564584124654e-324},
    // 18 significant digits take part; further digits count for the magnitude.
    {"123456789012345678", 123456789012345678.0},
    {"1234567890123456789", 1234567890123456780.0},
    {"1234567890123456789.9", 1234567890123456780.0},
    {"0.0000000000000000001234567890123456789", 1.23456789012345678e-19},
    {"0.1", 0.1},
    {"3.4028235E+38", 3.4028235e38},
    // Type characters.
    {"15!", 15},
    {"15#", 15},
    {"1.5!", 1.5},
    {"1.5#", 1.5},
    {"2.5E2#", 250},
    {"15 %", 15},
    {"-32768%", -32768},
    {"32767%", 32767},
    {"15&", 15},
    {"2147483647&", 2147483647},
    {"-2147483648&", -2147483648.0},
    {"15%abc", 15},
    {"%", 0},
    {"-%", 0},
    {".%", 0},
    {"&", 0},
    // The & notation.
    {"&H10", 16},
    {"&h1f", 31},
    {" &HFF", 255},
    {"&HFFFF", -1},
    {"&H8000", -32768},
    {"&H7FFF", 32767},
    {"&H10000", 65536},
    {"&HFFFFFFFF", -1},
    {"&H7FFFFFFF", 2147483647},
    {"&HFFFF&", 65535},
    {"&HFFFF%", -1},
    {"&HFF!", 255},
    {"&H0000000000000000001", 1},
    {"&O17", 15},
    {"&o777", 511},
    {"&17", 15},
    {"&177777", -1},
    {"&37777777777", -1},
    {"&H", 0},
    {"&O", 0},
    {"&8", 0},
    {"&9", 0},
    {"&O8", 0},
    {"& H10", 0},
    {"&H 10", 0},
    {"&H1 0", 1},
    {"&HG", 0},
    {"&H1G", 1},
    {"-&H10", 0},
    {"1&H10", 1},
};

TEST(NumericValue, Table) {
  for (const auto& c : kValueCases) {
    // An exact comparison without tolerance, so a result one rounding step away from the literal
    // fails.
    EXPECT_EQ(numericValue(c.text), c.value) << '"' << c.text << '"';
  }
}

// -0.0 == 0.0 holds, so the table's "-0" row would pass with either sign; only signbit tells them
// apart.
TEST(NumericValue, ZeroIsNotNegative) {
  EXPECT_FALSE(std::signbit(numericValue("-0")));
  EXPECT_FALSE(std::signbit(numericValue("-0.000")));
}

// A % or & suffix rejects a point or exponent even when the value is whole and in range, as in
// "1.0%" and "1E2%". Overflow comes before that check: "1E999%" gives kOverflow, not
// kTypeMismatch.
const ValueCase kFailureCases[] = {
    // Overflow: beyond the wide-real range.
    {"1E999", kOverflow},
    {"-1E999", kOverflow},
    {"1E309", kOverflow},
    {"1.8E308", kOverflow},
    {"1E99999999999999999999", kOverflow},
    {"1E999%", kOverflow},
    {"&H100000000", kOverflow},
    {"&O40000000000", kOverflow},
    {"&HFFFFFFFFFFFFFFFFFFFFFFFFF", kOverflow},
    // Type mismatch.
    {"1.5%", kTypeMismatch},
    {"1.0%", kTypeMismatch},
    {"1.%", kTypeMismatch},
    {"1E2%", kTypeMismatch},
    {"1E%", kTypeMismatch},
    {"32768%", kTypeMismatch},
    {"-32769%", kTypeMismatch},
    {"99999999999999999999999%", kTypeMismatch},
    {"1.5&", kTypeMismatch},
    {"1D2&", kTypeMismatch},
    {"2147483648&", kTypeMismatch},
    {"-2147483649&", kTypeMismatch},
    {"1.5 %", kTypeMismatch},
    {"&H10000%", kTypeMismatch},
};

TEST(NumericValue, Failures) {
  for (const auto& c : kFailureCases) {
    EXPECT_EQ(failureOf(c.text), static_cast<int>(c.value)) << '"' << c.text << '"';
  }
}

// An exponent or suffix counts only after a digit: "E999" gives 0, where "1E999" overflows.
TEST(NumericValue, TextsWithoutDigitsNeverFail) {
  for (const char* text : {"", " ", "%", "&", "&H", "E999", "-E999%", ".&", "#!", "&O%"}) {
    EXPECT_EQ(failureOf(text), 0) << '"' << text << '"';
    EXPECT_EQ(numericValue(text), 0) << '"' << text << '"';
  }
}

TEST(NumericValue, ReadsOnlyTheViewGiven) {
  std::string text = "12345";
  // The view ends after "12" but the digits go on behind it in memory; a reader looking for a
  // terminator would return 12345.
  EXPECT_EQ(numericValue(std::string_view(text).substr(0, 2)), 12);
  EXPECT_EQ(numericValue(std::string_view(text.data(), 0)), 0);
  // The literal is split because "\02" would be one octal escape. The string holds three
  // characters: 4, NUL and 2.
  std::string withNul(
      "4\0"
      "2",
      3);
  // NUL ends the number; skipped like a blank, it would give 42.
  EXPECT_EQ(numericValue(withNul), 4);
}

// Texts of millions of characters are read in one pass: a reader that went back over its text
// for each character would not end here in any useful time.
TEST(NumericValue, LongTextsAreReadWhole) {
  const std::size_t length = 4'000'000;
  EXPECT_EQ(numericValue(std::string(length, ' ')), 0);
  EXPECT_EQ(numericValue("0." + std::string(length, '0') + "1"), 0);
  EXPECT_EQ(failureOf(std::string(length, '9')), kOverflow);
  // Both sides round to 2.0, the nearest double.
  EXPECT_EQ(numericValue("1." + std::string(length, '9')), 1.99999999999999999);
  EXPECT_EQ(failureOf("1E" + std::string(length, '9')), kOverflow);
  EXPECT_EQ(numericValue("1E-" + std::string(length, '9')), 0);
  EXPECT_EQ(failureOf("&H" + std::string(length, 'F')), kOverflow);
  EXPECT_EQ(numericValue("&H" + std::string(length, '0') + "1"), 1);
  std::string blanks;
  // Two million characters, every second one a blank, leave a million digits once the blanks are
  // skipped, far beyond the range of a double.
  for (std::size_t i = 0; i < length / 2; ++i) {
    blanks += (i % 2 == 0) ? '1' : ' ';
  }
  EXPECT_EQ(failureOf(blanks), kOverflow);
}

// Random texts made of the characters that matter: no crash, no hang, only failures 6 and 13.
TEST(NumericValue, RandomTexts) {
  const std::string alphabet = "0123456789.+-eEdDhHoO&%!# \t\r\nxF$";
  // The fixed seed gives the same texts on each run, so a failing text can be reproduced.
  std::mt19937 random(12345);
  for (int round = 0; round < 200000; ++round) {
    std::string text;
    std::size_t length = random() % 24;
    for (std::size_t i = 0; i < length; ++i) {
      text += alphabet[random() % alphabet.size()];
    }
    int failure = failureOf(text);
    EXPECT_TRUE(failure == 0 || failure == kOverflow || failure == kTypeMismatch) << text;
    if (failure == 0) {
      // A result too large must come out as kOverflow, never as an infinity that is returned.
      EXPECT_TRUE(std::isfinite(numericValue(text))) << text;
    }
  }
}

TEST(NumericValue, AllBytes) {
  for (int c = 0; c < 256; ++c) {
    // The one-character string is built by count so that byte 0 stays in the text. No byte between
    // 1 and 2 can make a large number ("1E2" is only 100), so overflow isn't accepted here.
    std::string text = "1" + std::string(1, static_cast<char>(c)) + "2";
    int failure = failureOf(text);
    EXPECT_TRUE(failure == 0 || failure == kTypeMismatch) << c;
  }
}

}  // namespace
}  // namespace vortelin::text
