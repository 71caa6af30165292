// The two things every file the program writes needs: an owner that closes its descriptor, and a
// loop that writes all of a text.
#pragma once

#include <cstddef>
#include <string_view>

namespace vortelin::text {

// Owns an open file descriptor and closes it when it goes, however the scope is left.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  // Closes the descriptor, if any, without looking at the outcome.
  void reset();
  // Closes the descriptor and gives the errno of a failed close, 0 when it went well. Some file
  // systems report a failed write only here; an interrupted close (EINTR) counts as done, since
  // Linux has closed the descriptor by then.
  int close();

 private:
  int fd_ = -1;
};

// How a write of a whole text ended: the bytes the file took, and the errno that stopped it (0
// when every byte went; ENOSPC when a write took nothing without naming an error).
struct WriteOutcome {
  std::size_t written = 0;
  int error = 0;
};

// Writes every byte of a text to a descriptor: short writes go on with the rest, interrupted
// ones are repeated, and a descriptor that is not ready (non-blocking, full) is waited on for
// up to a second at a time.
//
// Once stopRequested (when given) says true, nothing more is waited for: what the descriptor
// takes at once still goes, a piece at a time, and the write ends with EINTR as soon as it would
// have to wait. A write blocked on a pipe or a FIFO whose reader does not read thus ends when a
// signal that asks the program to end interrupts it.
WriteOutcome writeAll(int fd, std::string_view bytes, bool (*stopRequested)() = nullptr);

}  // namespace vortelin::text
