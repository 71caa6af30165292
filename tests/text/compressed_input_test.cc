/*
 * Runs the decoder on what the compressor tools make and checks both the text it hands on and how
 * it says it ended: complete, truncated, corrupt, read failed or stopped. Several tests go through
 * decode(), which feeds decodeStream from memory and gathers what its sink receives. The
 * DecodedText tests put the bytes in a file and read lines through a LineReader, which also covers
 * the count of compressed bytes and the outcome that finish() gives.
 */
#include "text/compressed_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/compressors.h"
#include "support/program_runner.h"
#include "text/file_io.h"
#include "text/line_reader.h"

namespace vortelin::text {
namespace {

using testing::compressedWith;
using testing::compressorTools;

// A log of some hundred kilobytes whose lines differ, so that its compressed form still spans
// several of the decoder's blocks.
std::string sampleLog(int lines) {
  std::string log;
  // A fixed seed and unsigned arithmetic, which wraps without harm, give the same log on each run,
  // so a failure can be repeated.
  unsigned state = 12345;
  for (int i = 0; i < lines; ++i) {
    state = state * 1103515245u + 12345u;
    log += ": 05 Mar 14:" + std::to_string(10 + i % 50) + ":" + std::to_string(10 + state % 50) +
           " BINK line " + std::to_string(i) + " node 1:" + std::to_string(state % 9973) + "/" +
           std::to_string((state >> 8) % 997) + "\r\n";
  }
  return log;
}

Compression kindOfTool(const std::string& tool) {
  if (tool == "gzip") {
    return Compression::kGzip;
  }
  if (tool == "bzip2") {
    return Compression::kBzip2;
  }
  // Any name not matched above counts as zstd, so a tool added to compressorTools() needs its own
  // case here.
  return tool == "xz" ? Compression::kXz : Compression::kZstd;
}

struct Decoded {
  DecodeOutcome outcome;
  std::string text;
};

// Decodes bytes in memory, handed out at most `piece` bytes a read.
Decoded decode(Compression kind, const std::string& bytes, std::size_t piece = 1 << 16) {
  Decoded out;
  std::size_t at = 0;
  const ByteSource source = [&](char* buffer, std::size_t size) -> long {
    // The offset never passes the end, so the subtraction cannot wrap. Once all bytes are out this
    // is 0, which tells the decoder that the input has ended.
    const std::size_t n = std::min({size, piece, bytes.size() - at});
    bytes.copy(buffer, n, at);
    at += n;
    return static_cast<long>(n);
  };
  out.outcome = decodeStream(kind, source, [&out](std::string_view b) {
    out.text += b;
    // True asks for more; a sink that returns false ends the decoding with kStopped.
    return true;
  });
  return out;
}

TEST(CompressedInput, KnowsEachCompressorsOutputByItsFirstBytes) {
  const std::string log = sampleLog(10);
  for (const std::string& tool : compressorTools()) {
    SCOPED_TRACE(tool);
    EXPECT_EQ(compressionOf(compressedWith(tool, log).substr(0, kMagicLength)), kindOfTool(tool));
  }
  // Heads that come close to a signature but must count as plain text: some stop short of its last
  // byte, and "BZhx" has a letter where bzip2 puts a digit. The xz literal is split because the 7
  // would otherwise be read as part of the hex escape.
  const std::vector<std::string> texts = {"",
                                          "\x1f",
                                          ": 05 Mar 14:00:05 BINK Dialing",
                                          "BZh",
                                          "BZhx...",
                                          std::string("\xfd"
                                                      "7zXZ",
                                                      5),
                                          "\x28\xb5\x2f"};
  for (const std::string& head : texts) {
    EXPECT_EQ(compressionOf(head), Compression::kNone) << head;
  }
}

TEST(CompressedInput, DecodesWhatEachToolMadeAndStreamsJoinedByCat) {
  const std::string first = sampleLog(20000);
  const std::string second = sampleLog(300);
  for (const std::string& tool : compressorTools()) {
    SCOPED_TRACE(tool);
    const Compression kind = kindOfTool(tool);
    const std::string packed = compressedWith(tool, first);
    // Read in small pieces too, so that streams and blocks end inside a piece and between two.
    for (const std::size_t piece : {std::size_t{1} << 16, std::size_t{7}}) {
      Decoded whole = decode(kind, packed, piece);
      EXPECT_EQ(whole.outcome.end, DecodeEnd::kComplete) << whole.outcome.reason;
      EXPECT_TRUE(whole.text == first) << whole.text.size() << " bytes of " << first.size();
    }
    // Two streams one after the other must decode to both texts, so the end of the first stream
    // must not be taken for the end of the input.
    Decoded joined = decode(kind, packed + compressedWith(tool, second));
    EXPECT_EQ(joined.outcome.end, DecodeEnd::kComplete) << joined.outcome.reason;
    EXPECT_TRUE(joined.text == first + second);
  }
  // Without compression the bytes pass through unchanged, here in reads of at most 100 bytes.
  Decoded text = decode(Compression::kNone, second, 100);
  EXPECT_EQ(text.outcome.end, DecodeEnd::kComplete);
  EXPECT_EQ(text.text, second);
}

TEST(CompressedInput, TruncatedStreamKeepsWhatCameBeforeAndSaysSo) {
  const std::string log = sampleLog(20000);
  for (const std::string& tool : compressorTools()) {
    const std::string packed = compressedWith(tool, log);
    // Cut inside the data, and right after the header.
    for (const std::size_t cut : {packed.size() / 2, packed.size() - 1, std::size_t{6}}) {
      SCOPED_TRACE(tool + " cut at " + std::to_string(cut));
      Decoded d = decode(kindOfTool(tool), packed.substr(0, cut));
      EXPECT_EQ(d.outcome.end, DecodeEnd::kTruncated);
      EXPECT_EQ(d.outcome.reason, "truncated " + tool + " data: the file ends inside a stream");
      // What came out before the cut must be a true beginning of the log. An empty text passes
      // too, as a cut near the start may leave nothing to give out.
      EXPECT_TRUE(log.starts_with(d.text)) << "decoded text that is not the log's";
      // bzip2 gives out nothing of a block (900 kB of text) that it has not read to its end.
      if (cut == packed.size() / 2 && tool != "bzip2") {
        // Half the compressed bytes should hold about half the text; asking for a quarter leaves
        // room for what the decoder has not yet given out.
        EXPECT_GT(d.text.size(), log.size() / 4);
      }
    }
  }
}

TEST(CompressedInput, CorruptStreamIsCorruptNotComplete) {
  const std::string log = sampleLog(20000);
  for (const std::string& tool : compressorTools()) {
    SCOPED_TRACE(tool);
    std::string packed = compressedWith(tool, log);
    for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 16; ++i) {
      // XOR with a value other than zero changes each of the 16 bytes, and the length stays the
      // same, so the damage cannot pass for truncation.
      packed[i] = static_cast<char>(packed[i] ^ 0x5a);
    }
    Decoded d = decode(kindOfTool(tool), packed);
    EXPECT_EQ(d.outcome.end, DecodeEnd::kCorrupt);
    EXPECT_TRUE(d.outcome.reason.starts_with("corrupt " + tool + " data")) << d.outcome.reason;
  }
}

TEST(CompressedInput, WhatFollowsAGzipStream) {
  const std::string log = sampleLog(50);
  const std::string packed = compressedWith("gzip", log);
  // Zero bytes after the stream count as padding, not as the start of another stream.
  Decoded padded = decode(Compression::kGzip, packed + std::string(512, '\0'));
  EXPECT_EQ(padded.outcome.end, DecodeEnd::kComplete) << padded.outcome.reason;
  EXPECT_EQ(padded.text, log);
  Decoded garbage = decode(Compression::kGzip, packed + "trailing text\r\n");
  EXPECT_EQ(garbage.outcome.end, DecodeEnd::kCorrupt);
  // The outcome is corrupt because of the tail, yet the whole text before it has already been
  // handed out.
  EXPECT_EQ(garbage.text, log);
}

TEST(CompressedInput, FailedReadAndStoppingSinkEndTheDecoding) {
  const std::string packed = compressedWith("zstd", sampleLog(20000));
  bool first = true;
  const DecodeOutcome failed = decodeStream(
      Compression::kZstd,
      [&](char* buffer, std::size_t size) -> long {
        if (!first) {
          // A source reports failure as a negative errno value; the outcome carries it as a
          // positive one. The first read succeeds, so the failure comes in the middle of a stream.
          return -EIO;
        }
        first = false;
        const std::size_t n = std::min<std::size_t>(size, 1000);
        packed.copy(buffer, n);
        return static_cast<long>(n);
      },
      [](std::string_view) { return true; });
  EXPECT_EQ(failed.end, DecodeEnd::kReadFailed);
  EXPECT_EQ(failed.errorNumber, EIO);
  std::size_t handed = 0;
  Decoded stopped;
  std::size_t at = 0;
  stopped.outcome = decodeStream(
      Compression::kZstd,
      [&](char* buffer, std::size_t size) -> long {
        const std::size_t n = std::min(size, packed.size() - at);
        packed.copy(buffer, n, at);
        at += n;
        return static_cast<long>(n);
      },
      [&handed](std::string_view) { return ++handed < 2; });
  // The sink returns true on its first call (1 < 2) and false on its second (2 < 2), and a count
  // still at 2 shows that it was not called again.
  EXPECT_EQ(stopped.outcome.end, DecodeEnd::kStopped);
  EXPECT_EQ(handed, 2u);
}

// A compressed file on disk, opened for reading.
struct PackedFile {
  // The name ends in .gz whatever the bytes are; the tests tell the decoder the compression
  // themselves.
  explicit PackedFile(const std::string& bytes) {
    std::string dir = testing::makeTempDir();
    path = dir + "/log.gz";
    testing::writeFile(path, bytes);
    fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }
  std::string path;
  FileDescriptor fd;
};

TEST(DecodedText, LineReaderReadsTheTextAndTheCountFollowsTheCompressedBytes) {
  const std::string log = sampleLog(30000);
  const std::string packed = compressedWith("gzip", log);
  PackedFile file(packed);
  // The decoder reads through the file's descriptor and the reader through the decoder. Declared
  // in this order, they are destroyed in reverse, each before what it uses.
  DecodedText decoder(file.fd.get(), Compression::kGzip);
  LineReader reader = lineReaderForBlocks(decoder);
  ReadLine line;
  std::string text;
  std::uint64_t bytes = 0;
  while (readLine(reader, line)) {
    // readLine leaves the line end out of the text, so it is put back; each line of sampleLog ends
    // in CR LF.
    text += std::string(line.text) + "\r\n";
    // This counts decoded bytes, line ends included, so the sum must match the log and not the
    // compressed file.
    bytes += line.bytesTaken;
    EXPECT_LE(decoder.compressedBytesTaken(), packed.size());
  }
  EXPECT_EQ(bytes, log.size());
  EXPECT_TRUE(text == log);
  const DecodeOutcome outcome = decoder.finish();
  EXPECT_EQ(outcome.end, DecodeEnd::kComplete);
  EXPECT_EQ(decoder.compressedBytesTaken(), packed.size());
}

TEST(DecodedText, ReaderThatStopsEarlyDoesNotKeepTheDecoderWaiting) {
  // Far more text than the ring holds: the decoder waits for a block until the reader goes.
  const std::string packed = compressedWith("zstd", sampleLog(200000));
  PackedFile file(packed);
  {
    // The inner scope ends this decoder before the descriptor is moved back to the start and given
    // to the next one, since both share its position.
    DecodedText decoder(file.fd.get(), Compression::kZstd);
    LineReader reader = lineReaderForBlocks(decoder);
    ReadLine line;
    ASSERT_TRUE(readLine(reader, line));
    EXPECT_EQ(decoder.finish().end, DecodeEnd::kStopped);
  }
  // A byte limit ends the compressed input there, as for a log that grew after it was opened.
  ASSERT_EQ(::lseek(file.fd.get(), 0, SEEK_SET), 0);
  DecodedText limited(file.fd.get(), Compression::kZstd, packed.size() / 3);
  LineReader reader = lineReaderForBlocks(limited);
  ReadLine line;
  // Only draining matters here: reading to the end lets the decoder reach the byte limit, so the
  // outcome is truncated and not stopped.
  while (readLine(reader, line)) {
  }
  const DecodeOutcome outcome = limited.finish();
  EXPECT_EQ(outcome.end, DecodeEnd::kTruncated);
  EXPECT_EQ(limited.compressedBytesTaken(), packed.size() / 3);
}

}  // namespace
}  // namespace vortelin::text
