// What a run remembers of its logs for the next run with the same state file (--state FILE), so
// that a daily cron line with -a adds each session once: for each log its identity and the
// offset where the next run starts it.
//
// A log is known again by its device and inode (so a log renamed by rotation still is) when its
// size has not shrunk and its first bytes are those remembered; any other log (a new file, one
// truncated or rewritten) is read from its start.
//
// The state file is text, one record a line:
//   vortelin-state 1
//   node 1:234/5.0
//   log DEVICE INODE SIZE HEADHASH OFFSET PATH
// HEADHASH is 16 hexadecimal digits, OFFSET the start for the next run in bytes of the log's text
// (decoded, for a compressed log), PATH the log as it was named, with "%", carriage return and
// line feed written as %25, %0D and %0A; the path only helps a reader of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortelin::run {

// The bytes at a log's start whose hash tells it apart from another file of its device and inode.
inline constexpr std::size_t kHeadBytes = 4096;

struct LogIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;      // the file's size, in bytes as stored
  std::uint64_t headHash = 0;  // headHash of its first min(size, kHeadBytes) bytes
  bool operator==(const LogIdentity&) const = default;
};

struct LogMark {
  LogIdentity identity;
  std::uint64_t offset = 0;  // where the next run starts the log's text
  std::string path;
};

struct RunMemory {
  std::string node;  // the node address the offsets were found for
  std::vector<LogMark> logs;
};

// The 64-bit FNV-1a hash of at most the first kHeadBytes bytes.
std::uint64_t headHash(std::string_view head);

// The state file's text.
std::string stateText(const RunMemory& memory);

// The state file read back, or the reason it is refused: not this program's state file, or a
// record that cannot be read.
struct StateRead {
  std::optional<RunMemory> memory;
  std::string reason;
};
StateRead readStateText(std::string_view text);

// Where a log starts: the offset remembered for it when it is a known log (same device and
// inode, not smaller, the same first bytes; head holds at least its first kHeadBytes bytes, or
// all of a smaller file), else 0.
std::uint64_t resumeOffset(const RunMemory& memory, const LogIdentity& now, std::string_view head);

}  // namespace vortelin::run
