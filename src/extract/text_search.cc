#include "extract/text_search.h"

#include <string.h>

namespace vortelin::extract {

bool containsText(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) {
    return true;
  }
  if (haystack.size() < needle.size()) {
    return false;  // also keeps a null data pointer away from memmem
  }
  // glibc's memmem uses a two-way search, which stays linear on long lines.
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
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
