// A store of bytes that keeps a bounded amount in memory and moves the rest to an unlinked
// temporary file, so that holding a text of any length costs disk, not memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/file_io.h"

namespace vortelin::text {

// The most a spool keeps in memory unless told otherwise.
inline constexpr std::size_t kSpoolMemoryBytes = 8 << 20;

struct Spool {
  // The bytes kept in memory at most; what would go beyond moves to the file.
  std::size_t memoryLimit = kSpoolMemoryBytes;
  // The latest bytes; the file holds the ones before them. A vector, whose reserve takes exactly
  // what it is asked for.
  std::vector<char> memory;
  // The temporary file, opened when first needed (in $TMPDIR, else /tmp) and never named in a
  // directory, so that it goes away with the program however it ends.
  FileDescriptor file;
  std::uint64_t fileBytes = 0;
};

// The part of appendToSpool for bytes the memory has no room for: it grows, or what it holds
// moves to the file first.
void appendToSpoolBeyondRoom(Spool& spool, std::string_view bytes);

// Adds bytes at the end. A temporary file that cannot be made or written throws Failure with
// the number of its error.
inline void appendToSpool(Spool& spool, std::string_view bytes) {
  std::vector<char>& memory = spool.memory;
  const std::size_t size = memory.size() + bytes.size();
  if (size <= memory.capacity() && size <= spool.memoryLimit) {
    // The usual case, once the memory has grown to what the sessions need.
    memory.insert(memory.end(), bytes.begin(), bytes.end());
    return;
  }
  appendToSpoolBeyondRoom(spool, bytes);
}

// Empties the spool; the memory and the file stay for the next text.
void clearSpool(Spool& spool);

// The number of bytes held.
std::uint64_t spoolSize(const Spool& spool);

// Hands every byte held, in order, to the function in pieces: the file's in blocks, then the
// ones in memory. A failed read of the file throws Failure.
void readSpool(const Spool& spool, const std::function<void(std::string_view piece)>& take);

}  // namespace vortelin::text
