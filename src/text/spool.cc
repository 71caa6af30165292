#include "text/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "text/failure.h"

namespace vortelin::text {
namespace {

// The block in which the file is read back.
constexpr std::size_t kReadBackBytes = 1 << 16;

// Opens an unlinked temporary file in the directory: O_TMPFILE where the file system has it,
// else a named file removed at once.
int openUnnamed(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) {
    return fd;
  }
  std::string pattern = directory + "/vortelin-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) {
    ::unlink(pattern.c_str());
  }
  return fd;
}

// Opens the spool's file when it has none yet.
void openFile(Spool& spool) {
  if (spool.file.isOpen()) {
    return;
  }
  const char* directory = std::getenv("TMPDIR");
  int fd = openUnnamed(directory != nullptr && *directory != '\0' ? directory : "/tmp");
  if (fd < 0 && directory != nullptr) {
    fd = openUnnamed("/tmp");
  }
  if (fd < 0) {
    throw Failure(failureNumberForErrno(errno));
  }
  spool.file = FileDescriptor(fd);
}

// Adds bytes at the end of the file.
void writeToFile(Spool& spool, std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  openFile(spool);
  const WriteOutcome outcome = writeAll(spool.file.get(), bytes);
  spool.fileBytes += outcome.written;
  if (outcome.error != 0) {
    throw Failure(failureNumberForErrno(outcome.error));
  }
}

}  // namespace

void appendToSpoolBeyondRoom(Spool& spool, std::string_view bytes) {
  std::vector<char>& memory = spool.memory;
  if (memory.size() + bytes.size() > spool.memoryLimit) {
    writeToFile(spool, std::string_view(memory.data(), memory.size()));
    memory.clear();
    if (bytes.size() > spool.memoryLimit) {
      writeToFile(spool, bytes);
      return;
    }
  }
  if (memory.size() + bytes.size() > memory.capacity()) {
    // Grown by hand, so that the memory never takes more than its limit.
    memory.reserve(
        std::min(std::max(memory.capacity() * 2, memory.size() + bytes.size()), spool.memoryLimit));
  }
  memory.insert(memory.end(), bytes.begin(), bytes.end());
}

void clearSpool(Spool& spool) {
  spool.memory.clear();
  if (spool.fileBytes > 0) {
    if (::ftruncate(spool.file.get(), 0) != 0 || ::lseek(spool.file.get(), 0, SEEK_SET) != 0) {
      // A file that cannot be emptied is given up; the next text makes a new one.
      spool.file.reset();
    }
    spool.fileBytes = 0;
  }
}

std::uint64_t spoolSize(const Spool& spool) { return spool.fileBytes + spool.memory.size(); }

void readSpool(const Spool& spool, const std::function<void(std::string_view piece)>& take) {
  if (spool.fileBytes > 0) {
    const auto block = std::make_unique<char[]>(kReadBackBytes);
    std::uint64_t offset = 0;
    while (offset < spool.fileBytes) {
      const auto wanted = static_cast<std::size_t>(
          std::min<std::uint64_t>(kReadBackBytes, spool.fileBytes - offset));
      const ssize_t got =
          ::pread(spool.file.get(), block.get(), wanted, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        throw Failure(got < 0 ? failureNumberForErrno(errno) : kDeviceIoError);
      }
      take(std::string_view(block.get(), static_cast<std::size_t>(got)));
      offset += static_cast<std::uint64_t>(got);
    }
  }
  if (!spool.memory.empty()) {
    take(std::string_view(spool.memory.data(), spool.memory.size()));
  }
}

}  // namespace vortelin::text
