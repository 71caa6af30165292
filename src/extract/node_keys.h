// Whether a mailer line mentions the node: its address in parentheses, with or without the
// point part, closed by ")" or followed by "@" and a domain ("(1:234/5)", "(1:234/5.0@fidonet)");
// or "CALLED " and the address, where the character after it does not go on with an address
// (not a digit, and not a "." followed by a digit: "Called 1:234/56" and "Called 1:234/5.1" are
// other systems). Letters are compared without regard to case (a to z only).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "extract/text_search.h"
#include "text/spool.h"

namespace vortelin::extract {

// The node's two addresses, made ready for many lines.
struct NodeKeys {
  std::array<std::string, 2> addresses;  // the full address and the short one, upper case
  // A text both addresses contain (the short one, in the usual case): a line without it
  // mentions neither, which one vector search tells.
  FoldedNeedle common;
};

// The keys of a node from its full address (zone:net/node.point) and its short form.
NodeKeys nodeKeys(std::string_view fullAddress, std::string_view shortAddress);

// True when the raw mailer line mentions the node.
bool lineMentionsNode(std::string_view rawLine, const NodeKeys& keys);

// The same for a line known to hold keys.common, which a line reader watching for it can tell
// without a search of its own.
bool commonLineMentionsNode(std::string_view rawLine, const NodeKeys& keys);

// The same for a line too long to be held whole, kept in a spool.
bool spooledLineMentionsNode(const text::Spool& rawLine, const NodeKeys& keys);

}  // namespace vortelin::extract
