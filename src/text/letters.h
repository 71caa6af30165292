// The two edits the program makes on the texts it compares: the upper-case copy (letters a to z
// only) and the removal of blanks from both ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vortelin::text {

// The text with the letters a to z turned into A to Z; every other byte stays.
std::string upperCase(std::string_view text);

// Where a text's part without blanks (character 32 only) at either end begins, and how long it
// is; an all-blank text gives an empty part.
struct TrimmedPart {
  std::size_t first = 0;
  std::size_t length = 0;
};
TrimmedPart trimmedPart(std::string_view text);

// Removes blanks (character 32 only) from both ends of the text.
void trimBlanks(std::string& text);

}  // namespace vortelin::text
