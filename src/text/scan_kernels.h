// Byte kernels for the scans that run over every byte of the log: the bit masks that mark, for a
// chunk of bytes, its line ends and the places where folded needles may start, and the folded
// substring search; and over every line the view window shows: the test for console controls.
//
// A needle is looked for folded: the haystack's upper-case form (a to z made A to Z, every other
// byte as it is) must hold the needle as it stands, so a small letter in a needle never matches.
//
// Each kernel comes in three forms with the same answers: plain C++ for any processor, SSE2
// (sixteen bytes a step) and AVX2 (thirty-two bytes a step, built with a target attribute, so the
// build needs no -mavx2); the two vector forms are one algorithm written once for a vector of
// either width. The program uses the widest form the processor has, chosen once, at the first
// use. The environment variable VORTELIN_KERNEL, set to "plain", "sse2" or "avx2", asks for
// one form instead, and forceKernel does the same from code (tests and benchmarks). A form that
// the build or the processor lacks is never used: the widest one it has stands in for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vortelin::text {

enum class Kernel { kPlain, kSse2, kAvx2 };

// True when this build on this processor can run the kernel.
bool kernelAvailable(Kernel kernel);

// The kernel in use.
Kernel activeKernel();

// Uses the kernel from now on, or the widest available one below it; returns the one in use.
Kernel forceKernel(Kernel kernel);

// The kernel's name as VORTELIN_KERNEL spells it.
std::string_view kernelName(Kernel kernel);

// The kernel of that name, if any.
std::optional<Kernel> kernelNamed(std::string_view name);

// Each byte's upper-case form: a to z become A to Z, every other byte stays.
inline constexpr std::array<unsigned char, 256> kUpperCase = [] {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<std::size_t>(byte)] =
        static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
  }
  return table;
}();

// Bytes that act as controls when written to the console rather than showing their glyph.
inline constexpr std::array<bool, 256> kControlBytes = [] {
  std::array<bool, 256> table{};
  for (int byte : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) {
    table[static_cast<std::size_t>(byte)] = true;
  }
  return table;
}();

// True when the text holds no byte of kControlBytes: written to the console at column 1, it only
// fills cells with its glyphs. The second form uses the given kernel (or the widest available
// below it).
bool isPlainText(std::string_view text);
bool isPlainText(std::string_view text, Kernel kernel);

// One needle byte as a test on a haystack byte h: (h | mask) == value exactly when the upper-case
// form of h is the needle byte.
struct ByteTest {
  unsigned char mask = 0;
  unsigned char value = 0;
};

// A needle made ready for folded searches: its text and the tests of its first and last bytes,
// which pick the few places worth a closer look.
struct FoldedPattern {
  std::string text;
  ByteTest head;
  ByteTest tail;
};

// Makes a needle ready.
FoldedPattern foldedPattern(std::string_view text);

// True when the upper-case form of the haystack holds the pattern; an empty pattern is held by
// every haystack. The second form uses the given kernel (or the widest available below it).
bool containsFoldedPattern(std::string_view haystack, const FoldedPattern& pattern);
bool containsFoldedPattern(std::string_view haystack, const FoldedPattern& pattern, Kernel kernel);

// The same for a needle not made ready, with the given kernel.
bool containsFoldedText(std::string_view haystack, std::string_view needle, Kernel kernel);

// True when the bytes from start hold the needle, folded, all of it compared.
inline bool matchesFoldedBytes(const unsigned char* start, std::string_view needle) {
  for (std::size_t j = 0; j < needle.size(); ++j) {
    if (kUpperCase[start[j]] != static_cast<unsigned char>(needle[j])) {
      return false;
    }
  }
  return true;
}

// True when the bytes from start match the needle's from its second to its last but one byte,
// folded; the caller has matched the first and the last.
inline bool middleMatchesFolded(const unsigned char* start, std::string_view needle) {
  for (std::size_t j = 1; j + 1 < needle.size(); ++j) {
    if (kUpperCase[start[j]] != static_cast<unsigned char>(needle[j])) {
      return false;
    }
  }
  return true;
}

// A needle of at most kMaxChunkPatternLength bytes as folded tests of eight bytes at a time: the
// eight haystack bytes at word k match when ((h | fold[k]) ^ value[k]) & care[k] is 0, h read
// from them as memcpy reads it.
struct FoldedWords {
  std::array<std::uint64_t, 8> fold{};
  std::array<std::uint64_t, 8> value{};
  std::array<std::uint64_t, 8> care{};
  std::size_t count = 0;   // words: the needle's length divided by eight, rounded up
  std::size_t length = 0;  // the needle's length
};

// Makes the tests of a needle (1 to kMaxChunkPatternLength bytes).
FoldedWords foldedWords(std::string_view needle);

// True when the haystack's upper-case form holds the needle at start, which must be readable for
// 8 * words.count bytes.
inline bool matchesFoldedWords(const unsigned char* start, const FoldedWords& words) {
  std::uint64_t differ = 0;
  for (std::size_t k = 0; k < words.count; ++k) {
    std::uint64_t h;
    std::memcpy(&h, start + 8 * k, sizeof h);
    differ |= ((h | words.fold[k]) ^ words.value[k]) & words.care[k];
  }
  return differ == 0;
}

// The masks of a chunk of bytes: bit i of word w stands for the byte 64 * w + i of the chunk.
inline constexpr std::size_t kChunkBytes = 4096;
inline constexpr std::size_t kChunkWords = kChunkBytes / 64;
// At most this many patterns get masks, each at most this long.
inline constexpr std::size_t kMaxChunkPatterns = 8;
inline constexpr std::size_t kMaxChunkPatternLength = 64;

// One mask of a chunk, with a word more, so that the 64 bits from any position in the chunk can
// be read in one go (see bitsFrom). The bits past the chunk's end are of no meaning.
using ChunkMask = std::array<std::uint64_t, kChunkWords + 1>;

struct ChunkMasks {
  // The bytes that end or interrupt a line's text: CR, LF, NUL and character 26.
  ChunkMask special{};
  // The candidates of every pattern in one mask: the places where the first and last byte tests
  // of at least one pattern both pass with that whole pattern inside the chunk (AVX2: its first
  // three bytes, all of a shorter one, match, with the shortest pattern inside the chunk). Every
  // place where a pattern stands whole is one. Which patterns may start at a candidate its first
  // byte tells; their other bytes are still to be compared.
  ChunkMask candidates{};
};

// The 64 bits of a mask from position at (below kChunkBytes) on: bit i stands for at + i.
inline std::uint64_t bitsFrom(const ChunkMask& mask, std::size_t at) {
  const std::size_t w = at / 64;
  const std::size_t shift = at % 64;
  // Shifted in two steps, so that a shift of 0 takes nothing of the next word.
  return mask[w] >> shift | (mask[w + 1] << 1) << (63 - shift);
}

// Fills the masks for size bytes (at most kChunkBytes), all readable, and the patterns (at most
// kMaxChunkPatterns, each 1 to kMaxChunkPatternLength bytes long). Bits past the chunk's end in
// its last word are clear, and so are the candidates where not even the shortest pattern fits;
// later words are left as they were. One pass over the bytes gives both masks.
void classifyChunk(const char* bytes, std::size_t size, std::span<const FoldedPattern> patterns,
                   ChunkMasks& masks);
void classifyChunk(const char* bytes, std::size_t size, std::span<const FoldedPattern> patterns,
                   ChunkMasks& masks, Kernel kernel);

// How far past a block's end classifyBlock reads.
inline constexpr std::size_t kBlockPadding = 64 + kMaxChunkPatternLength;

// The masks of a block of any size, as classifyChunk makes them for a chunk, with the kernel in
// use: (size + 63) / 64 words of each, into special and candidates. The kBlockPadding bytes past
// the block's end must be readable; bits past its end are clear.
void classifyBlock(const char* bytes, std::size_t size, std::span<const FoldedPattern> patterns,
                   std::uint64_t* special, std::uint64_t* candidates);

// A run of whole lines at the start of some bytes, as the line reader reads them.
struct LineRun {
  std::size_t bytes = 0;      // the bytes of its lines, line ends included
  std::size_t lines = 0;      // at most the maxLines asked for
  std::size_t lastStart = 0;  // where its last line starts
};

// The longest run, of at most maxLines lines, of whole lines from the start of the size bytes,
// each ended by a CR, an LF or a CR LF and followed by another byte, of which none holds a NUL,
// a character 26 or the pattern (folded, 1 to kMaxChunkPatternLength bytes): the lines that a
// reader watching for the pattern only counts. The run ends well before the bytes do (where the
// last 64-byte step with the pattern's reach does not fit), so a short or empty run says nothing
// of what follows it. The second form uses the given kernel (or the widest available below it).
LineRun countLineRun(const char* bytes, std::size_t size, const FoldedPattern& pattern,
                     std::size_t maxLines);
LineRun countLineRun(const char* bytes, std::size_t size, const FoldedPattern& pattern,
                     std::size_t maxLines, Kernel kernel);

}  // namespace vortelin::text
