// The search keys: the four texts of which a session must hold one to be extracted, and the
// test of one line against them.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "extract/text_search.h"

namespace vortelin::extract {

struct SearchKeys {
  // "(full)", "(short)", "CALLED full", "CALLED short", in the order they are tested.
  std::array<std::string, 4> texts;
  // The same, made ready for the searches.
  std::array<FoldedNeedle, 4> needles;
  // A text every key contains (the node's short form, or empty should a key lack it): a line
  // without it holds no key, which one search tells.
  FoldedNeedle common;
};

// The keys for a node: nodeAddress is zone:net/node.point, nodeShort the same without the point.
SearchKeys searchKeysFor(std::string_view nodeAddress, std::string_view nodeShort);

// True when the upper-case form of a line as read holds one of the keys. Every test of a session
// against the node goes through here, line by line as the lines are stored.
bool lineMentionsNode(std::string_view rawLine, const SearchKeys& keys);

}  // namespace vortelin::extract
