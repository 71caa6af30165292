/*
 * Pins down the number library's exact texts and arithmetic: signed, bare and dollar forms,
 * rounding to whole numbers, and truncating division. Most tests walk a table of inputs and
 * expected results; failing calls go through failureOf, which turns a thrown Failure into its
 * number. Real-number texts are also compared with a second, independent computation over many
 * random bit patterns.
 */
#include "text/number_forms.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "text/failure.h"

namespace vortelin::text {
namespace {

// Runs f and gives the number of the Failure it throws, or 0 when it returns normally. An
// exception of another type passes through to the test framework.
template <typename F>
int failureOf(F&& f) {
  try {
    f();
  } catch (const Failure& failure) {
    return failure.number;
  }
  return 0;
}

// The first character is the sign's place, a blank for zero and above, so 42 takes three
// characters.
TEST(WholeNumberText, Forms) {
  EXPECT_EQ(numericText(42), " 42");
  EXPECT_EQ(numericText(0), " 0");
  EXPECT_EQ(numericText(-7), "-7");
  EXPECT_EQ(numericText(std::int16_t{-32768}), "-32768");
  EXPECT_EQ(numericText(std::int16_t{32767}), " 32767");
  EXPECT_EQ(numericText(std::int32_t{2147483647}), " 2147483647");
  EXPECT_EQ(numericText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
}

// The lowest value of a signed type has no positive counterpart in that type, so its digits cannot
// come from plain negation. The 8-bit types must come out as numbers, not as characters.
TEST(WholeNumberText, AnyWidth) {
  EXPECT_EQ(numericText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(numericText(std::numeric_limits<std::int64_t>::max()), " 9223372036854775807");
  EXPECT_EQ(numericText(std::numeric_limits<std::uint64_t>::max()), " 18446744073709551615");
  EXPECT_EQ(numericText(std::uint8_t{200}), " 200");
  EXPECT_EQ(numericText(std::int8_t{-128}), "-128");
  EXPECT_EQ(numericText(0u), " 0");
}

// bareNumber leaves out the sign's place altogether, so -5 gives "5". printedNumber keeps it and
// adds a blank at the end.
TEST(WholeNumberText, BareAndPrinted) {
  EXPECT_EQ(bareNumber(27), "27");
  EXPECT_EQ(bareNumber(0), "0");
  EXPECT_EQ(bareNumber(-5), "5");
  EXPECT_EQ(printedNumber(1234), " 1234 ");
  EXPECT_EQ(printedNumber(-3), "-3 ");
  EXPECT_EQ(printedNumber(std::int64_t{5000000000}), " 5000000000 ");
}

// The literal is first rounded to the nearest float, and the text describes that float:
// 99999999.0f is already 100000000, hence " 1E+08".
struct RealCase {
  float value;
  const char* text;
};

// The table of real-number texts, with its edge cases.
const RealCase kRealCases[] = {
    {0.0f, " 0"},
    {5.0f, " 5"},
    {27.5f, " 27.5"},
    {0.5f, " .5"},
    {0.05f, " .05"},
    {0.1f, " .1"},
    {1.0f / 3.0f, " .3333333"},
    {2.0f / 3.0f, " .6666667"},
    {270.0f, " 270"},
    {1234567.0f, " 1234567"},
    {1234567.5f, " 1234568"},
    {1234566.5f, " 1234567"},
    {123456.7f, " 123456.7"},
    {9999999.0f, " 9999999"},
    {10000000.0f, " 1E+07"},
    {12345678.0f, " 1.234568E+07"},
    {99999999.0f, " 1E+08"},
    {0.0000001f, " .0000001"},
    {0.00000015f, " 1.5E-07"},
    {0.00000001f, " 1E-08"},
    {-2.25f, "-2.25"},
    {-5.0f, "-5"},
    {3.4028235E+38f, " 3.402823E+38"},
    {99999997952.0f, " 1E+11"},
    {-0.5f, "-.5"},
    {-0.0f, " 0"},
    {1.0f, " 1"},
    {100.0f, " 100"},
    {1000000.0f, " 1000000"},
    {0.25f, " .25"},
    {1.5f, " 1.5"},
    {59.6f, " 59.6"},
    {86399.99f, " 86399.99"},
    {0.00001f, " .00001"},
    {1e-10f, " 1E-10"},
    {1.17549435E-38f, " 1.175494E-38"},
    {1.4E-45f, " 1.401298E-45"},  // the smallest subnormal
    {-3.4028235E+38f, "-3.402823E+38"},
    {16777216.0f, " 1.677722E+07"},
    {1e20f, " 1E+20"},
    {123.0f / 1000.0f, " .123"},
};

// At most seven digits are kept and the zero before the point is dropped. 9999999 stays plain
// while 10000000 becomes 1E+07; .0000001 fits in seven places, but 0.00000015 would need eight and
// takes the E form. 1234566.5 giving 1234567 shows that a half goes away from zero, not to the
// even digit.
TEST(RealText, Table) {
  for (const auto& c : kRealCases) {
    EXPECT_EQ(numericText(c.value), c.text) << "value " << c.value;
  }
}

// The seven digits by another road: the C library prints a float's exact expansion when asked
// for enough digits; round that to seven digits, an exact half away from zero.
double sevenDigitsByPrintf(float magnitude) {
  char exact[200];
  // No float needs more than 112 significant digits, so the 131 asked for here lose nothing, and
  // the text fits well inside the buffer.
  std::snprintf(exact, sizeof exact, "%.130e", static_cast<double>(magnitude));
  std::string digits;
  const char* p = exact;
  for (; *p != 'e'; ++p) {
    if (*p != '.') {
      digits += *p;
    }
  }
  // The seven digits are taken as one whole number, so the exponent drops by 6: 27.5 prints as
  // 2.75...e+01 and becomes 2750000e-5.
  int exponent = std::atoi(p + 1) - 6;  // of the seventh digit
  std::string kept = digits.substr(0, 7);
  long long value = std::atoll(kept.c_str());
  // Looking at the eighth digit alone is enough because the expansion is exact. A carry out of
  // 9999999 gives 10000000, which the exponent still scales correctly.
  if (digits[7] >= '5') {
    ++value;
  }
  std::string text = std::to_string(value) + "e" + std::to_string(exponent);
  return std::strtod(text.c_str(), nullptr);
}

TEST(RealText, AgreesWithTheExactExpansion) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 random(2024);
  for (int round = 0; round < 50000; ++round) {
    std::uint32_t bits = static_cast<std::uint32_t>(random());
    float value;
    // Copying raw bits spreads the values over the whole exponent range, subnormals included.
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value) || value == 0) {
      continue;
    }
    std::string text = numericText(value);
    ASSERT_EQ(text[0], value < 0 ? '-' : ' ') << text;
    // Skips the sign's place, checked just above, and compares magnitudes.
    EXPECT_EQ(std::strtod(text.c_str() + 1, nullptr), sevenDigitsByPrintf(std::fabs(value)))
        << text;
    // The longest E form, such as " 1.175494E-38", takes 13 characters.
    EXPECT_LE(text.size(), 14u) << text;
  }
  // Whole numbers near the ties: n + 0.5 is exact up to 2^23.
  for (float value = 1000000.5f; value < 1000100.0f; value += 1.0f) {
    // Seven digits leave no room for the .5, so each value is a tie that must go up, as ceil does:
    // 1000000.5 gives 1000001. strtod skips the leading blank.
    EXPECT_EQ(std::strtod(numericText(value).c_str(), nullptr), std::ceil(value)) << value;
  }
}

TEST(RealText, NotANumberAndInfinity) {
  EXPECT_EQ(numericText(std::numeric_limits<float>::quiet_NaN()), " NAN");
  EXPECT_EQ(numericText(std::numeric_limits<float>::infinity()), " INF");
  EXPECT_EQ(numericText(-std::numeric_limits<float>::infinity()), "-INF");
}

TEST(RealText, BareNumber) {
  EXPECT_EQ(bareNumber(27.5f), "27.5");
  EXPECT_EQ(bareNumber(0.0f), "0");
  EXPECT_EQ(bareNumber(-5.0f), "5");
}

// Only the last two whole digits remain, without the sign: 123 gives "23".
TEST(TwoDigitField, Forms) {
  EXPECT_EQ(twoDigitField(0.0f), "00");
  EXPECT_EQ(twoDigitField(5.0f), "05");
  EXPECT_EQ(twoDigitField(42.0f), "42");
  EXPECT_EQ(twoDigitField(123.0f), "23");
  EXPECT_EQ(twoDigitField(-5.0f), "05");
}

struct DollarCase {
  std::int64_t cents;
  const char* text;
};

const DollarCase kDollarCases[] = {
    {2750, "$27.50"},
    {5, "$0.05"},
    {0, "$0.00"},
    {123456789, "$1234567.89"},
    {1234567800, "$1.234568E+07.00"},
    {99, "$0.99"},
    {100, "$1.00"},
    {101, "$1.01"},
    {-250, "$2.50"},
    {-5, "$0.05"},
    {999999999, "$9999999.99"},
    {1000000000, "$1E+07.00"},
};

// Whole dollars follow the seven-digit real form and the cents come after it, so 1234567800 cents
// reads "$1.234568E+07.00". The sign is dropped, and below one dollar a 0 stands before the point.
TEST(DollarText, Table) {
  for (const auto& c : kDollarCases) {
    EXPECT_EQ(dollarText(c.cents), c.text) << "cents " << c.cents;
  }
}

struct RoundCase {
  long double value;
  std::int64_t whole;
};

const RoundCase kRoundCases[] = {
    {0.5L, 0},   {1.5L, 2},   {2.5L, 2},          {3.5L, 4},
    {-1.5L, -2}, {-0.5L, 0},  {-2.5L, -2},        {58.5L, 58},
    {0.0L, 0},   {0.49L, 0},  {0.51L, 1},         {-0.51L, -1},
    {7.0L, 7},   {-7.0L, -7}, {1e9L, 1000000000}, {static_cast<long double>(59.6f), 60},
};

// Halves go to the even neighbour, unlike in the real-number texts: 2.5 gives 2 and 3.5 gives 4.
// The bounds passed here are the full 64-bit range, so no row can overflow.
TEST(RoundToWhole, Table) {
  for (const auto& c : kRoundCases) {
    EXPECT_EQ(roundToWhole(c.value, std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()),
              c.whole)
        << "value " << c.value;
  }
}

// The range applies to the rounded value, not the raw one: 32767.4 lies above the 16-bit maximum
// but rounds into it.
TEST(RoundToWhole, Targets) {
  EXPECT_EQ(roundToWhole<std::int16_t>(32767.4L), 32767);
  EXPECT_EQ(roundToWhole<std::int16_t>(-32768.5L), -32768);  // tie to the even one
  EXPECT_EQ(roundToWhole<std::int32_t>(2147483647.0L), 2147483647);
  EXPECT_EQ(roundToWhole<std::int32_t>(-2147483648.0L), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(roundToWhole<std::int64_t>(-9223372036854775808.0L),
            std::numeric_limits<std::int64_t>::min());
}

// 32767.5 is a tie whose even neighbour, 32768, is out of range. Infinity and NaN are reported as
// overflow too.
TEST(RoundToWhole, Overflow) {
  EXPECT_EQ(failureOf([] { roundToWhole<std::int16_t>(32767.5L); }), kOverflow);
  EXPECT_EQ(failureOf([] { roundToWhole<std::int16_t>(-32768.6L); }), kOverflow);
  EXPECT_EQ(failureOf([] { roundToWhole<std::int16_t>(40000.0L); }), kOverflow);
  EXPECT_EQ(failureOf([] { roundToWhole<std::int32_t>(2147483647.5L); }), kOverflow);
  EXPECT_EQ(failureOf([] { roundToWhole<std::int32_t>(-3e9L); }), kOverflow);
  // This is 2^63, one past the largest 64-bit value.
  EXPECT_EQ(failureOf([] { roundToWhole<std::int64_t>(9223372036854775808.0L); }), kOverflow);
  EXPECT_EQ(
      failureOf([] { roundToWhole<std::int32_t>(std::numeric_limits<long double>::infinity()); }),
      kOverflow);
  EXPECT_EQ(
      failureOf([] { roundToWhole<std::int32_t>(std::numeric_limits<long double>::quiet_NaN()); }),
      kOverflow);
}

struct DivCase {
  std::int64_t a, b, quotient, remainder;
};

// Quotients are cut toward zero and the remainder takes the sign of the dividend: -7 by 2 gives -3
// and -1, while 7 by -2 gives -3 and 1.
const DivCase kDivCases[] = {
    {7, 2, 3, 1},
    {-7, 2, -3, -1},
    {7, -2, -3, 1},
    {-7, -2, 3, -1},
    {6, 3, 2, 0},
    {0, 5, 0, 0},
    {1, 100, 0, 1},
    {-99, 100, 0, -99},
    {std::numeric_limits<std::int64_t>::min(), 1, std::numeric_limits<std::int64_t>::min(), 0},
};

TEST(DivTrunc, Signs) {
  for (const auto& c : kDivCases) {
    EXPECT_EQ(divTrunc(c.a, c.b), c.quotient) << c.a << " / " << c.b;
    EXPECT_EQ(modTrunc(c.a, c.b), c.remainder) << c.a << " mod " << c.b;
    // Ties the two functions together: for -7 and 2, 2 * -3 + -1 is -7 again.
    EXPECT_EQ(c.b * divTrunc(c.a, c.b) + modTrunc(c.a, c.b), c.a);
  }
}

TEST(DivTrunc, Failures) {
  EXPECT_EQ(failureOf([] { divTrunc(5, 0); }), kDivisionByZero);
  EXPECT_EQ(failureOf([] { modTrunc(5, 0); }), kDivisionByZero);
  EXPECT_EQ(failureOf([] { divTrunc(0, 0); }), kDivisionByZero);
  // The true quotient, 2^63, does not fit in 64 bits.
  EXPECT_EQ(failureOf([] { divTrunc(std::numeric_limits<std::int64_t>::min(), -1); }), kOverflow);
  // The remainder is 0 and fits, so no failure is expected, although the built-in % is undefined
  // for this pair.
  EXPECT_EQ(modTrunc(std::numeric_limits<std::int64_t>::min(), -1), 0);
}

}  // namespace
}  // namespace vortelin::text
