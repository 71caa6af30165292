// Plain substring tests and upper-case copies, as the session detector and the session filter
// make them on every mailer line.
#pragma once

#include <string>
#include <string_view>

#include "text/scan_kernels.h"

namespace vortelin::extract {

// True when the needle occurs anywhere in the haystack; an empty needle occurs everywhere.
bool containsText(std::string_view haystack, std::string_view needle);

// Replaces the target's content with the text, letters a to z made A to Z and nothing else
// changed. The target keeps its capacity, so a reused target does not allocate.
void upperCaseInto(std::string_view text, std::string& target);

// True when the upper-case copy of the haystack contains the needle, the same answer as
// containsText on the copy that upperCaseInto makes, found without making it. Tests sixteen or
// thirty-two positions at a time with the kernel in use (see text/scan_kernels.h).
bool containsFolded(std::string_view haystack, std::string_view needle);

// A needle made ready for many containsFolded searches.
struct FoldedNeedle {
  text::FoldedPattern pattern;
};

// Makes a needle ready for containsFolded.
FoldedNeedle foldedNeedle(std::string_view text);

// containsFolded for a needle made ready: the same answer, without the set-up of each search.
bool containsFolded(std::string_view haystack, const FoldedNeedle& needle);

// The same test one position at a time, whatever kernel is in use: the reference the vector
// forms are checked against.
bool containsFoldedByByte(std::string_view haystack, std::string_view needle);

}  // namespace vortelin::extract
