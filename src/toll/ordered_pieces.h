// Work split into numbered pieces and done on several threads, the results used in order on the
// calling thread: a long report is formatted by several threads while the calling thread writes
// what is ready, in the order of the report.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace vortelin::toll {

// Bytes put together in place: room is asked for, filled through a pointer and marked done, so
// that a row of a report costs no string of its own. What it holds stays for the next piece.
class PieceBytes {
 public:
  // Where at least size bytes can be put; done tells where they end.
  char* room(std::size_t size) {
    if (used_ + size > bytes_.size()) {
      bytes_.resize(std::max(bytes_.size() * 2, used_ + size));
    }
    return bytes_.data() + used_;
  }
  void done(const char* end) { used_ = static_cast<std::size_t>(end - bytes_.data()); }
  void append(std::string_view text);
  std::string_view view() const { return {bytes_.data(), used_}; }
  std::size_t size() const { return used_; }
  void clear() { used_ = 0; }

 private:
  std::vector<char> bytes_;
  std::size_t used_ = 0;
};

// Makes pieces 0 to count - 1 with make, on up to threads threads besides the calling one, and
// hands each to take on the calling thread, in order, as soon as it and the ones before it are
// made. At most two pieces per thread wait to be taken, so that the memory stays bounded
// however many pieces there are. With threads 0 or 1, or one piece, every piece is made on the
// calling thread. An exception that make or take throws stops the work: no piece is made or
// taken after it, the threads are ended, and it is thrown again here.
void makeInOrder(std::size_t count, std::size_t threads,
                 const std::function<void(std::size_t piece, PieceBytes& out)>& make,
                 const std::function<void(std::string_view bytes)>& take);

// Calls work for 0 to count - 1 on up to threads threads, each number once, and returns when
// every call has returned; an exception that one throws is thrown again here, after the calls
// begun have returned and none more is begun.
void forEachOnThreads(std::size_t count, std::size_t threads,
                      const std::function<void(std::size_t)>& work);

}  // namespace vortelin::toll
