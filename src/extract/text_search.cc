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
    c = static_cast<char>(text::kUpperCase[static_cast<unsigned char>(c)]);
  }
}

bool containsFoldedByByte(std::string_view haystack, std::string_view needle) {
  return text::containsFoldedText(haystack, needle, text::Kernel::kPlain);
}

bool containsFolded(std::string_view haystack, std::string_view needle) {
  return text::containsFoldedText(haystack, needle, text::activeKernel());
}

FoldedNeedle foldedNeedle(std::string_view text) { return FoldedNeedle{text::foldedPattern(text)}; }

bool containsFolded(std::string_view haystack, const FoldedNeedle& needle) {
  return text::containsFoldedPattern(haystack, needle.pattern);
}

}  // namespace vortelin::extract
