#include "text/letters.h"

namespace vortelin::text {

std::string upperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return upper;
}

TrimmedPart trimmedPart(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) {
    return {};
  }
  return {first, text.find_last_not_of(' ') - first + 1};
}

void trimBlanks(std::string& text) {
  const TrimmedPart part = trimmedPart(text);
  text = text.substr(part.first, part.length);
}

}  // namespace vortelin::text
