// A pool of texts that repeat: each distinct text is kept once and named by a small number, so
// that records held in large numbers can carry texts in four bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vortelin::text {

class TextPool {
 public:
  // The number of the empty text, which every pool holds.
  static constexpr std::uint32_t kEmpty = 0;

  TextPool();
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;
  TextPool(TextPool&&) = default;
  TextPool& operator=(TextPool&&) = default;

  // The number of the text, added to the pool when it is new.
  std::uint32_t intern(std::string_view text);

  // The text of a number that intern gave.
  std::string_view text(std::uint32_t number) const { return texts_[number]; }

  // How many distinct texts the pool holds, the empty one included.
  std::size_t size() const { return texts_.size(); }

 private:
  std::deque<std::string> texts_;  // a deque never moves its elements, so the keys stay valid
  std::unordered_map<std::string_view, std::uint32_t> numbers_;
};

}  // namespace vortelin::text
