// Plain substring tests and upper-case copies, as the session detector and the session filter
// make them on every mailer line.
#pragma once

#include <string>
#include <string_view>

namespace vortelin::extract {

// True when the needle occurs anywhere in the haystack; an empty needle occurs everywhere.
bool containsText(std::string_view haystack, std::string_view needle);

// Replaces the target's content with the text, letters a to z made A to Z and nothing else
// changed. The target keeps its capacity, so a reused target does not allocate.
void upperCaseInto(std::string_view text, std::string& target);

// True when the upper-case copy of the haystack contains the needle, the same answer as
// containsText on the copy that upperCaseInto makes, found without making it. Tests sixteen
// positions at a time where the processor has SSE2.
bool containsFolded(std::string_view haystack, std::string_view needle);

// The same test one position at a time: the form for processors without SSE2, and the
// reference the vector form is checked against.
bool containsFoldedByByte(std::string_view haystack, std::string_view needle);

}  // namespace vortelin::extract
