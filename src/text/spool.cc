#include "text/spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "text/failure.h"
#include "text/record_spool.h"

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

// The size of a block held while the file is out of use.
constexpr std::size_t kHeldBlockBytes = 1 << 20;

// Gives the file up for the current text: what follows stays in memory.
void keepInMemory(Spool& spool, int error, std::string directory) {
  spool.inMemoryOnly = true;
  spool.fileError = error;
  spool.fileDirectory = std::move(directory);
}

// Opens the spool's file when it has none yet; false when none can be made.
bool openFile(Spool& spool) {
  if (spool.file.isOpen()) {
    return true;
  }
  const char* environment = std::getenv("TMPDIR");
  const bool named = !spool.directory.empty();
  const bool fromEnvironment = !named && environment != nullptr && *environment != '\0';
  const std::string directory = named ? spool.directory : fromEnvironment ? environment : "/tmp";
  int fd = openUnnamed(directory);
  const int error = errno;
  if (fd < 0 && fromEnvironment) {
    fd = openUnnamed("/tmp");
  }
  if (fd < 0) {
    keepInMemory(spool, error, directory);
    return false;
  }
  spool.file = FileDescriptor(fd);
  spool.fileDirectory = directory;
  return true;
}

// Adds bytes at the end of the file. Returns how many it took: fewer than given when the file
// cannot be made or written, which puts the spool in memory for the rest of the text.
std::size_t writeToFile(Spool& spool, std::string_view bytes) {
  if (bytes.empty() || !openFile(spool)) {
    return 0;
  }
  const WriteOutcome outcome = writeAll(spool.file.get(), bytes);
  spool.fileBytes += outcome.written;
  if (outcome.error != 0) {
    keepInMemory(spool, outcome.error, spool.fileDirectory);
  }
  return outcome.written;
}

// The failure of a text too long for memory while the file is out of use.
Failure noRoomFailure(const Spool& spool) {
  return Failure(failureNumberForErrno(spool.fileError), spool.fileError, spool.fileDirectory,
                 "a session or a line longer than " + std::to_string(spool.fallbackLimit >> 20) +
                     " MiB needs room in the temporary directory (TMPDIR names another)");
}

// Adds bytes at the end of the blocks.
void holdInBlocks(Spool& spool, std::string_view bytes) {
  while (!bytes.empty()) {
    if (spool.blocks.empty() || spool.blocks.back().size() == kHeldBlockBytes) {
      spool.blocks.emplace_back().reserve(kHeldBlockBytes);
    }
    std::string& block = spool.blocks.back();
    const std::size_t taken = std::min(kHeldBlockBytes - block.size(), bytes.size());
    block.append(bytes.substr(0, taken));
    spool.blockBytes += taken;
    bytes.remove_prefix(taken);
  }
}

// Hands on the bytes of the file, in blocks.
void readFilePart(const Spool& spool, const std::function<void(std::string_view piece)>& take) {
  if (spool.fileBytes == 0) {
    return;
  }
  const auto block = std::make_unique<char[]>(kReadBackBytes);
  std::uint64_t offset = 0;
  while (offset < spool.fileBytes) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadBackBytes, spool.fileBytes - offset));
    const ssize_t got = ::pread(spool.file.get(), block.get(), wanted, static_cast<off_t>(offset));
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

}  // namespace

void appendToSpoolBeyondRoom(Spool& spool, std::string_view bytes) {
  std::vector<char>& memory = spool.memory;
  if (!spool.inMemoryOnly && memory.size() + bytes.size() > spool.memoryLimit) {
    const std::size_t moved = writeToFile(spool, std::string_view(memory.data(), memory.size()));
    memory.erase(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(moved));
    if (!spool.inMemoryOnly && bytes.size() > spool.memoryLimit) {
      bytes.remove_prefix(writeToFile(spool, bytes));
      if (!spool.inMemoryOnly) {
        return;
      }
    }
  }
  if (spool.inMemoryOnly) {
    if (memory.size() + spool.blockBytes + bytes.size() > spool.fallbackLimit) {
      throw noRoomFailure(spool);
    }
    if (memory.capacity() > 0) {
      // What the file did not take goes first, and the memory keeps no room from now on.
      std::vector<char> unwritten;
      unwritten.swap(memory);
      holdInBlocks(spool, std::string_view(unwritten.data(), unwritten.size()));
    }
    holdInBlocks(spool, bytes);
    return;
  }
  if (memory.size() + bytes.size() > memory.capacity()) {
    // Grown by hand, so that the memory never takes more than its limit.
    memory.reserve(
        std::min(std::max(memory.capacity() * 2, memory.size() + bytes.size()), spool.memoryLimit));
  }
  memory.insert(memory.end(), bytes.begin(), bytes.end());
}

void clearSpoolBeyondMemory(Spool& spool) {
  spool.blocks.clear();
  spool.blockBytes = 0;
  spool.inMemoryOnly = false;
  if (spool.fileBytes > 0) {
    if (::ftruncate(spool.file.get(), 0) != 0 || ::lseek(spool.file.get(), 0, SEEK_SET) != 0) {
      // A file that cannot be emptied is given up; the next text makes a new one.
      spool.file.reset();
    }
    spool.fileBytes = 0;
  }
}

std::uint64_t spoolSize(const Spool& spool) {
  return spool.fileBytes + spool.memory.size() + spool.blockBytes;
}

void readSpool(const Spool& spool, const std::function<void(std::string_view piece)>& take) {
  readFilePart(spool, take);
  if (!spool.memory.empty()) {
    take(std::string_view(spool.memory.data(), spool.memory.size()));
  }
  for (const std::string& block : spool.blocks) {
    take(block);
  }
}

void drainSpool(Spool& spool, const std::function<void(std::string_view piece)>& take) {
  readFilePart(spool, take);
  if (!spool.memory.empty()) {
    take(std::string_view(spool.memory.data(), spool.memory.size()));
  }
  while (!spool.blocks.empty()) {
    take(spool.blocks.front());
    spool.blockBytes -= spool.blocks.front().size();
    spool.blocks.pop_front();
  }
  clearSpool(spool);
}

namespace {

// Hands the parts of the bytes [offset, offset + size) held in a spool, in order, to the file's
// part (as an offset in the file) and to the memory's (as the bytes held).
template <typename FilePart, typename MemoryPart>
void forSpoolRange(const Spool& spool, std::uint64_t offset, std::size_t size,
                   const FilePart& filePart, const MemoryPart& memoryPart) {
  if (offset < spool.fileBytes && size > 0) {
    const auto taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, spool.fileBytes - offset));
    filePart(offset, taken);
    offset += taken;
    size -= taken;
  }
  std::uint64_t start = spool.fileBytes;
  const auto inPart = [&](const char* bytes, std::size_t length) {
    if (size > 0 && offset < start + length) {
      const auto from = static_cast<std::size_t>(offset - start);
      const std::size_t taken = std::min(size, length - from);
      memoryPart(const_cast<char*>(bytes) + from, taken);
      offset += taken;
      size -= taken;
    }
    start += length;
  };
  inPart(spool.memory.data(), spool.memory.size());
  for (const std::string& block : spool.blocks) {
    inPart(block.data(), block.size());
  }
  if (size > 0) {
    throw Failure(kDeviceIoError);
  }
}

// Reads or writes length bytes of the file at offset at, the whole of them.
void fileBytesAt(int fd, std::uint64_t at, char* bytes, std::size_t length, bool writing) {
  while (length > 0) {
    const ssize_t done = writing ? ::pwrite(fd, bytes, length, static_cast<off_t>(at))
                                 : ::pread(fd, bytes, length, static_cast<off_t>(at));
    if (done < 0 && errno == EINTR) {
      continue;
    }
    if (done <= 0) {
      throw Failure(done < 0 ? failureNumberForErrno(errno) : kDeviceIoError);
    }
    bytes += done;
    at += static_cast<std::uint64_t>(done);
    length -= static_cast<std::size_t>(done);
  }
}

}  // namespace

void readSpoolAt(const Spool& spool, std::uint64_t offset, char* out, std::size_t size) {
  forSpoolRange(
      spool, offset, size,
      [&spool, &out](std::uint64_t at, std::size_t length) {
        fileBytesAt(spool.file.get(), at, out, length, false);
        out += length;
      },
      [&out](const char* bytes, std::size_t length) {
        std::memcpy(out, bytes, length);
        out += length;
      });
}

void writeSpoolAt(Spool& spool, std::uint64_t offset, const char* bytes, std::size_t size) {
  forSpoolRange(
      spool, offset, size,
      [&spool, &bytes](std::uint64_t at, std::size_t length) {
        fileBytesAt(spool.file.get(), at, const_cast<char*>(bytes), length, true);
        bytes += length;
      },
      [&bytes](char* held, std::size_t length) {
        std::memcpy(held, bytes, length);
        bytes += length;
      });
}

}  // namespace vortelin::text
