/*
 * Turns a node's two addresses into four ready-made keys, then tests a line with one search for
 * their shared text before trying the keys in turn.
 */
#include "extract/search_keys.h"

namespace vortelin::extract {

SearchKeys searchKeysFor(std::string_view nodeAddress, std::string_view nodeShort) {
  SearchKeys keys;
  const std::string full(nodeAddress);
  const std::string shortForm(nodeShort);
  keys.texts = {"(" + full + ")", "(" + shortForm + ")", "CALLED " + full, "CALLED " + shortForm};
  std::string_view common = shortForm;
  for (std::size_t i = 0; i < keys.texts.size(); ++i) {
    keys.needles[i] = foldedNeedle(keys.texts[i]);
    // With 1:2/3.4 and 1:2/3 every key holds 1:2/3; a single key lacking it empties the shared
    // text.
    if (!containsText(keys.texts[i], common)) {
      common = {};
    }
  }
  keys.common = foldedNeedle(common);
  return keys;
}

bool lineMentionsNode(std::string_view rawLine, const SearchKeys& keys) {
  if (!containsFolded(rawLine, keys.common)) {
    return false;
  }
  for (const FoldedNeedle& key : keys.needles) {
    if (containsFolded(rawLine, key)) {
      return true;
    }
  }
  return false;
}

}  // namespace vortelin::extract
