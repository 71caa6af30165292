/*
 * Numbers each distinct text by its position in the deque; the map's keys view the stored strings,
 * so lookups outlive the caller's text.
 */
#include "text/text_pool.h"

namespace vortelin::text {

TextPool::TextPool() {
  texts_.emplace_back();
  numbers_.emplace(texts_.back(), kEmpty);
}

std::uint32_t TextPool::intern(std::string_view text) {
  if (const auto found = numbers_.find(text); found != numbers_.end()) {
    return found->second;
  }
  const auto number = static_cast<std::uint32_t>(texts_.size());
  texts_.emplace_back(text);
  numbers_.emplace(texts_.back(), number);
  return number;
}

}  // namespace vortelin::text
