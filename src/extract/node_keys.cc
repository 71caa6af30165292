#include "extract/node_keys.h"

namespace vortelin::extract {
namespace {

// The byte's upper-case form: a to z become A to Z, every other byte stays.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when the line holds the upper-case text at the position, compared in upper case.
bool holdsAt(std::string_view line, std::size_t position, std::string_view text) {
  if (position > line.size() || line.size() - position < text.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (upper(line[position + i]) != text[i]) {
      return false;
    }
  }
  return true;
}

// True when an address that ends before the position is not continued there: what follows is
// neither a digit nor a "." and a digit.
bool addressEndsAt(std::string_view line, std::size_t position) {
  if (position >= line.size()) {
    return true;
  }
  const char next = line[position];
  if (isDigit(next)) {
    return false;
  }
  return !(next == '.' && position + 1 < line.size() && isDigit(line[position + 1]));
}

// True when the occurrence of the address at the position is one of the keys.
bool isKeyAt(std::string_view line, std::size_t position, std::string_view address) {
  const std::size_t end = position + address.size();
  if (position >= 1 && line[position - 1] == '(') {
    return end < line.size() && (line[end] == ')' || line[end] == '@');
  }
  constexpr std::string_view kCalled = "CALLED ";
  return position >= kCalled.size() && holdsAt(line, position - kCalled.size(), kCalled) &&
         addressEndsAt(line, end);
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
  // Rare: only lines that hold the node's address, or part of a longer one, come this far.
  for (const std::string& address : keys.addresses) {
    if (address.empty() || address.size() > rawLine.size()) {
      continue;
    }
    for (std::size_t at = 0; at + address.size() <= rawLine.size(); ++at) {
      if (holdsAt(rawLine, at, address) && isKeyAt(rawLine, at, address)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace vortelin::extract
