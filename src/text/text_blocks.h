// Text that another thread makes (a decoder) and hands to a line reader in blocks, in order.
#pragma once

#include <string_view>

namespace vortelin::text {

class TextBlocks {
 public:
  // The next block, when one is ready within waitMillis (below 0: however long it takes): true
  // and its bytes, empty at the text's end. They stay valid until the next call, which gives the
  // block back. False when no block is ready yet.
  virtual bool next(std::string_view& block, int waitMillis) = 0;

 protected:
  ~TextBlocks() = default;
};

}  // namespace vortelin::text
