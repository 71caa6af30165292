#include "extract/node_keys.h"

#include <algorithm>

#include "text/letters.h"
#include "text/node_address.h"

namespace vortelin::extract {
namespace {

// True when the line holds the upper-case text at the position, compared in upper case.
bool holdsAt(std::string_view line, std::size_t position, std::string_view text) {
  if (position > line.size() || line.size() - position < text.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text::upperCase(line[position + i]) != text[i]) {
      return false;
    }
  }
  return true;
}

// True when the occurrence of the address at the position is one of the keys.
bool isKeyAt(std::string_view line, std::size_t position, std::string_view address) {
  const std::size_t end = position + address.size();
  if (position >= 1 && line[position - 1] == '(') {
    return end < line.size() && (line[end] == ')' || line[end] == '@');
  }
  constexpr std::string_view kCalled = "CALLED ";
  return position >= kCalled.size() && holdsAt(line, position - kCalled.size(), kCalled) &&
         !text::addressGoesOnAt(line, end);
}

// True when a key of the node starts in the line before the position.
bool keyStartsBefore(std::string_view rawLine, const NodeKeys& keys, std::size_t end) {
  // Rare: only lines that hold the node's address, or part of a longer one, come this far.
  for (const std::string& address : keys.addresses) {
    if (address.empty() || address.size() > rawLine.size()) {
      continue;
    }
    if (std::none_of(address.begin(), address.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
      // An address without a letter is only itself in upper case (as the usual one of digits
      // and marks): the library's search finds the places it stands.
      for (std::size_t at = rawLine.find(address); at < end; at = rawLine.find(address, at + 1)) {
        if (isKeyAt(rawLine, at, address)) {
          return true;
        }
      }
      continue;
    }
    // A first byte that is no letter is only itself in upper case: the library's search finds
    // the places it stands.
    const char first = address.front();
    const bool letter = first >= 'A' && first <= 'Z';
    for (std::size_t at = 0; at < end && at + address.size() <= rawLine.size(); ++at) {
      if (!letter && (at = rawLine.find(first, at)) == std::string_view::npos) {
        break;
      }
      if (at < end && holdsAt(rawLine, at, address) && isKeyAt(rawLine, at, address)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

NodeKeys nodeKeys(std::string_view fullAddress, std::string_view shortAddress) {
  NodeKeys keys;
  upperCaseInto(fullAddress, keys.addresses[0]);
  upperCaseInto(shortAddress, keys.addresses[1]);
  const std::string& shorter = keys.addresses[1];
  keys.common = foldedNeedle(containsText(keys.addresses[0], shorter) ? shorter : std::string());
  return keys;
}

bool lineMentionsNode(std::string_view rawLine, const NodeKeys& keys) {
  return containsFolded(rawLine, keys.common) && commonLineMentionsNode(rawLine, keys);
}

bool commonLineMentionsNode(std::string_view rawLine, const NodeKeys& keys) {
  return keyStartsBefore(rawLine, keys, rawLine.size());
}

bool spooledLineMentionsNode(const text::Spool& rawLine, const NodeKeys& keys) {
  // The line is looked at in windows, each beginning a little before the end of the one before:
  // a key is judged in the window where it starts with the bytes after it that tell whether it
  // ends there, and the bytes before it that tell how it is introduced.
  constexpr std::size_t kBefore = 7;  // "CALLED " or "("
  constexpr std::size_t kAfter = 2;   // ")", "@", or a "." and a digit
  const std::size_t decided = std::max(keys.addresses[0].size(), keys.addresses[1].size()) + kAfter;
  std::string window;
  bool found = false;
  text::readSpool(rawLine, [&](std::string_view piece) {
    if (found) {
      return;
    }
    window.append(piece);
    if (window.size() > decided) {
      const std::size_t starts = window.size() - decided;
      found = keyStartsBefore(window, keys, starts);
      window.erase(0, starts - std::min(starts, kBefore));
    }
  });
  return found || keyStartsBefore(window, keys, window.size());
}

}  // namespace vortelin::extract
