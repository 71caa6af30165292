#include "text/number_forms.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "text/failure.h"

namespace vortelin::text {

namespace {

// The decimal digits of a magnitude, most significant first; zero gives "0".
std::string decimalDigits(std::uintmax_t magnitude) {
  char buffer[64];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return std::string(p, end);
}

// An unsigned integer of any size held in base 10^9 limbs, least significant first; just
// enough arithmetic to expand a binary fraction exactly.
class BigDecimal {
 public:
  explicit BigDecimal(std::uint64_t value) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(value % kBase));
      value /= kBase;
    } while (value != 0);
  }

  void multiplyBy(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
      carry /= kBase;
    }
  }

  std::string digits() const {
    std::string out = decimalDigits(limbs_.back());
    for (auto it = limbs_.rbegin() + 1; it != limbs_.rend(); ++it) {
      std::string part = decimalDigits(*it);
      out.append(9 - part.size(), '0');
      out += part;
    }
    return out;
  }

 private:
  static constexpr std::uint64_t kBase = 1'000'000'000;
  std::vector<std::uint32_t> limbs_;
};

// The exact decimal expansion of a finite, positive float: its digits (no leading zero) and
// the power of ten of the last digit.
void exactDecimal(float magnitude, std::string& digits, int& lastExponent) {
  int binaryExponent = 0;
  float fraction = std::frexp(magnitude, &binaryExponent);  // magnitude = fraction * 2^exp
  // 24 significant bits: the magnitude is significand * 2^(binaryExponent - 24). Below the
  // normal range frexp still gives the exact value, the low bits of the significand being 0.
  auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 24));
  int power = binaryExponent - 24;
  BigDecimal value(significand);
  if (power >= 0) {
    for (int i = 0; i < power; ++i) {
      value.multiplyBy(2);
    }
    lastExponent = 0;
  } else {
    // significand / 2^k = significand * 5^k / 10^k.
    for (int i = 0; i < -power; ++i) {
      value.multiplyBy(5);
    }
    lastExponent = power;
  }
  digits = value.digits();
}

}  // namespace

std::string wholeNumberText(std::intmax_t value) {
  if (value < 0) {
    // The magnitude of the most negative value does not fit the signed type.
    auto magnitude = std::uintmax_t{0} - static_cast<std::uintmax_t>(value);
    return '-' + decimalDigits(magnitude);
  }
  return ' ' + decimalDigits(static_cast<std::uintmax_t>(value));
}

std::string wholeNumberText(std::uintmax_t value) { return ' ' + decimalDigits(value); }

std::string numericText(float value) {
  if (std::isnan(value)) {
    return " NAN";
  }
  // Negative zero counts as zero, which is not negative.
  std::string text(1, value < 0 ? '-' : ' ');
  float magnitude = std::fabs(value);
  if (magnitude == 0) {
    return text + '0';
  }
  if (std::isinf(magnitude)) {
    return text + "INF";
  }

  std::string digits;
  int exponent = 0;  // of the last digit
  exactDecimal(magnitude, digits, exponent);

  // Seven significant digits; the first dropped digit decides, which rounds an exact half up.
  constexpr std::size_t kSignificant = 7;
  if (digits.size() > kSignificant) {
    bool roundUp = digits[kSignificant] >= '5';
    exponent += static_cast<int>(digits.size() - kSignificant);
    digits.resize(kSignificant);
    if (roundUp) {
      std::size_t i = digits.size();
      while (i > 0 && digits[i - 1] == '9') {
        digits[--i] = '0';
      }
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        digits.pop_back();
        ++exponent;
      } else {
        ++digits[i - 1];
      }
    }
  }
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }

  const int n = static_cast<int>(digits.size());
  const int e = exponent;
  if (e >= -7 && e <= 7 && n + e <= 7) {
    if (n + e <= 0) {
      text += '.';
      text.append(static_cast<std::size_t>(-(n + e)), '0');
      text += digits;
    } else if (e >= 0) {
      text += digits;
      text.append(static_cast<std::size_t>(e), '0');
    } else {
      text += digits.substr(0, static_cast<std::size_t>(n + e));
      text += '.';
      text += digits.substr(static_cast<std::size_t>(n + e));
    }
    return text;
  }
  text += digits[0];
  if (n > 1) {
    text += '.';
    text += digits.substr(1);
  }
  int shown = e + n - 1;
  text += 'E';
  text += shown < 0 ? '-' : '+';
  std::string exponentDigits = decimalDigits(static_cast<std::uintmax_t>(std::abs(shown)));
  if (exponentDigits.size() < 2) {
    text += '0';
  }
  text += exponentDigits;
  return text;
}

std::string bareNumber(float value) { return numericText(value).substr(1); }

std::string twoDigitField(float value) {
  std::string text = "000" + bareNumber(value);
  return text.substr(text.size() - 2);
}

std::string dollarText(std::int64_t cents) {
  auto dollars = static_cast<float>(divTrunc(cents, 100));
  auto centsPart = static_cast<float>(modTrunc(cents, 100));
  return '$' + bareNumber(dollars) + '.' + twoDigitField(centsPart);
}

std::int64_t roundToWhole(long double value, std::int64_t lowest, std::int64_t highest) {
  if (std::isnan(value)) {
    throw Failure(kOverflow);
  }
  long double whole = std::floor(value);
  long double part = value - whole;  // exact: both share the magnitude of value
  if (part > 0.5L || (part == 0.5L && std::fmod(whole, 2.0L) != 0)) {
    whole += 1;
  }
  // Every int64 is exact in the 64-bit significand of the extended format.
  if (!(whole >= static_cast<long double>(lowest) && whole <= static_cast<long double>(highest))) {
    throw Failure(kOverflow);
  }
  return static_cast<std::int64_t>(whole);
}

std::int64_t divTrunc(std::int64_t a, std::int64_t b) {
  if (b == 0) {
    throw Failure(kDivisionByZero);
  }
  if (b == -1 && a == std::numeric_limits<std::int64_t>::min()) {
    throw Failure(kOverflow);
  }
  return a / b;
}

std::int64_t modTrunc(std::int64_t a, std::int64_t b) {
  if (b == 0) {
    throw Failure(kDivisionByZero);
  }
  if (b == -1) {
    return 0;
  }
  return a % b;
}

}  // namespace vortelin::text
