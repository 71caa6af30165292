/*
 * Changes case through the header's single-byte forms, trims by searching from both ends, and
 * builds numbers digit by digit.
 */
#include "text/letters.h"

namespace vortelin::text {

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    c = upperCase(c);
  }
  return upper;
}

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    c = lowerCase(c);
  }
  return lower;
}

TrimmedPart trimmedPart(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  // For "  ab " first is 2 and the last kept byte is 3, so the length is 2.
  return {first, text.find_last_not_of(' ') - first + 1};
}

void trimBlanks(std::string& text) {
  const TrimmedPart part = trimmedPart(text);
  text = text.substr(part.first, part.length);
}

// The result points into text, whose bytes must outlive it.
std::string_view trimmed(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// An empty run gives 0; the number must fit an int, as nine digits do.
int digitsValue(std::string_view digits) {
  int value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace vortelin::text
