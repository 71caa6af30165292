// Plain substring tests and upper-case copies, as the session detector and the session filter
// make them on every mailer line.
#pragma once

#include <array>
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

// A needle made ready for many containsFolded searches: its first and last byte tests, sixteen
// times over, as the vector search loads them.
struct FoldedNeedle {
  std::string text;
  alignas(16) std::array<unsigned char, 64> tests{};  // head mask, head value, tail mask, value
};

// Makes a needle ready for containsFolded.
FoldedNeedle foldedNeedle(std::string_view text);

// containsFolded for a needle made ready: the same answer, without the set-up of each search.
bool containsFolded(std::string_view haystack, const FoldedNeedle& needle);

// The same test one position at a time: the form for processors without SSE2, and the
// reference the vector form is checked against.
bool containsFoldedByByte(std::string_view haystack, std::string_view needle);

}  // namespace vortelin::extract
