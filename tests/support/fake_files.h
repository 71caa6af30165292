// The run's files for tests, fuzz targets and benchmarks: the real file system, except for the
// paths kept in memory, with every write recorded by path and writes that fail on cue.
//
// A file in memory is an anonymous file (memfd) that each open reopens, so that its descriptors
// are real ones: the run reads, stats, writes and truncates them as it would a file on disk.
// The records are guarded: the extract's writer thread goes through the fake while the test
// reads them.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_files.h"
#include "text/file_io.h"

namespace vortelin::testing {

class FakeFiles final : public run::Files {
 public:
  FakeFiles() = default;
  FakeFiles(const FakeFiles&) = delete;
  FakeFiles& operator=(const FakeFiles&) = delete;
  ~FakeFiles() override {
    const std::lock_guard hold(guard_);
    for (const auto& [path, fd] : memory_) {
      ::close(fd);
    }
  }

  // Keeps a path in memory from now on, holding content.
  void keepInMemory(const std::string& path, std::string_view content = {}) {
    const std::lock_guard hold(guard_);
    auto [at, added] = memory_.try_emplace(path, -1);
    if (added) {
      at->second = ::memfd_create("fake-file", MFD_CLOEXEC);
    }
    ::ftruncate(at->second, 0);
    text::writeAll(at->second, content);
  }

  // What a file in memory holds now.
  std::string content(const std::string& path) const {
    std::string bytes;
    const int fd = memoryFile(path);
    if (fd < 0) {
      return bytes;
    }
    char block[1 << 14];
    for (off_t offset = 0;;) {
      const ssize_t got = ::pread(fd, block, sizeof block, offset);
      if (got <= 0) {
        return bytes;
      }
      bytes.append(block, static_cast<std::size_t>(got));
      offset += got;
    }
  }

  // The writes to a path after the first `writesBefore` fail with error, having written nothing.
  void failWritesAfter(const std::string& path, int writesBefore, int error = ENOSPC) {
    const std::lock_guard hold(guard_);
    failures_[path] = {writesBefore, error};
  }

  // The writes a path took so far, in order, each as its bytes; and how many were tried, failed
  // ones included.
  std::vector<std::string> writesTo(const std::string& path) const {
    const std::lock_guard hold(guard_);
    const auto at = written_.find(path);
    return at == written_.end() ? std::vector<std::string>{} : at->second;
  }
  int writesTried(const std::string& path) const {
    const std::lock_guard hold(guard_);
    const auto at = tried_.find(path);
    return at == tried_.end() ? 0 : at->second;
  }

  int open(const std::string& path, int flags) override {
    const int inMemory = memoryFile(path);
    const std::string opened = inMemory < 0 ? path : "/proc/self/fd/" + std::to_string(inMemory);
    const int fd = ::open(opened.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
      return -errno;
    }
    const std::lock_guard hold(guard_);
    paths_[fd] = path;
    return fd;
  }
  int status(int fd, struct stat& info) override { return ::fstat(fd, &info) == 0 ? 0 : -errno; }
  text::WriteOutcome write(int fd, std::string_view bytes) override {
    std::string path;  // empty: a descriptor the fake did not open
    {
      const std::lock_guard hold(guard_);
      if (const auto named = paths_.find(fd); named != paths_.end()) {
        path = named->second;
        const int tried = ++tried_[path];
        if (const auto failure = failures_.find(path);
            failure != failures_.end() && tried > failure->second.writesBefore) {
          return {0, failure->second.error};
        }
      }
    }
    const text::WriteOutcome outcome = text::writeAll(fd, bytes);
    if (!path.empty()) {
      const std::lock_guard hold(guard_);
      written_[path].emplace_back(bytes.substr(0, outcome.written));
    }
    return outcome;
  }
  int truncate(int fd, std::int64_t size) override {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : -errno;
  }
  bool isTerminal(int fd) override { return ::isatty(fd) != 0; }

 private:
  // The anonymous file of a path kept in memory, or -1.
  int memoryFile(const std::string& path) const {
    const std::lock_guard hold(guard_);
    const auto at = memory_.find(path);
    return at == memory_.end() ? -1 : at->second;
  }

  struct Failure {
    int writesBefore;
    int error;
  };
  mutable std::mutex guard_;                 // over the maps below
  std::map<std::string, int> memory_;        // path: its anonymous file
  std::map<int, std::string> paths_;         // descriptor: the path it was opened by
  std::map<std::string, Failure> failures_;  // path: when its writes fail
  std::map<std::string, int> tried_;         // path: the writes tried
  std::map<std::string, std::vector<std::string>> written_;  // path: the writes taken
};

}  // namespace vortelin::testing
