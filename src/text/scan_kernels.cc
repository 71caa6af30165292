#include "text/scan_kernels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORTELIN_X86 1
#endif

namespace vortelin::text {
namespace {

constexpr char kEndOfFile = 26;

// The kernel chosen at the first use: the one VORTELIN_KERNEL names, else the widest.
Kernel& chosenKernel() {
  static Kernel chosen = [] {
    const char* asked = std::getenv("VORTELIN_KERNEL");
    std::optional<Kernel> named = asked != nullptr ? kernelNamed(asked) : std::nullopt;
    Kernel wanted = named.value_or(Kernel::kAvx2);
    while (!kernelAvailable(wanted)) {
      wanted = static_cast<Kernel>(static_cast<int>(wanted) - 1);
    }
    return wanted;
  }();
  return chosen;
}

// The kernel itself when available, else the widest available one below it.
Kernel usable(Kernel kernel) {
  while (!kernelAvailable(kernel)) {
    kernel = static_cast<Kernel>(static_cast<int>(kernel) - 1);
  }
  return kernel;
}

// A needle's text and byte tests, as the searches take them.
struct NeedleView {
  std::string_view text;
  ByteTest head;
  ByteTest tail;
};

// The test for one needle byte. A letter A to Z matches both cases; a to z never matches, since
// no upper-case form holds it.
ByteTest byteTest(char needleByte) {
  const auto c = static_cast<unsigned char>(needleByte);
  if (c >= 'A' && c <= 'Z') {
    return {0x20, static_cast<unsigned char>(c | 0x20)};
  }
  if (c >= 'a' && c <= 'z') {
    return {0xFF, 0};
  }
  return {0, c};
}

// Tests the positions from first to last (inclusive) one by one.
bool scanPositions(const unsigned char* haystack, std::size_t first, std::size_t last,
                   const NeedleView& pattern) {
  const std::size_t tailOffset = pattern.text.size() - 1;
  for (std::size_t i = first; i <= last; ++i) {
    if ((haystack[i] | pattern.head.mask) == pattern.head.value &&
        (haystack[i + tailOffset] | pattern.tail.mask) == pattern.tail.value &&
        middleMatchesFolded(haystack + i, pattern.text)) {
      return true;
    }
  }
  return false;
}

// True when one of the places in the mask, counted from start, holds the pattern.
bool anyMatch(unsigned mask, const unsigned char* start, const NeedleView& pattern) {
  while (mask != 0) {
    if (middleMatchesFolded(start + __builtin_ctz(mask), pattern.text)) {
      return true;
    }
    mask &= mask - 1;
  }
  return false;
}

// The special bytes and pattern starts of words 64-byte words from bytes on, one byte at a
// time, into the masks from word first on. The bytes must be readable as far as the longest
// pattern reaches past the last word. Only a processor that stores the high byte first uses it.
[[maybe_unused]] void classifyWordsByByte(const unsigned char* bytes, std::size_t words,
                                          std::span<const FoldedPattern> patterns,
                                          ChunkMasks& masks, std::size_t first) {
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned char* block = bytes + 64 * w;
    std::uint64_t special = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      const unsigned char c = block[i];
      const bool hit = c == '\r' || c == '\n' || c == 0 || c == kEndOfFile;
      special |= static_cast<std::uint64_t>(hit) << i;
    }
    masks.special[first + w] = special;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      const FoldedPattern& p = patterns[k];
      const std::size_t distance = p.text.size() - 1;
      std::uint64_t starts = 0;
      for (std::size_t i = 0; i < 64; ++i) {
        const bool hit = (block[i] | p.head.mask) == p.head.value &&
                         (block[i + distance] | p.tail.mask) == p.tail.value;
        starts |= static_cast<std::uint64_t>(hit) << i;
      }
      masks.starts[k][first + w] = starts;
    }
  }
}

// Eight bytes at a time in a 64-bit integer, for processors without a vector kernel.
constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;
constexpr std::uint64_t kLowSeven = 0x7F7F7F7F7F7F7F7Full;

inline std::uint64_t eightBytes(const unsigned char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

// The high bit of each byte of x set when that byte is 0, and no other bit.
inline std::uint64_t zeroBytes(std::uint64_t x) {
  return ~(((x & kLowSeven) + kLowSeven) | x | kLowSeven);
}

// The eight high bits of the bytes of h (nothing else set) as the low eight bits of the result:
// each lands on its own bit, so no carry disturbs another.
inline std::uint64_t packHighBits(std::uint64_t h) {
  return ((h >> 7) * 0x0102040810204080ull) >> 56;
}

// The high bit of each byte set when the byte passes the test.
inline std::uint64_t passBytes(std::uint64_t x, const ByteTest& test) {
  return zeroBytes((x | kEveryByte * test.mask) ^ kEveryByte * test.value);
}

// As classifyWordsByByte, eight bytes a step; on a processor that stores the low byte first,
// where a byte's place in memory is its place in the integer.
void classifyWordsPlain(const unsigned char* bytes, std::size_t words,
                        std::span<const FoldedPattern> patterns, ChunkMasks& masks,
                        std::size_t first) {
  if constexpr (std::endian::native != std::endian::little) {
    classifyWordsByByte(bytes, words, patterns, masks, first);
  } else {
    for (std::size_t w = 0; w < words; ++w) {
      const unsigned char* block = bytes + 64 * w;
      std::uint64_t special = 0;
      for (std::size_t part = 0; part < 8; ++part) {
        const std::uint64_t x = eightBytes(block + 8 * part);
        const std::uint64_t hit =
            zeroBytes(x ^ kEveryByte * '\r') | zeroBytes(x ^ kEveryByte * '\n') | zeroBytes(x) |
            zeroBytes(x ^ kEveryByte * static_cast<unsigned char>(kEndOfFile));
        special |= packHighBits(hit) << 8 * part;
      }
      masks.special[first + w] = special;
      for (std::size_t k = 0; k < patterns.size(); ++k) {
        const FoldedPattern& p = patterns[k];
        const std::size_t distance = p.text.size() - 1;
        std::uint64_t starts = 0;
        for (std::size_t part = 0; part < 8; ++part) {
          const unsigned char* at = block + 8 * part;
          const std::uint64_t hit =
              passBytes(eightBytes(at), p.head) & passBytes(eightBytes(at + distance), p.tail);
          starts |= packHighBits(hit) << 8 * part;
        }
        masks.starts[k][first + w] = starts;
      }
    }
  }
}

#if defined(__SSE2__)

// Bit i set when byte i of the sixteen at p ends or interrupts a line.
inline std::uint64_t special16(const unsigned char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')),
                                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))),
                                   _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                                _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kEndOfFile))));
  return static_cast<std::uint16_t>(_mm_movemask_epi8(hit));
}

// A pattern's first and last byte tests, sixteen times over.
struct Tests16 {
  __m128i headMask;
  __m128i headValue;
  __m128i tailMask;
  __m128i tailValue;
  std::size_t distance;
};

template <typename Pattern>
Tests16 tests16(const Pattern& p) {
  return {_mm_set1_epi8(static_cast<char>(p.head.mask)),
          _mm_set1_epi8(static_cast<char>(p.head.value)),
          _mm_set1_epi8(static_cast<char>(p.tail.mask)),
          _mm_set1_epi8(static_cast<char>(p.tail.value)), p.text.size() - 1};
}

// Bit i set when the pattern's first and last byte tests pass at position i of the sixteen at p.
inline unsigned starts16(const unsigned char* p, const Tests16& t) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + t.distance));
  const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(first, t.headMask), t.headValue),
                                    _mm_cmpeq_epi8(_mm_or_si128(last, t.tailMask), t.tailValue));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

void classifyWordsSse2(const unsigned char* bytes, std::size_t words,
                       std::span<const FoldedPattern> patterns, ChunkMasks& masks,
                       std::size_t first) {
  std::array<Tests16, kMaxChunkPatterns> tests{};
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    tests[k] = tests16(patterns[k]);
  }
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned char* block = bytes + 64 * w;
    masks.special[first + w] = special16(block) | special16(block + 16) << 16 |
                               special16(block + 32) << 32 | special16(block + 48) << 48;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      std::uint64_t starts = 0;
      for (std::size_t part = 0; part < 4; ++part) {
        starts |= static_cast<std::uint64_t>(starts16(block + 16 * part, tests[k])) << 16 * part;
      }
      masks.starts[k][first + w] = starts;
    }
  }
}

// The folded search sixteen candidate positions at a time, for haystacks of at least sixteen
// positions: a position is looked at closely only when the first and last bytes both match.
bool searchSse2(const unsigned char* bytes, std::size_t positions, const NeedleView& pattern) {
  const Tests16 tests = tests16(pattern);
  std::size_t i = 0;
  for (; i + 16 <= positions; i += 16) {
    if (anyMatch(starts16(bytes + i, tests), bytes + i, pattern)) {
      return true;
    }
  }
  // The last positions in one block that overlaps the one before; its first positions were
  // tested already.
  if (i < positions) {
    const std::size_t start = positions - 16;
    const unsigned skip = static_cast<unsigned>(i - start);
    return anyMatch(starts16(bytes + start, tests) & (~0u << skip), bytes + start, pattern);
  }
  return false;
}

#endif

#if defined(VORTELIN_X86)

#define VORTELIN_AVX2 __attribute__((target("avx2")))

VORTELIN_AVX2 inline std::uint64_t special32(const unsigned char* p) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hit =
      _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')),
                                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n'))),
                      _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()),
                                      _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndOfFile))));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
}

// A pattern's first and last byte tests, thirty-two times over.
struct Tests32 {
  __m256i headMask;
  __m256i headValue;
  __m256i tailMask;
  __m256i tailValue;
  std::size_t distance;
};

template <typename Pattern>
VORTELIN_AVX2 Tests32 tests32(const Pattern& p) {
  return {_mm256_set1_epi8(static_cast<char>(p.head.mask)),
          _mm256_set1_epi8(static_cast<char>(p.head.value)),
          _mm256_set1_epi8(static_cast<char>(p.tail.mask)),
          _mm256_set1_epi8(static_cast<char>(p.tail.value)), p.text.size() - 1};
}

VORTELIN_AVX2 inline unsigned starts32(const unsigned char* p, const Tests32& t) {
  const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + t.distance));
  const __m256i hit =
      _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(first, t.headMask), t.headValue),
                       _mm256_cmpeq_epi8(_mm256_or_si256(last, t.tailMask), t.tailValue));
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

VORTELIN_AVX2 void classifyWordsAvx2(const unsigned char* bytes, std::size_t words,
                                     std::span<const FoldedPattern> patterns, ChunkMasks& masks,
                                     std::size_t first) {
  std::array<Tests32, kMaxChunkPatterns> tests{};
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    tests[k] = tests32(patterns[k]);
  }
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned char* block = bytes + 64 * w;
    masks.special[first + w] = special32(block) | special32(block + 32) << 32;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      masks.starts[k][first + w] = starts32(block, tests[k]) |
                                   static_cast<std::uint64_t>(starts32(block + 32, tests[k])) << 32;
    }
  }
}

// The folded search thirty-two positions at a time, for haystacks of at least thirty-two.
VORTELIN_AVX2 bool searchAvx2(const unsigned char* bytes, std::size_t positions,
                              const NeedleView& pattern) {
  const Tests32 tests = tests32(pattern);
  std::size_t i = 0;
  for (; i + 32 <= positions; i += 32) {
    if (anyMatch(starts32(bytes + i, tests), bytes + i, pattern)) {
      return true;
    }
  }
  if (i < positions) {
    const std::size_t start = positions - 32;
    const unsigned skip = static_cast<unsigned>(i - start);
    return anyMatch(starts32(bytes + start, tests) & (~0u << skip), bytes + start, pattern);
  }
  return false;
}

#endif

// The kernel's classification of whole words.
void classifyWords(Kernel kernel, const unsigned char* bytes, std::size_t words,
                   std::span<const FoldedPattern> patterns, ChunkMasks& masks, std::size_t first) {
  switch (kernel) {
#if defined(VORTELIN_X86)
    case Kernel::kAvx2:
      classifyWordsAvx2(bytes, words, patterns, masks, first);
      return;
#endif
#if defined(__SSE2__)
    case Kernel::kSse2:
      classifyWordsSse2(bytes, words, patterns, masks, first);
      return;
#endif
    default:
      classifyWordsPlain(bytes, words, patterns, masks, first);
      return;
  }
}

// Clears the bits of a mask from position from on.
void clearFrom(ChunkMask& mask, std::size_t from, std::size_t words) {
  for (std::size_t w = from / 64; w < words; ++w) {
    const std::size_t low = w * 64 < from ? from - w * 64 : 0;
    mask[w] &= low == 0 ? 0 : ~0ull >> (64 - low);
  }
}

}  // namespace

bool kernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::kPlain:
      return true;
    case Kernel::kSse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case Kernel::kAvx2:
#if defined(VORTELIN_X86)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

Kernel activeKernel() { return chosenKernel(); }

Kernel forceKernel(Kernel kernel) { return chosenKernel() = usable(kernel); }

std::string_view kernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::kPlain:
      return "plain";
    case Kernel::kSse2:
      return "sse2";
    case Kernel::kAvx2:
      return "avx2";
  }
  return "plain";
}

std::optional<Kernel> kernelNamed(std::string_view name) {
  for (Kernel kernel : {Kernel::kPlain, Kernel::kSse2, Kernel::kAvx2}) {
    if (kernelName(kernel) == name) {
      return kernel;
    }
  }
  return std::nullopt;
}

FoldedPattern foldedPattern(std::string_view text) {
  FoldedPattern pattern;
  pattern.text.assign(text);
  if (!text.empty()) {
    pattern.head = byteTest(text.front());
    pattern.tail = byteTest(text.back());
  }
  return pattern;
}

FoldedWords foldedWords(std::string_view needle) {
  FoldedWords words;
  needle = needle.substr(0, kMaxChunkPatternLength);
  words.count = (needle.size() + 7) / 8;
  std::array<unsigned char, kMaxChunkPatternLength> fold{};
  std::array<unsigned char, kMaxChunkPatternLength> value{};
  std::array<unsigned char, kMaxChunkPatternLength> care{};
  for (std::size_t i = 0; i < needle.size(); ++i) {
    const ByteTest test = byteTest(needle[i]);
    fold[i] = test.mask;
    value[i] = test.value;
    care[i] = 0xFF;
  }
  for (std::size_t k = 0; k < words.count; ++k) {
    std::memcpy(&words.fold[k], fold.data() + 8 * k, 8);
    std::memcpy(&words.value[k], value.data() + 8 * k, 8);
    std::memcpy(&words.care[k], care.data() + 8 * k, 8);
  }
  return words;
}

namespace {

// The folded search with the widest of the kernel's forms that the haystack's length suits; the
// kernel must be available.
bool searchFolded(std::string_view haystack, const NeedleView& needle, Kernel kernel) {
  const std::size_t n = needle.text.size();
  if (n == 0 || n > haystack.size()) {
    return n == 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t positions = haystack.size() - n + 1;
#if defined(VORTELIN_X86)
  if (kernel == Kernel::kAvx2 && positions >= 32) {
    return searchAvx2(bytes, positions, needle);
  }
#endif
#if defined(__SSE2__)
  if (kernel != Kernel::kPlain && positions >= 16) {
    return searchSse2(bytes, positions, needle);
  }
#endif
  return scanPositions(bytes, 0, positions - 1, needle);
}

}  // namespace

bool containsFoldedPattern(std::string_view haystack, const FoldedPattern& pattern) {
  return searchFolded(haystack, {pattern.text, pattern.head, pattern.tail}, chosenKernel());
}

bool containsFoldedPattern(std::string_view haystack, const FoldedPattern& pattern, Kernel kernel) {
  return searchFolded(haystack, {pattern.text, pattern.head, pattern.tail}, usable(kernel));
}

bool containsFoldedText(std::string_view haystack, std::string_view needle, Kernel kernel) {
  if (needle.empty()) {
    return true;
  }
  return searchFolded(haystack, {needle, byteTest(needle.front()), byteTest(needle.back())},
                      usable(kernel));
}

void classifyChunk(const char* bytes, std::size_t size, std::span<const FoldedPattern> patterns,
                   ChunkMasks& masks) {
  classifyChunk(bytes, size, patterns, masks, chosenKernel());
}

void classifyChunk(const char* bytes, std::size_t size, std::span<const FoldedPattern> patterns,
                   ChunkMasks& masks, Kernel kernel) {
  kernel = usable(kernel);
  size = std::min(size, kChunkBytes);
  patterns = patterns.first(std::min(patterns.size(), kMaxChunkPatterns));
  std::size_t reach = 0;  // how far the longest pattern's last byte lies past its first
  for (const FoldedPattern& p : patterns) {
    reach = std::max(reach, p.text.size() - 1);
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  // The words whose every load stays inside the chunk go straight from it; the rest from a
  // copy padded with zeros, whose bits past the end are then cleared.
  const std::size_t direct = size >= 64 + reach ? (size - 64 - reach) / 64 + 1 : 0;
  const std::size_t words = (size + 63) / 64;
  classifyWords(kernel, data, direct, patterns, masks, 0);
  if (words > direct) {
    alignas(64) unsigned char padded[3 * 64 + kMaxChunkPatternLength] = {};
    std::memcpy(padded, data + 64 * direct, size - 64 * direct);
    classifyWords(kernel, padded, words - direct, patterns, masks, direct);
    clearFrom(masks.special, size, words);
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      const std::size_t n = patterns[k].text.size();
      clearFrom(masks.starts[k], size >= n ? size - n + 1 : 0, words);
    }
  }
}

}  // namespace vortelin::text
