// Logs kept compressed, as log rotation leaves them: gzip, bzip2, xz and zstd, told apart by the
// magic bytes at their start (never by their names), decoded through the library each format's
// own tool uses (zlib, libbz2, liblzma, libzstd).
//
// The decoding runs on a thread of its own, which decodes straight into a few large blocks that
// it hands to the line reader in turn: the reader's scan of one block overlaps the decoding of
// the next, and a log that cannot be decoded any further ends like one whose writer went away,
// after every byte decoded before the fault.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "text/text_blocks.h"

namespace vortelin::text {

enum class Compression { kNone, kGzip, kBzip2, kXz, kZstd };

// The most leading bytes that compressionOf looks at.
inline constexpr std::size_t kMagicLength = 6;

// The compression of a file that starts with these bytes (its first kMagicLength bytes, or all
// of a shorter file); kNone for text.
Compression compressionOf(std::string_view head);

// True when the bytes are the start of one of the formats' first bytes, so that a text of which
// only these came so far may still turn out compressed; false: compressionOf tells for good.
bool mayBeginCompressed(std::string_view head);

// "gzip", "bzip2", "xz", "zstd"; "text" for kNone.
std::string_view compressionName(Compression kind);

// How a decoding ended.
enum class DecodeEnd {
  kComplete,    // every stream of the input ended where its format says
  kStopped,     // the sink asked to stop
  kCorrupt,     // the input holds something its format does not allow
  kTruncated,   // the input ended inside a stream
  kReadFailed,  // reading the input failed (errorNumber)
  kNoMemory,    // the library could not get the memory it needs
};

struct DecodeOutcome {
  DecodeEnd end = DecodeEnd::kComplete;
  // What was wrong, in a few words for a reason line; empty when the decoding completed or
  // was stopped.
  std::string reason;
  int errorNumber = 0;  // errno of a failed read
};

// Fills the buffer with the next compressed bytes: the count, 0 at the input's end, -errno when
// the read failed.
using ByteSource = std::function<long(char* buffer, std::size_t size)>;
// Takes decoded bytes; false stops the decoding.
using ByteSink = std::function<bool(std::string_view bytes)>;

// Decodes the whole input of the given compression (kNone copies it). Streams that follow one
// another (concatenated gzip members, bzip2 streams, xz streams, zstd frames) all count.
DecodeOutcome decodeStream(Compression kind, const ByteSource& source, const ByteSink& sink);

// A compressed file decoded on its own thread into a bounded ring of blocks, which a line reader
// made by lineReaderForBlocks takes in order. The caller keeps the compressed file's descriptor
// open for the decoder's lifetime; the decoder reads it from its current offset, at most
// byteLimit bytes. A descriptor that may wait (a pipe) is read as its bytes come, and a decoder
// stopped while it waits ends at once.
class DecodedText final : public TextBlocks {
 public:
  // Starts the decoding. Throws Failure when no thread could be had.
  DecodedText(int compressedFd, Compression kind, std::uint64_t byteLimit = UINT64_MAX);
  DecodedText(const DecodedText&) = delete;
  DecodedText& operator=(const DecodedText&) = delete;
  // Stops a decoding still running (nobody reads the rest) and waits for its thread.
  ~DecodedText();

  // The next block of decoded text; empty once the decoding has ended and every block was taken.
  bool next(std::string_view& block, int waitMillis) override;
  // The compressed bytes the decoder has taken so far, for a progress count.
  std::uint64_t compressedBytesTaken() const { return taken_.load(std::memory_order_relaxed); }
  // Stops the decoding if it still runs, waits for it to end and tells how it ended.
  DecodeOutcome finish();

 private:
  class Writer;
  struct Block {
    std::vector<char> storage;
    std::size_t size = 0;
  };

  void run(int compressedFd, Compression kind, std::uint64_t byteLimit);

  std::vector<Block> blocks_;
  std::mutex mutex_;
  std::condition_variable filled_;  // a block was made, or the decoding ended
  std::condition_variable freed_;   // a block was given back, or the decoding is to stop
  std::uint64_t made_ = 0;          // blocks the decoder has handed on; guarded by mutex_
  std::uint64_t givenBack_ = 0;     // blocks the reader is done with; guarded by mutex_
  bool ended_ = false;              // the decoder made its last block; guarded by mutex_
  bool stopping_ = false;           // nobody takes more blocks; guarded by mutex_
  bool holding_ = false;            // the reader holds the block it was handed last
  std::atomic<std::uint64_t> taken_{0};
  DecodeOutcome outcome_;
  std::thread thread_;
};

}  // namespace vortelin::text
