// A store of bytes that keeps a bounded amount in memory and moves the rest to an unlinked
// temporary file, so that holding a text of any length costs disk, not memory.
//
// A temporary directory that is missing, full or not writable does not end the run at once: the
// text is then kept in memory, up to fallbackLimit, and only a text beyond that fails, with a
// reason that names the directory and TMPDIR. The next text tries the file again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/file_io.h"

namespace vortelin::text {

// The most a spool keeps in memory unless told otherwise.
inline constexpr std::size_t kSpoolMemoryBytes = 8 << 20;

// The most it keeps in memory when its file cannot be made or written.
inline constexpr std::size_t kSpoolFallbackBytes = std::size_t{256} << 20;

struct Spool {
  // The bytes kept in memory at most; what would go beyond moves to the file.
  std::size_t memoryLimit = kSpoolMemoryBytes;
  // The bytes kept in memory at most while the file is out of use.
  std::size_t fallbackLimit = kSpoolFallbackBytes;
  // The directory of the file; empty: $TMPDIR, else (also when $TMPDIR has no room for one) /tmp.
  std::string directory;
  // The latest bytes; the file holds the ones before them. A vector, whose reserve takes exactly
  // what it is asked for.
  std::vector<char> memory;
  // The temporary file, opened when first needed and never named in a directory, so that it
  // goes away with the program however it ends.
  FileDescriptor file;
  std::uint64_t fileBytes = 0;
  // The file could not be made or written for the current text: the rest of it stays in
  // memory, in blocks that follow what the file took (memory is then empty and keeps no room,
  // so that nothing goes there). fileError is that errno, fileDirectory the directory it
  // concerns. Blocks and not one growing vector: what is held never has to be copied.
  bool inMemoryOnly = false;
  int fileError = 0;
  std::string fileDirectory;
  std::deque<std::string> blocks;
  std::size_t blockBytes = 0;
};

// The part of appendToSpool for bytes the memory has no room for: it grows, or what it holds
// moves to the file first.
void appendToSpoolBeyondRoom(Spool& spool, std::string_view bytes);

// Adds bytes at the end. A text that outgrows the fallback limit while the file is out of use
// throws Failure with the file's error, its directory as the path and a reason of its own.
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

// The part of clearSpool for a spool whose file or blocks hold bytes.
void clearSpoolBeyondMemory(Spool& spool);

// Empties the spool; the memory and the file stay for the next text, which tries the file again.
// The blocks held while the file was out of use are given back.
inline void clearSpool(Spool& spool) {
  spool.memory.clear();
  if (spool.fileBytes > 0 || spool.inMemoryOnly || !spool.blocks.empty()) {
    clearSpoolBeyondMemory(spool);
  }
}

// The number of bytes held.
std::uint64_t spoolSize(const Spool& spool);

// Hands every byte held, in order, to the function in pieces: the file's in blocks, then the
// ones in memory. A failed read of the file throws Failure.
void readSpool(const Spool& spool, const std::function<void(std::string_view piece)>& take);

// readSpool, giving back each piece held in memory once it has been handed on, and then
// emptying the spool: the bytes can move to another spool without being held twice.
void drainSpool(Spool& spool, const std::function<void(std::string_view piece)>& take);

}  // namespace vortelin::text
