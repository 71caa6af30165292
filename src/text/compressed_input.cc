#include "text/compressed_input.h"

#include <bzlib.h>
#include <lzma.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <span>
#include <system_error>
#include <vector>

#include "text/failure.h"
#include "text/scan_kernels.h"

namespace vortelin::text {
namespace {

// The compressed bytes taken at a time, and the decoded bytes handed to a sink at a time.
constexpr std::size_t kInputBlock = 1 << 17;
constexpr std::size_t kOutputBlock = 1 << 18;

// How long the decoder of a pipe waits for its bytes before it looks whether it is to stop.
constexpr int kStopPollMillis = 50;

// The compressed input, a block at a time.
class Input {
 public:
  explicit Input(const ByteSource& source) : source_(source), block_(kInputBlock) {}

  // Takes the next block when the current one is used up. False at the input's end or when the
  // read failed (error() then tells).
  bool fill() {
    if (size_ > 0) {
      return true;
    }
    if (ended_) {
      return false;
    }
    const long got = source_(block_.data(), block_.size());
    if (got <= 0) {
      ended_ = true;
      error_ = got < 0 ? static_cast<int>(-got) : 0;
      return false;
    }
    next_ = reinterpret_cast<unsigned char*>(block_.data());
    size_ = static_cast<std::size_t>(got);
    return true;
  }

  // Skips the zero bytes that may pad a file after its last stream. True when only zero bytes
  // were left before the input's end.
  bool skipPadding() {
    for (;;) {
      if (!fill()) {
        return error_ == 0;
      }
      while (size_ > 0 && *next_ == 0) {
        ++next_;
        --size_;
      }
      if (size_ > 0) {
        return false;
      }
    }
  }

  unsigned char*& next() { return next_; }
  std::size_t& size() { return size_; }
  int error() const { return error_; }

 private:
  const ByteSource& source_;
  std::vector<char> block_;
  unsigned char* next_ = nullptr;
  std::size_t size_ = 0;
  bool ended_ = false;
  int error_ = 0;
};

// Where a decoder puts its text: room() lends the room for the next bytes, put(n) takes the first
// n of them. An empty room, or put returning false, stops the decoding.
class Output {
 public:
  virtual std::span<char> room() = 0;
  virtual bool put(std::size_t made) = 0;

 protected:
  ~Output() = default;
};

// The output that hands each piece of text to a sink, from a block of its own.
class SinkOutput final : public Output {
 public:
  explicit SinkOutput(const ByteSink& sink) : sink_(sink), block_(kOutputBlock) {}
  std::span<char> room() override { return block_; }
  bool put(std::size_t made) override {
    return made == 0 || sink_(std::string_view(block_.data(), made));
  }

 private:
  const ByteSink& sink_;
  std::vector<char> block_;
};

DecodeOutcome stopped() { return {DecodeEnd::kStopped, {}, 0}; }

DecodeOutcome corrupt(Compression kind, std::string_view detail) {
  std::string reason = "corrupt ";
  reason += compressionName(kind);
  reason += " data";
  if (!detail.empty()) {
    reason += ": ";
    reason += detail;
  }
  return {DecodeEnd::kCorrupt, reason, 0};
}

DecodeOutcome truncated(Compression kind) {
  return {
      DecodeEnd::kTruncated,
      "truncated " + std::string(compressionName(kind)) + " data: the file ends inside a stream",
      0};
}

DecodeOutcome readFailed(int error) { return {DecodeEnd::kReadFailed, {}, error}; }

DecodeOutcome outOfMemory() { return {DecodeEnd::kNoMemory, "out of memory", 0}; }

// The end of the input between two streams: complete, or the failed read.
DecodeOutcome endBetweenStreams(const Input& in) {
  return in.error() != 0 ? readFailed(in.error()) : DecodeOutcome{};
}

// The end of the input inside a stream, or before the first one.
DecodeOutcome endInsideStream(Compression kind, const Input& in) {
  return in.error() != 0 ? readFailed(in.error()) : truncated(kind);
}

DecodeOutcome copyText(Input& in, Output& out) {
  while (in.fill()) {
    const std::span<char> room = out.room();
    const std::size_t n = std::min(room.size(), in.size());
    if (n == 0) {
      return stopped();
    }
    std::memcpy(room.data(), in.next(), n);
    in.next() += n;
    in.size() -= n;
    if (!out.put(n)) {
      return stopped();
    }
  }
  return endBetweenStreams(in);
}

// What one call of a library's decoder did: the compressed bytes it took, the text it made, and
// whether a stream ended there or the call failed.
enum class Step { kGoOn, kStreamEnd, kFailed };
struct StepResult {
  std::size_t taken = 0;
  std::size_t made = 0;
  Step step = Step::kGoOn;
  DecodeOutcome failure;
};

// The loop that gzip, bzip2 and zstd share: the decoder's step(input, size, output, room) is
// called until the input ends, and after each stream that ends, its restart() readies it for
// the stream that may follow (files joined with cat, parallel compressors), unless only zero
// bytes of padding are left.
template <class Decoder>
DecodeOutcome decodeStreams(Compression kind, Input& in, Output& out, Decoder& decoder) {
  bool inStream = false;
  // A call that filled the output may have more to give without more input.
  bool outputFull = false;
  for (;;) {
    if (in.size() == 0 && !outputFull && !in.fill()) {
      return inStream ? endInsideStream(kind, in) : endBetweenStreams(in);
    }
    const std::span<char> room = out.room();
    if (room.empty()) {
      return stopped();
    }
    const StepResult r = decoder.step(in.next(), in.size(), room.data(), room.size());
    in.next() += r.taken;
    in.size() -= r.taken;
    inStream = inStream || r.taken > 0;
    outputFull = r.made == room.size();
    if (r.made > 0 && !out.put(r.made)) {
      return stopped();
    }
    if (r.step == Step::kFailed) {
      return r.failure;
    }
    if (r.step == Step::kStreamEnd) {
      inStream = false;
      outputFull = false;
      if (in.skipPadding()) {
        return endBetweenStreams(in);
      }
      if (in.error() != 0) {
        return readFailed(in.error());
      }
      if (!decoder.restart()) {
        return outOfMemory();
      }
    }
  }
}

// zlib's inflate with the gzip wrapper.
class GzipDecoder {
 public:
  GzipDecoder() {
    // 15 + 16: a gzip wrapper around the largest window.
    ready_ = inflateInit2(&z_, 15 + 16) == Z_OK;
  }
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;
  ~GzipDecoder() {
    if (ready_) {
      inflateEnd(&z_);
    }
  }
  bool ready() const { return ready_; }

  StepResult step(unsigned char* input, std::size_t size, char* output, std::size_t room) {
    z_.next_in = input;
    z_.avail_in = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
    z_.next_out = reinterpret_cast<Bytef*>(output);
    z_.avail_out = static_cast<uInt>(room);
    const uInt offered = z_.avail_in;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    StepResult r{offered - z_.avail_in, room - z_.avail_out, Step::kGoOn, {}};
    if (rc == Z_STREAM_END) {
      r.step = Step::kStreamEnd;
    } else if (rc == Z_MEM_ERROR) {
      r = {r.taken, r.made, Step::kFailed, outOfMemory()};
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {  // Z_BUF_ERROR: no progress without input
      r = {r.taken, r.made, Step::kFailed,
           corrupt(Compression::kGzip, z_.msg != nullptr ? z_.msg : "")};
    }
    return r;
  }
  bool restart() { return inflateReset(&z_) == Z_OK; }

 private:
  z_stream z_{};
  bool ready_ = false;
};

// libbz2's decompressor, a new one for each stream.
class Bzip2Decoder {
 public:
  Bzip2Decoder() { ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK; }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;
  ~Bzip2Decoder() {
    if (ready_) {
      BZ2_bzDecompressEnd(&s_);
    }
  }
  bool ready() const { return ready_; }

  StepResult step(unsigned char* input, std::size_t size, char* output, std::size_t room) {
    s_.next_in = reinterpret_cast<char*>(input);
    s_.avail_in = static_cast<unsigned>(std::min<std::size_t>(size, UINT32_MAX));
    s_.next_out = output;
    s_.avail_out = static_cast<unsigned>(room);
    const unsigned offered = s_.avail_in;
    const int rc = BZ2_bzDecompress(&s_);
    StepResult r{offered - s_.avail_in, room - s_.avail_out, Step::kGoOn, {}};
    switch (rc) {
      case BZ_OK:
        break;
      case BZ_STREAM_END:
        r.step = Step::kStreamEnd;
        break;
      case BZ_MEM_ERROR:
        r = {r.taken, r.made, Step::kFailed, outOfMemory()};
        break;
      case BZ_DATA_ERROR_MAGIC:
        r = {r.taken, r.made, Step::kFailed,
             corrupt(Compression::kBzip2, "no bzip2 stream where one should start")};
        break;
      case BZ_DATA_ERROR:
        r = {r.taken, r.made, Step::kFailed,
             corrupt(Compression::kBzip2, "the data does not match its check")};
        break;
      default:
        r = {r.taken, r.made, Step::kFailed,
             corrupt(Compression::kBzip2, "error " + std::to_string(rc))};
    }
    return r;
  }
  bool restart() {
    BZ2_bzDecompressEnd(&s_);
    s_ = bz_stream{};
    ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
    return ready_;
  }

 private:
  bz_stream s_{};
  bool ready_ = false;
};

// libzstd's streaming decompressor, which goes from one frame to the next by itself.
class ZstdDecoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {}
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;
  ~ZstdDecoder() { ZSTD_freeDStream(stream_); }
  bool ready() const { return stream_ != nullptr; }

  StepResult step(unsigned char* input, std::size_t size, char* output, std::size_t room) {
    ZSTD_inBuffer in{input, size, 0};
    ZSTD_outBuffer out{output, room, 0};
    const std::size_t hint = ZSTD_decompressStream(stream_, &out, &in);
    if (ZSTD_isError(hint)) {
      return {in.pos, out.pos, Step::kFailed,
              ZSTD_getErrorCode(hint) == ZSTD_error_memory_allocation
                  ? outOfMemory()
                  : corrupt(Compression::kZstd, ZSTD_getErrorName(hint))};
    }
    // 0: a frame has ended and all of its text is out.
    return {in.pos, out.pos, hint == 0 ? Step::kStreamEnd : Step::kGoOn, {}};
  }
  bool restart() { return true; }

 private:
  ZSTD_DStream* stream_;
};

template <class Decoder>
DecodeOutcome decodeWith(Compression kind, Input& in, Output& out) {
  Decoder decoder;
  if (!decoder.ready()) {
    return outOfMemory();
  }
  return decodeStreams(kind, in, out, decoder);
}

DecodeOutcome decodeXz(Input& in, Output& out) {
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
    return outOfMemory();
  }
  struct End {
    lzma_stream& s;
    ~End() { lzma_end(&s); }
  } end{s};
  lzma_action action = LZMA_RUN;
  bool outputFull = false;
  for (;;) {
    if (action == LZMA_RUN && in.size() == 0 && !outputFull && !in.fill()) {
      if (in.error() != 0) {
        return readFailed(in.error());
      }
      action = LZMA_FINISH;
    }
    const std::span<char> room = out.room();
    if (room.empty()) {
      return stopped();
    }
    s.next_in = in.next();
    s.avail_in = in.size();
    s.next_out = reinterpret_cast<std::uint8_t*>(room.data());
    s.avail_out = room.size();
    const lzma_ret rc = lzma_code(&s, action);
    in.next() = const_cast<unsigned char*>(s.next_in);
    in.size() = s.avail_in;
    const std::size_t made = room.size() - s.avail_out;
    outputFull = s.avail_out == 0;
    if (made > 0 && !out.put(made)) {
      return stopped();
    }
    switch (rc) {
      case LZMA_OK:
        break;
      case LZMA_STREAM_END:
        return {};
      case LZMA_BUF_ERROR:
        // No progress is possible: the input ended inside a stream.
        return truncated(Compression::kXz);
      case LZMA_MEM_ERROR:
      case LZMA_MEMLIMIT_ERROR:
        return outOfMemory();
      case LZMA_FORMAT_ERROR:
        return corrupt(Compression::kXz, "no xz stream where one should start");
      case LZMA_OPTIONS_ERROR:
        return corrupt(Compression::kXz, "options this decoder does not know");
      case LZMA_DATA_ERROR:
        return corrupt(Compression::kXz, "the data does not match its format");
      default:
        return corrupt(Compression::kXz, "error " + std::to_string(static_cast<int>(rc)));
    }
  }
}

}  // namespace

namespace {

// The first bytes of each format; a bzip2 file's fourth byte is its block size, 1 to 9.
struct Magic {
  Compression kind;
  std::string_view bytes;
};
constexpr std::array<Magic, 4> kMagics = {{
    {Compression::kGzip, "\x1f\x8b"},
    {Compression::kBzip2, "BZh"},
    {Compression::kXz, std::string_view("\xfd"
                                        "7zXZ\0",
                                        6)},
    {Compression::kZstd, "\x28\xb5\x2f\xfd"},
}};

}  // namespace

Compression compressionOf(std::string_view head) {
  for (const Magic& magic : kMagics) {
    if (!head.starts_with(magic.bytes)) {
      continue;
    }
    if (magic.kind != Compression::kBzip2) {
      return magic.kind;
    }
    if (head.size() >= 4 && head[3] >= '1' && head[3] <= '9') {
      return magic.kind;
    }
  }
  return Compression::kNone;
}

bool mayBeginCompressed(std::string_view head) {
  return std::any_of(kMagics.begin(), kMagics.end(), [head](const Magic& magic) {
    return head.size() <= magic.bytes.size() && magic.bytes.starts_with(head);
  });
}

std::string_view compressionName(Compression kind) {
  switch (kind) {
    case Compression::kGzip:
      return "gzip";
    case Compression::kBzip2:
      return "bzip2";
    case Compression::kXz:
      return "xz";
    case Compression::kZstd:
      return "zstd";
    case Compression::kNone:
      break;
  }
  return "text";
}

namespace {

DecodeOutcome decodeInto(Compression kind, const ByteSource& source, Output& out) {
  Input in(source);
  switch (kind) {
    case Compression::kGzip:
      return decodeWith<GzipDecoder>(kind, in, out);
    case Compression::kBzip2:
      return decodeWith<Bzip2Decoder>(kind, in, out);
    case Compression::kXz:
      return decodeXz(in, out);
    case Compression::kZstd:
      return decodeWith<ZstdDecoder>(kind, in, out);
    case Compression::kNone:
      break;
  }
  return copyText(in, out);
}

}  // namespace

DecodeOutcome decodeStream(Compression kind, const ByteSource& source, const ByteSink& sink) {
  SinkOutput out(sink);
  return decodeInto(kind, source, out);
}

namespace {

// The ring of decoded text: kRingBlocks blocks of kRingBlockBytes, so that the decoder runs a few
// megabytes ahead of the reader and no further. A line seldom spans two such blocks, and each
// block carries kBlockPadding bytes more for the kernels that read past a block's end.
constexpr std::size_t kRingBlocks = 4;
constexpr std::size_t kRingBlockBytes = 1 << 20;

}  // namespace

// The decoder's side of the ring: it lends the room left in the block being filled, waiting for
// one to be given back when all of them are out, and hands each block on when it is full.
class DecodedText::Writer final : public Output {
 public:
  explicit Writer(DecodedText& text) : text_(text) {}

  std::span<char> room() override {
    if (current_ == nullptr) {
      std::unique_lock lock(text_.mutex_);
      text_.freed_.wait(
          lock, [this] { return text_.stopping_ || text_.made_ - text_.givenBack_ < kRingBlocks; });
      if (text_.stopping_) {
        return {};
      }
      current_ = &text_.blocks_[text_.made_ % kRingBlocks];
      filled_ = 0;
    }
    return {current_->storage.data() + filled_, kRingBlockBytes - filled_};
  }

  bool put(std::size_t made) override {
    filled_ += made;
    if (filled_ == kRingBlockBytes) {
      handOn();
    }
    return true;
  }

  // Hands on the block being filled, if it holds any text.
  void handOn() {
    if (current_ == nullptr || filled_ == 0) {
      return;
    }
    current_->size = filled_;
    current_ = nullptr;
    {
      std::lock_guard lock(text_.mutex_);
      ++text_.made_;
    }
    text_.filled_.notify_one();
  }

 private:
  DecodedText& text_;
  Block* current_ = nullptr;
  std::size_t filled_ = 0;
};

DecodedText::DecodedText(int compressedFd, Compression kind, std::uint64_t byteLimit)
    : blocks_(kRingBlocks) {
  for (Block& block : blocks_) {
    block.storage.resize(kRingBlockBytes + kBlockPadding);
  }
  // The thread takes no signal: they stay with the thread that reads the log, which they must
  // interrupt.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    thread_ =
        std::thread([this, compressedFd, kind, byteLimit] { run(compressedFd, kind, byteLimit); });
  } catch (const std::system_error& error) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw Failure(kOutOfMemory, error.code().value());
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

DecodedText::~DecodedText() { finish(); }

bool DecodedText::next(std::string_view& block, int waitMillis) {
  std::unique_lock lock(mutex_);
  if (holding_) {
    holding_ = false;
    ++givenBack_;
    freed_.notify_one();
  }
  const auto ready = [this] { return made_ > givenBack_ || ended_; };
  if (waitMillis < 0) {
    filled_.wait(lock, ready);
  } else if (!filled_.wait_for(lock, std::chrono::milliseconds(waitMillis), ready)) {
    return false;
  }
  if (made_ == givenBack_) {
    block = {};
    return true;
  }
  const Block& next = blocks_[givenBack_ % kRingBlocks];
  block = std::string_view(next.storage.data(), next.size);
  holding_ = true;
  return true;
}

DecodeOutcome DecodedText::finish() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
  return outcome_;
}

void DecodedText::run(int compressedFd, Compression kind, std::uint64_t byteLimit) {
  std::uint64_t left = byteLimit;
  struct stat info {};
  const bool mayWait = ::fstat(compressedFd, &info) != 0 || !S_ISREG(info.st_mode);
  // Waits until the descriptor has bytes or its end to give; false once the decoding is to stop.
  const auto awaitInput = [this, compressedFd] {
    for (;;) {
      pollfd wait{compressedFd, POLLIN, 0};
      if (::poll(&wait, 1, kStopPollMillis) != 0) {
        return true;
      }
      std::lock_guard lock(mutex_);
      if (stopping_) {
        return false;
      }
    }
  };
  const ByteSource source = [this, compressedFd, &left, mayWait, &awaitInput](
                                char* buffer, std::size_t size) -> long {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
    if (wanted == 0 || (mayWait && !awaitInput())) {
      return 0;
    }
    for (;;) {
      const ssize_t got = ::read(compressedFd, buffer, wanted);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        return -errno;
      }
      left -= static_cast<std::uint64_t>(got);
      taken_.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_relaxed);
      return static_cast<long>(got);
    }
  };
  Writer out(*this);
  try {
    outcome_ = decodeInto(kind, source, out);
  } catch (const std::bad_alloc&) {
    outcome_ = outOfMemory();
  }
  // The text decoded before the input ended, or before a fault, is handed on all the same.
  out.handOn();
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  filled_.notify_all();
}

}  // namespace vortelin::text
