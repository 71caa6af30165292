#include "support/piped_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace vortelin::testing {

PipedLog::PipedLog(std::string pipePath) : path(std::move(pipePath)) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    throw std::runtime_error("mkfifo failed: " + path);
  }
  // Read and write, so that opening never waits for the other end; never inherited, so that a
  // tmux server started later does not keep the pipe open; never blocking, so that a write into
  // a pipe nobody reads any more can be given up.
  fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + path);
  }
}

PipedLog::~PipedLog() { stop(); }

void PipedLog::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size() && !stopping) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote > 0) {
      done += static_cast<std::size_t>(wrote);
    } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void PipedLog::feed(std::string head, std::string repeated) {
  feeder = std::thread([this, head = std::move(head), repeated = std::move(repeated)] {
    write(head);
    while (!stopping) {
      write(repeated);
    }
  });
}

void PipedLog::stop() {
  stopping = true;
  if (feeder.joinable()) {
    feeder.join();
  }
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace vortelin::testing
