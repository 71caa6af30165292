#include "extract/text_search.h"

namespace vortelin::extract {

bool containsText(std::string_view haystack, std::string_view needle) {
  // The library's search scans for the first character with memchr; for the short markers and
  // keys against log lines that is about twice as fast as a two-way search, and its worst case
  // stays bounded by the needle's few characters per position.
  return haystack.find(needle) != std::string_view::npos;
}

void upperCaseInto(std::string_view text, std::string& target) {
  target.assign(text);
  for (char& c : target) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

}  // namespace vortelin::extract
