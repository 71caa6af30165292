// How numbers become text and texts become numbers.
//
// A number's text always begins with a sign position (a blank for a number that is not
// negative); reals show at most seven significant digits and no zero before the point. Whole
// numbers may be of any integer width. Reals are IEEE single precision; where a value is
// computed in the extended format before it is cut to a whole number, the functions take a
// long double.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace vortelin::text {

// The text of a whole number with its sign position: 42 gives " 42", -7 gives "-7".
std::string wholeNumberText(std::intmax_t value);
std::string wholeNumberText(std::uintmax_t value);

template <std::integral T>
std::string numericText(T value) {
  if constexpr (std::is_signed_v<T>) {
    return wholeNumberText(static_cast<std::intmax_t>(value));
  } else {
    return wholeNumberText(static_cast<std::uintmax_t>(value));
  }
}

// The text of a real, seven significant digits: 27.5 gives " 27.5", 1E7 gives " 1E+07".
std::string numericText(float value);

// numericText without its first character.
template <std::integral T>
std::string bareNumber(T value) {
  return numericText(value).substr(1);
}
std::string bareNumber(float value);

// numericText followed by one blank: the form in which the screen shows a counter.
template <std::integral T>
std::string printedNumber(T value) {
  return numericText(value) + ' ';
}

// The last two characters of "000" followed by the bareNumber: 5 gives "05", 123 gives "23".
std::string twoDigitField(float value);

// "$", whole dollars, ".", two digits of cents: 2750 gives "$27.50".
std::string dollarText(std::int64_t cents);

// The nearest whole number, ties to even; failure 6 when it does not fit the range given.
std::int64_t roundToWhole(long double value, std::int64_t lowest, std::int64_t highest);

template <std::integral T>
T roundToWhole(long double value) {
  return static_cast<T>(
      roundToWhole(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

// a / b truncated toward zero; failure 11 when b is 0.
std::int64_t divTrunc(std::int64_t a, std::int64_t b);

// The remainder of divTrunc, with the sign of a; failure 11 when b is 0.
std::int64_t modTrunc(std::int64_t a, std::int64_t b);

// The number a text begins with, 0 when there is none; failures 6 and 13.
double numericValue(std::string_view text);

}  // namespace vortelin::text
