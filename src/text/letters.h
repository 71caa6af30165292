// The small edits and tests the program makes on the texts it reads: digits, the case of the
// letters a to z, blanks at either end, and runs of digits as numbers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vortelin::text {

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The byte's upper-case form: a to z become A to Z, every other byte stays.
constexpr char upperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The byte's lower-case form: A to Z become a to z, every other byte stays.
constexpr char lowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with the letters a to z turned into A to Z; every other byte stays.
std::string upperCase(std::string_view text);

// The text with the letters A to Z turned into a to z; every other byte stays.
std::string lowerCase(std::string_view text);

// Where a text's part without blanks (character 32 only) at either end begins, and how long it
// is; an all-blank text gives an empty part.
struct TrimmedPart {
  std::size_t first = 0;
  std::size_t length = 0;
};
TrimmedPart trimmedPart(std::string_view text);

// Removes blanks (character 32 only) from both ends of the text.
void trimBlanks(std::string& text);

// The text without the characters of blanks at either end; empty when it holds nothing else.
std::string_view trimmed(std::string_view text, std::string_view blanks = " ");

// The number a run of digits (already checked to be digits) makes: "0042" gives 42.
int digitsValue(std::string_view digits);

}  // namespace vortelin::text
