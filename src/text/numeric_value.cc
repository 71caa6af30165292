// numericValue: the number a text begins with.
//
// Blanks, tabs and line ends are skipped anywhere in the number; the number ends at the first
// character that cannot continue it. A text that starts with "&" is read in the notation of the
// platform's own numeric literals:
// - "&H" (or "&h") and hexadecimal digits, "&O" (or "&o") and octal digits, or "&" directly
//   followed by octal digits. Nothing is skipped after the ampersand: a blank ends the number.
//   "&", "&H", "&O" or "&8" without a digit of the notation give 0.
// - The digits give an unsigned value of up to 32 bits; a larger value fails with 6 (overflow).
// - A value up to &HFFFF is a short in two's complement (&HFFFF gives -1, &H8000 gives -32768);
//   a larger one is a long in two's complement (&HFFFFFFFF gives -1, &H10000 gives 65536).
// - A "&" directly after the digits makes the value a long (&HFFFF& gives 65535); a "%" keeps
//   it a short and fails with 13 when the value needs more than 16 bits; "!" and "#" change
//   nothing.
// - A sign before the ampersand is not part of the notation: "-&H10" gives 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/failure.h"
#include "text/letters.h"
#include "text/number_forms.h"

namespace vortelin::text {

namespace {

bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of c as a digit of the base, or -1.
int digitValue(char c, int base) {
  int value = -1;
  if (isDigit(c)) {
    value = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  }
  return value < base ? value : -1;
}

// The "&" notation; rest is the text after the ampersand.
double radixValue(std::string_view rest) {
  std::size_t i = 0;
  int base = 8;
  if (rest.empty()) {
    return 0;
  }
  if (rest[0] == 'H' || rest[0] == 'h') {
    base = 16;
    i = 1;
  } else if (rest[0] == 'O' || rest[0] == 'o') {
    i = 1;
  }
  std::uint64_t value = 0;
  bool anyDigit = false;
  bool tooLarge = false;
  for (; i < rest.size(); ++i) {
    int digit = digitValue(rest[i], base);
    if (digit < 0) {
      break;
    }
    anyDigit = true;
    if (!tooLarge) {
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
      tooLarge = value > 0xFFFF'FFFFu;
    }
  }
  if (!anyDigit) {
    return 0;
  }
  if (tooLarge) {
    throw Failure(kOverflow);
  }
  char suffix = i < rest.size() ? rest[i] : '\0';
  auto asLong = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  auto asShort = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  if (suffix == '&') {
    return asLong;
  }
  if (suffix == '%' && value > 0xFFFFu) {
    throw Failure(kTypeMismatch);
  }
  return value <= 0xFFFFu ? asShort : asLong;
}

}  // namespace

double numericValue(std::string_view text) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  auto skip = [&] {
    while (i < size && isSkipped(text[i])) {
      ++i;
    }
  };
  // The character at the current position, upper case for the letters that matter.
  auto current = [&]() -> char {
    if (i >= size) {
      return '\0';
    }
    return upperCase(text[i]);
  };

  skip();
  if (current() == '&') {
    return radixValue(text.substr(i + 1));
  }

  bool negative = false;
  if (current() == '+' || current() == '-') {
    negative = current() == '-';
    ++i;
  }

  // The value is mantissa * 10^exponent. Every character moves the exponent by at most one,
  // so it cannot overflow; the written exponent is held below a bound far beyond any double.
  constexpr int kSignificantDigits = 18;
  std::uint64_t mantissa = 0;
  int significant = 0;
  std::int64_t exponent = 0;
  bool anyDigit = false;
  bool point = false;
  bool exponentWritten = false;
  for (;;) {
    skip();
    char c = current();
    if (isDigit(c)) {
      anyDigit = true;
      int digit = c - '0';
      if (significant == 0 && digit == 0) {
        // A leading zero: not significant, but after the point it moves the digits.
        if (point) {
          --exponent;
        }
      } else if (significant < kSignificantDigits) {
        mantissa = mantissa * 10 + static_cast<unsigned>(digit);
        ++significant;
        if (point) {
          --exponent;
        }
      } else if (!point) {
        ++exponent;  // a digit beyond the 18th still counts for the magnitude
      }
      ++i;
    } else if (c == '.' && !point) {
      point = true;
      ++i;
    } else {
      break;
    }
  }
  char c = current();
  if (c == 'E' || c == 'D') {
    exponentWritten = true;
    ++i;
    skip();
    bool exponentNegative = false;
    if (current() == '+' || current() == '-') {
      exponentNegative = current() == '-';
      ++i;
    }
    constexpr std::int64_t kExponentBound = 1'000'000'000;
    std::int64_t written = 0;
    for (;;) {
      skip();
      char d = current();
      if (!isDigit(d)) {
        break;
      }
      if (written < kExponentBound) {
        written = written * 10 + (d - '0');
      }
      ++i;
    }
    exponent += exponentNegative ? -written : written;
  }
  if (!anyDigit) {
    return 0;
  }

  double value = 0;
  if (mantissa != 0) {
    // 1 <= mantissa < 10^18: with an exponent above 330 the value exceeds every double, below
    // -400 it is under half the smallest one and reads as 0. In between the C library rounds
    // correctly to the nearest double (and gives infinity beyond the range).
    if (exponent > 330) {
      throw Failure(kOverflow);
    }
    if (exponent >= -400) {
      char buffer[48];
      std::snprintf(buffer, sizeof buffer, "%llue%lld", static_cast<unsigned long long>(mantissa),
                    static_cast<long long>(exponent));
      value = std::strtod(buffer, nullptr);
      if (value > 1.7976931348623157e308) {
        throw Failure(kOverflow);
      }
    }
    if (negative) {
      value = -value;
    }
  }

  // The type characters; the skipped characters before them are already passed.
  c = current();
  if (c == '%' || c == '&') {
    double lowest = c == '%' ? -32768.0 : -2147483648.0;
    double highest = c == '%' ? 32767.0 : 2147483647.0;
    if (point || exponentWritten || value < lowest || value > highest) {
      throw Failure(kTypeMismatch);
    }
  }
  return value;
}

}  // namespace vortelin::text
