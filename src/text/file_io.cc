/*
 * Hands a descriptor from one owner to the next so that one object closes it, and pushes a text
 * through repeated writes until all of it is out or an error stops it. The writing loop takes a
 * plain descriptor and leaves it open.
 */
#include "text/file_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace vortelin::text {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and lose it.
  if (this != &other) {
    reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void FileDescriptor::reset() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

int FileDescriptor::close() {
  if (fd_ < 0) {
    return 0;
  }
  const int result = ::close(fd_);
  fd_ = -1;
  return result != 0 && errno != EINTR ? errno : 0;
}

namespace {

// True when the descriptor takes a write of up to PIPE_BUF bytes without waiting.
bool writableNow(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLOUT) != 0;
}

}  // namespace

WriteOutcome writeAll(int fd, std::string_view bytes, bool (*stopRequested)()) {
  WriteOutcome outcome;
  while (outcome.written < bytes.size()) {
    std::string_view rest = bytes.substr(outcome.written);
    if (stopRequested != nullptr && stopRequested()) {
      // A pipe that polls writable takes PIPE_BUF bytes without blocking; a file always does.
      if (!writableNow(fd)) {
        outcome.error = EINTR;
        break;
      }
      rest = rest.substr(0, PIPE_BUF);
    }
    const ssize_t wrote = ::write(fd, rest.data(), rest.size());
    if (wrote > 0) {
      outcome.written += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote == 0) {
      outcome.error = ENOSPC;
      break;
    }
    // Going round again asks stopRequested anew, which is how a signal ends a blocked write.
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd wait{fd, POLLOUT, 0};
      // A second without room falls through and ends the write, with the count written so far
      // kept.
      if (::poll(&wait, 1, 1000) > 0) {
        continue;
      }
    }
    outcome.error = errno;
    break;
  }
  return outcome;
}

}  // namespace vortelin::text
