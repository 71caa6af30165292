#include "text/scan_kernels.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORTELIN_X86 1
#endif

namespace vortelin::text {
namespace {

constexpr char kEndOfFile = 26;

// A step inlined into each kernel's function, compiled for that kernel's instructions.
#define VORTELIN_RUN_STEP inline __attribute__((always_inline))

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
inline bool anyMatch(std::uint64_t mask, const unsigned char* start, const NeedleView& pattern) {
  for (; mask != 0; mask &= mask - 1) {
    if (middleMatchesFolded(start + std::countr_zero(mask), pattern.text)) {
      return true;
    }
  }
  return false;
}

// Where the classification of whole words goes: one word of each mask per 64 bytes.
struct WordMasks {
  std::uint64_t* special;
  std::uint64_t* candidates;
};

// The special bytes and pattern starts of words 64-byte words from bytes on, one byte at a
// time, into the masks. The bytes must be readable as far as the longest
// pattern reaches past the last word. Only a processor that stores the high byte first uses it.
[[maybe_unused]] void classifyWordsByByte(const unsigned char* bytes, std::size_t words,
                                          std::span<const FoldedPattern> patterns,
                                          WordMasks masks) {
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned char* block = bytes + 64 * w;
    std::uint64_t special = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      const unsigned char c = block[i];
      const bool hit = c == '\r' || c == '\n' || c == 0 || c == kEndOfFile;
      special |= static_cast<std::uint64_t>(hit) << i;
    }
    masks.special[w] = special;
    std::uint64_t candidates = 0;
    for (const FoldedPattern& p : patterns) {
      const std::size_t distance = p.text.size() - 1;
      for (std::size_t i = 0; i < 64; ++i) {
        const bool hit = (block[i] | p.head.mask) == p.head.value &&
                         (block[i + distance] | p.tail.mask) == p.tail.value;
        candidates |= static_cast<std::uint64_t>(hit) << i;
      }
    }
    masks.candidates[w] = candidates;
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
                        std::span<const FoldedPattern> patterns, WordMasks masks) {
  if constexpr (std::endian::native != std::endian::little) {
    classifyWordsByByte(bytes, words, patterns, masks);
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
      masks.special[w] = special;
      std::uint64_t candidates = 0;
      for (std::size_t part = 0; part < 8; ++part) {
        const unsigned char* at = block + 8 * part;
        std::uint64_t hit = 0;
        for (const FoldedPattern& p : patterns) {
          hit |= passBytes(eightBytes(at), p.head) &
                 passBytes(eightBytes(at + p.text.size() - 1), p.tail);
        }
        candidates |= packHighBits(hit) << 8 * part;
      }
      masks.candidates[w] = candidates;
    }
  }
}

// The folded search one position at a time.
bool searchPlain(const unsigned char* bytes, std::size_t positions, const NeedleView& pattern) {
  return scanPositions(bytes, 0, positions - 1, pattern);
}

bool plainTextPlain(const unsigned char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (kControlBytes[bytes[i]]) {
      return false;
    }
  }
  return true;
}

// The bits of one 64-byte word for a run of lines: its line ends (LF, and CR not followed by LF),
// and the places where it may stop: its NUL bytes and characters 26, and the places where a quick
// test of the pattern's edge bytes passes (the whole pattern still to be compared there).
struct RunWord {
  std::uint64_t ends = 0;
  std::uint64_t stops = 0;
};

RunWord runWord(const unsigned char* p, const NeedleView& pattern);

// The bits set in x: with the processor's instruction in a kernel built for it (its tests say
// so), else eight bytes summed at once, which beats the library's call that std::popcount
// makes without the instruction.
template <typename Tests>
VORTELIN_RUN_STEP std::size_t countBits(std::uint64_t x) {
  if constexpr (requires { Tests::kCountInstruction; }) {
    if constexpr (Tests::kCountInstruction) {
      return static_cast<std::size_t>(__builtin_popcountll(x));
    }
  }
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<std::size_t>((x * kEveryByte) >> 56);
}

// The run of whole lines from bytes on that countLineRun describes, the words' bits made by
// runWord(p, tests) for the 64 bytes at p, which reads as far as p + 64 and the pattern's last
// byte from its last place; at each place where the word may stop, the byte or the whole pattern
// tells whether it does.
template <typename Tests>
VORTELIN_RUN_STEP LineRun lineRunWith(const unsigned char* bytes, std::size_t size,
                                      const NeedleView& pattern, std::size_t maxLines,
                                      const Tests& tests) {
  LineRun run;
  if (maxLines == 0) {
    return run;
  }
  const std::size_t reach = std::max<std::size_t>(pattern.text.size() - 1, 1);
  for (std::size_t at = 0; at + 64 + reach <= size; at += 64) {
    const RunWord bits = runWord(bytes + at, tests);
    std::uint64_t ends = bits.ends;
    bool stopped = false;
    for (std::uint64_t c = bits.stops; c != 0; c &= c - 1) {
      const auto i = static_cast<std::size_t>(std::countr_zero(c));
      const unsigned char* const place = bytes + at + i;
      if (*place == 0 || *place == kEndOfFile || matchesFoldedBytes(place, pattern.text)) {
        // The line that holds the first stop is not the run's.
        ends &= (1ull << i) - 1;
        stopped = true;
        break;
      }
    }
    std::size_t count = countBits<Tests>(ends);
    if (run.lines + count >= maxLines) {
      for (; run.lines + count > maxLines; --count) {
        ends &= ~(1ull << (63 - std::countl_zero(ends)));
      }
      stopped = true;
    }
    if (ends != 0) {
      const std::uint64_t high = 1ull << (63 - std::countl_zero(ends));
      const std::uint64_t below = ends & ~high;
      run.lastStart =
          below != 0 ? at + static_cast<std::size_t>(64 - std::countl_zero(below)) : run.bytes;
      run.bytes = at + static_cast<std::size_t>(64 - std::countl_zero(ends));
      run.lines += count;
    }
    if (stopped) {
      break;
    }
  }
  return run;
}

// The bits of a word eight bytes a step, where a byte's place in memory is its place in the
// integer; else byte by byte.
RunWord runWord(const unsigned char* p, const NeedleView& pattern) {
  RunWord bits;
  const std::size_t distance = pattern.text.size() - 1;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < 64; ++i) {
      const unsigned char c = p[i];
      const bool end = c == '\n' || (c == '\r' && p[i + 1] != '\n');
      bits.ends |= static_cast<std::uint64_t>(end) << i;
      const bool hit = (c | pattern.head.mask) == pattern.head.value &&
                       (p[i + distance] | pattern.tail.mask) == pattern.tail.value;
      bits.stops |= static_cast<std::uint64_t>(c == 0 || c == kEndOfFile || hit) << i;
    }
  } else {
    for (std::size_t part = 0; part < 8; ++part) {
      const unsigned char* at = p + 8 * part;
      const std::uint64_t x = eightBytes(at);
      const std::uint64_t lone =
          zeroBytes(x ^ kEveryByte * '\r') & ~zeroBytes(eightBytes(at + 1) ^ kEveryByte * '\n');
      bits.ends |= packHighBits(zeroBytes(x ^ kEveryByte * '\n') | lone) << 8 * part;
      bits.stops |=
          packHighBits(
              zeroBytes(x) | zeroBytes(x ^ kEveryByte * static_cast<unsigned char>(kEndOfFile)) |
              (passBytes(x, pattern.head) & passBytes(eightBytes(at + distance), pattern.tail)))
          << 8 * part;
    }
  }
  return bits;
}

LineRun lineRunPlain(const unsigned char* bytes, std::size_t size, const NeedleView& pattern,
                     std::size_t maxLines) {
  return lineRunWith(bytes, size, pattern, maxLines, pattern);
}

// The vector kernels: one algorithm, written once against a vector of V::kWidth bytes that
// offers loads, byte splats, byte-wise |, &, == and unsigned minimum, and the mask of its bytes'
// high bits. Each width instantiates it in a function compiled for that width's instructions:
// the algorithm's steps are always inlined into it, and the vector's operations, plain inline
// functions, are inlined there in turn, where the instructions they need are allowed.
#define VORTELIN_STEP inline __attribute__((always_inline))

// A pattern's first and last byte tests, V::kWidth times over.
template <typename V>
struct EdgeTests {
  static constexpr bool kCountInstruction = V::kCountInstruction;
  V headMask;
  V headValue;
  V tailMask;
  V tailValue;
  std::size_t distance;
};

template <typename V, typename Pattern>
VORTELIN_STEP EdgeTests<V> edgeTests(const Pattern& p) {
  return {V::splat(p.head.mask), V::splat(p.head.value), V::splat(p.tail.mask),
          V::splat(p.tail.value), p.text.size() - 1};
}

// Bit i set when byte i of the V::kWidth at p ends or interrupts a line.
template <typename V>
VORTELIN_STEP std::uint64_t specialBits(const unsigned char* p) {
  const V bytes = V::load(p);
  return ((bytes == V::splat('\r')) | (bytes == V::splat('\n')) | (bytes == V::splat(0)) |
          (bytes == V::splat(kEndOfFile)))
      .bits();
}

// Byte i all ones when the pattern's first and last byte tests pass at position i of the
// V::kWidth at p, else 0.
template <typename V>
VORTELIN_STEP V startVector(const unsigned char* p, const EdgeTests<V>& t) {
  return ((V::load(p) | t.headMask) == t.headValue) &
         ((V::load(p + t.distance) | t.tailMask) == t.tailValue);
}

// The same as bits: bit i for position i.
template <typename V>
VORTELIN_STEP std::uint64_t startBits(const unsigned char* p, const EdgeTests<V>& t) {
  return startVector(p, t).bits();
}

// The masks of words 64-byte words for count patterns, a number the compiler knows, so that the
// tests of each step are laid out one after another without a loop over the patterns.
template <typename V, std::size_t count>
VORTELIN_STEP void classifyWordsFor(const unsigned char* bytes, std::size_t words,
                                    const EdgeTests<V>* tests, WordMasks masks) {
  constexpr std::size_t kWidth = V::kWidth;
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned char* block = bytes + 64 * w;
    std::uint64_t special = 0;
    for (std::size_t part = 0; part < 64; part += kWidth) {
      special |= specialBits<V>(block + part) << part;
    }
    masks.special[w] = special;
    std::uint64_t candidates = 0;
    if constexpr (count > 0) {
      for (std::size_t part = 0; part < 64; part += kWidth) {
        V hit = startVector(block + part, tests[0]);
        for (std::size_t k = 1; k < count; ++k) {
          hit = hit | startVector(block + part, tests[k]);
        }
        candidates |= hit.bits() << part;
      }
    }
    masks.candidates[w] = candidates;
  }
}

template <typename V>
VORTELIN_STEP void classifyWordsWith(const unsigned char* bytes, std::size_t words,
                                     std::span<const FoldedPattern> patterns, WordMasks masks) {
  EdgeTests<V> tests[kMaxChunkPatterns];
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    tests[k] = edgeTests<V>(patterns[k]);
  }
  static_assert(kMaxChunkPatterns == 8);
  switch (patterns.size()) {
    case 0:
      return classifyWordsFor<V, 0>(bytes, words, tests, masks);
    case 1:
      return classifyWordsFor<V, 1>(bytes, words, tests, masks);
    case 2:
      return classifyWordsFor<V, 2>(bytes, words, tests, masks);
    case 3:
      return classifyWordsFor<V, 3>(bytes, words, tests, masks);
    case 4:
      return classifyWordsFor<V, 4>(bytes, words, tests, masks);
    case 5:
      return classifyWordsFor<V, 5>(bytes, words, tests, masks);
    case 6:
      return classifyWordsFor<V, 6>(bytes, words, tests, masks);
    case 7:
      return classifyWordsFor<V, 7>(bytes, words, tests, masks);
    default:
      return classifyWordsFor<V, 8>(bytes, words, tests, masks);
  }
}

// The folded search V::kWidth candidate positions at a time, for haystacks of at least that many
// positions: a position is looked at closely only when the first and last bytes both match.
template <typename V>
VORTELIN_STEP bool searchWith(const unsigned char* bytes, std::size_t positions,
                              const NeedleView& pattern) {
  constexpr std::size_t kWidth = V::kWidth;
  if (positions < kWidth) {
    return scanPositions(bytes, 0, positions - 1, pattern);
  }
  const EdgeTests<V> tests = edgeTests<V>(pattern);
  std::size_t i = 0;
  for (; i + kWidth <= positions; i += kWidth) {
    if (anyMatch(startBits<V>(bytes + i, tests), bytes + i, pattern)) {
      return true;
    }
  }
  // The last positions in one step that overlaps the one before; its first positions were
  // tested already.
  if (i < positions) {
    const std::size_t start = positions - kWidth;
    return anyMatch(startBits<V>(bytes + start, tests) & (~0ull << (i - start)), bytes + start,
                    pattern);
  }
  return false;
}

// isPlainText V::kWidth bytes at a time, the last step overlapping the one before. Every control
// byte is below 32, so only a step that holds a byte below 32 is looked at byte by byte.
template <typename V>
VORTELIN_STEP bool plainTextWith(const unsigned char* bytes, std::size_t size) {
  constexpr std::size_t kWidth = V::kWidth;
  if (size < kWidth) {
    return plainTextPlain(bytes, size);
  }
  const V highestLow = V::splat(31);
  bool plain = true;
  for (std::size_t at = 0; plain && at < size; at += kWidth) {
    const std::size_t start = at + kWidth <= size ? at : size - kWidth;
    const V step = V::load(bytes + start);
    plain =
        (V::minimum(step, highestLow) == step).bits() == 0 || plainTextPlain(bytes + start, kWidth);
  }
  return plain;
}

// The quick test of a run's pattern for the vector kernels: its first two bytes, the second
// read in the same load as the byte after a CR (a pattern of one byte passes any second byte).
template <typename V>
struct PairTests {
  static constexpr bool kCountInstruction = V::kCountInstruction;
  V firstMask;
  V firstValue;
  V secondMask;
  V secondValue;
};

// The stops of the V::kWidth bytes at p, all ones where the step may stop: a NUL, a character 26,
// a place where the pattern's first two bytes pass; next holds the bytes from p + 1 on.
template <typename V>
VORTELIN_STEP V stopVector(V x, V next, const PairTests<V>& tests) {
  return (x == V::splat(0)) | (x == V::splat(kEndOfFile)) |
         (((x | tests.firstMask) == tests.firstValue) &
          ((next | tests.secondMask) == tests.secondValue));
}

// The bits of a word for a run of lines, V::kWidth bytes a step: two loads a step, at p and at
// p + 1, serve the line ends and the pattern's test alike. The stops of the steps are gathered
// in one vector, whose bits are made only when it holds one.
template <typename V>
VORTELIN_STEP RunWord runWord(const unsigned char* p, const PairTests<V>& tests) {
  RunWord bits;
  V anyStop = V::splat(0);
  for (std::size_t part = 0; part < 64; part += V::kWidth) {
    const V x = V::load(p + part);
    const V next = V::load(p + part + 1);
    const V lone = V::andNot(next == V::splat('\n'), x == V::splat('\r'));
    bits.ends |= ((x == V::splat('\n')) | lone).bits() << part;
    anyStop = anyStop | stopVector(x, next, tests);
  }
  if (anyStop.bits() != 0) {
    for (std::size_t part = 0; part < 64; part += V::kWidth) {
      bits.stops |= stopVector(V::load(p + part), V::load(p + part + 1), tests).bits() << part;
    }
  }
  return bits;
}

template <typename V>
VORTELIN_STEP LineRun lineRunVector(const unsigned char* bytes, std::size_t size,
                                    const NeedleView& pattern, std::size_t maxLines) {
  const ByteTest second =
      pattern.text.size() > 1 ? byteTest(pattern.text[1]) : ByteTest{0xFF, 0xFF};
  const PairTests<V> tests{V::splat(pattern.head.mask), V::splat(pattern.head.value),
                           V::splat(second.mask), V::splat(second.value)};
  return lineRunWith(bytes, size, pattern, maxLines, tests);
}

#if defined(__SSE2__)

// Sixteen bytes in an SSE2 register.
struct Sse2Bytes {
  static constexpr std::size_t kWidth = 16;
  static constexpr bool kCountInstruction = false;
  __m128i v;

  static Sse2Bytes load(const unsigned char* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))};
  }
  static Sse2Bytes splat(unsigned char c) { return {_mm_set1_epi8(static_cast<char>(c))}; }
  static Sse2Bytes minimum(Sse2Bytes a, Sse2Bytes b) { return {_mm_min_epu8(a.v, b.v)}; }
  // The bytes of b where a is 0.
  static Sse2Bytes andNot(Sse2Bytes a, Sse2Bytes b) { return {_mm_andnot_si128(a.v, b.v)}; }
  friend Sse2Bytes operator|(Sse2Bytes a, Sse2Bytes b) { return {_mm_or_si128(a.v, b.v)}; }
  friend Sse2Bytes operator&(Sse2Bytes a, Sse2Bytes b) { return {_mm_and_si128(a.v, b.v)}; }
  friend Sse2Bytes operator==(Sse2Bytes a, Sse2Bytes b) { return {_mm_cmpeq_epi8(a.v, b.v)}; }
  std::uint64_t bits() const { return static_cast<std::uint16_t>(_mm_movemask_epi8(v)); }
};

void classifyWordsSse2(const unsigned char* bytes, std::size_t words,
                       std::span<const FoldedPattern> patterns, WordMasks masks) {
  classifyWordsWith<Sse2Bytes>(bytes, words, patterns, masks);
}

bool searchSse2(const unsigned char* bytes, std::size_t positions, const NeedleView& pattern) {
  return searchWith<Sse2Bytes>(bytes, positions, pattern);
}

bool plainTextSse2(const unsigned char* bytes, std::size_t size) {
  return plainTextWith<Sse2Bytes>(bytes, size);
}

LineRun lineRunSse2(const unsigned char* bytes, std::size_t size, const NeedleView& pattern,
                    std::size_t maxLines) {
  return lineRunVector<Sse2Bytes>(bytes, size, pattern, maxLines);
}

#endif

#if defined(VORTELIN_X86)

// Built for AVX2 (and the bit count that comes with it) whatever the build's own target: used
// only where the processor has both.
#define VORTELIN_AVX2 __attribute__((target("avx2,popcnt")))

// Thirty-two bytes in an AVX2 register.
struct Avx2Bytes {
  static constexpr std::size_t kWidth = 32;
  static constexpr bool kCountInstruction = true;  // every processor with AVX2 has POPCNT
  __m256i v;

  VORTELIN_AVX2 inline static Avx2Bytes load(const unsigned char* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
  }
  VORTELIN_AVX2 inline static Avx2Bytes splat(unsigned char c) {
    return {_mm256_set1_epi8(static_cast<char>(c))};
  }
  VORTELIN_AVX2 inline static Avx2Bytes minimum(Avx2Bytes a, Avx2Bytes b) {
    return {_mm256_min_epu8(a.v, b.v)};
  }
  VORTELIN_AVX2 inline static Avx2Bytes andNot(Avx2Bytes a, Avx2Bytes b) {
    return {_mm256_andnot_si256(a.v, b.v)};
  }
  VORTELIN_AVX2 inline friend Avx2Bytes operator|(Avx2Bytes a, Avx2Bytes b) {
    return {_mm256_or_si256(a.v, b.v)};
  }
  VORTELIN_AVX2 inline friend Avx2Bytes operator&(Avx2Bytes a, Avx2Bytes b) {
    return {_mm256_and_si256(a.v, b.v)};
  }
  VORTELIN_AVX2 inline friend Avx2Bytes operator==(Avx2Bytes a, Avx2Bytes b) {
    return {_mm256_cmpeq_epi8(a.v, b.v)};
  }
  VORTELIN_AVX2 inline std::uint64_t bits() const {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
  }
};

// How many leading bytes of each pattern the AVX2 classification tests.
constexpr std::size_t kPrefixBytes = 3;

// Tables of nibbles for byte lookups (vpshufb), 32 bytes: the same 16 in both lanes. A byte b
// passes the tests of the bits set in both lo[b & 15] and hi[b >> 4].
struct NibbleTables {
  alignas(32) std::array<unsigned char, 32> lo{};
  alignas(32) std::array<unsigned char, 32> hi{};

  // Makes the bytes of which the given test holds pass the bit's test; the bit's other bytes
  // must pass it too, or be exactly those whose two nibbles both pass: a set of bytes that
  // differ in one nibble only (a letter's two cases), or all bytes.
  template <typename Passes>
  void add(unsigned char bit, Passes&& passes) {
    for (int byte = 0; byte < 256; ++byte) {
      if (passes(static_cast<unsigned char>(byte))) {
        for (std::size_t lane : {0u, 16u}) {
          lo[lane + static_cast<std::size_t>(byte & 15)] |= bit;
          hi[lane + static_cast<std::size_t>(byte >> 4)] |= bit;
        }
      }
    }
  }
};

// The bits of the tables that the 32 bytes each pass, byte by byte.
VORTELIN_AVX2 inline __m256i lookUp(__m256i bytes, __m256i lo, __m256i hi) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  return _mm256_and_si256(
      _mm256_shuffle_epi8(lo, _mm256_and_si256(bytes, nibble)),
      _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
}

VORTELIN_AVX2 inline __m256i loadBytes(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

VORTELIN_AVX2 inline __m256i nibbleTable(const std::array<unsigned char, 32>& table) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(table.data()));
}

// Bit i set when byte i of the 32 is not 0.
VORTELIN_AVX2 inline std::uint64_t nonZeroBits(__m256i bytes) {
  return ~static_cast<std::uint64_t>(static_cast<std::uint32_t>(
             _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())))) &
         0xFFFFFFFFull;
}

// The tables of classifyWordsAvx2 for a set of patterns, made once for each set a thread meets
// (a reader's patterns stay the same over its whole input).
struct PrefixLookups {
  bool made = false;
  std::vector<std::string> texts;
  NibbleTables special;
  std::array<NibbleTables, kPrefixBytes> prefix;
};

const PrefixLookups& prefixLookups(std::span<const FoldedPattern> patterns) {
  thread_local PrefixLookups lookups;
  if (lookups.made &&
      std::equal(lookups.texts.begin(), lookups.texts.end(), patterns.begin(), patterns.end(),
                 [](const std::string& text, const FoldedPattern& p) { return text == p.text; })) {
    return lookups;
  }
  lookups = PrefixLookups{};
  lookups.made = true;
  lookups.special.add(1, [](unsigned char b) { return b == 0 || b == '\n' || b == '\r'; });
  lookups.special.add(2, [](unsigned char b) { return b == kEndOfFile; });
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    const std::string& text = patterns[k].text;
    lookups.texts.push_back(text);
    const auto bit = static_cast<unsigned char>(1u << k);
    for (std::size_t j = 0; j < kPrefixBytes; ++j) {
      if (j >= text.size()) {
        lookups.prefix[j].add(bit, [](unsigned char) { return true; });
      } else {
        const auto wanted = static_cast<unsigned char>(text[j]);
        lookups.prefix[j].add(bit, [wanted](unsigned char b) { return kUpperCase[b] == wanted; });
      }
    }
  }
  return lookups;
}

// The masks with byte lookups: a byte ends or interrupts a line when it passes one of two tests
// (high nibble 0 and low nibble 0, A or D; or 1A); a candidate is a place where the first
// kPrefixBytes bytes of a pattern (all of a shorter one) match, one bit of the lookups for each
// pattern. The verdict at each candidate compares the whole pattern, so these candidates, a
// different choice of places from the other kernels', give the same answers.
VORTELIN_AVX2 void classifyWordsAvx2(const unsigned char* bytes, std::size_t words,
                                     std::span<const FoldedPattern> patterns, WordMasks masks) {
  const PrefixLookups& lookups = prefixLookups(patterns);
  const NibbleTables& special = lookups.special;
  const std::array<NibbleTables, kPrefixBytes>& prefix = lookups.prefix;
  const __m256i specialLo = nibbleTable(special.lo);
  const __m256i specialHi = nibbleTable(special.hi);
  __m256i lo[kPrefixBytes];
  __m256i hi[kPrefixBytes];
  for (std::size_t j = 0; j < kPrefixBytes; ++j) {
    lo[j] = nibbleTable(prefix[j].lo);
    hi[j] = nibbleTable(prefix[j].hi);
  }
  for (std::size_t w = 0; w < words; ++w) {
    const unsigned char* block = bytes + 64 * w;
    std::uint64_t specialBits = 0;
    std::uint64_t candidates = 0;
    for (std::size_t part = 0; part < 64; part += 32) {
      const __m256i first = loadBytes(block + part);
      specialBits |= nonZeroBits(lookUp(first, specialLo, specialHi)) << part;
      if (!patterns.empty()) {
        __m256i held = lookUp(first, lo[0], hi[0]);
        for (std::size_t j = 1; j < kPrefixBytes; ++j) {
          held = _mm256_and_si256(held, lookUp(loadBytes(block + part + j), lo[j], hi[j]));
        }
        candidates |= nonZeroBits(held) << part;
      }
    }
    masks.special[w] = specialBits;
    masks.candidates[w] = candidates;
  }
}

VORTELIN_AVX2 bool searchAvx2(const unsigned char* bytes, std::size_t positions,
                              const NeedleView& pattern) {
  return searchWith<Avx2Bytes>(bytes, positions, pattern);
}

VORTELIN_AVX2 bool plainTextAvx2(const unsigned char* bytes, std::size_t size) {
  return plainTextWith<Avx2Bytes>(bytes, size);
}

VORTELIN_AVX2 LineRun lineRunAvx2(const unsigned char* bytes, std::size_t size,
                                  const NeedleView& pattern, std::size_t maxLines) {
  return lineRunVector<Avx2Bytes>(bytes, size, pattern, maxLines);
}

#endif

// A kernel's forms of the scans.
struct KernelForms {
  void (*classifyWords)(const unsigned char* bytes, std::size_t words,
                        std::span<const FoldedPattern> patterns, WordMasks masks);
  // For at least one position.
  bool (*search)(const unsigned char* bytes, std::size_t positions, const NeedleView& pattern);
  bool (*plainText)(const unsigned char* bytes, std::size_t size);
  LineRun (*lineRun)(const unsigned char* bytes, std::size_t size, const NeedleView& pattern,
                     std::size_t maxLines);
};

// The forms of an available kernel.
KernelForms formsOf(Kernel kernel) {
  switch (kernel) {
#if defined(VORTELIN_X86)
    case Kernel::kAvx2:
      return {classifyWordsAvx2, searchAvx2, plainTextAvx2, lineRunAvx2};
#endif
#if defined(__SSE2__)
    case Kernel::kSse2:
      return {classifyWordsSse2, searchSse2, plainTextSse2, lineRunSse2};
#endif
    default:
      return {classifyWordsPlain, searchPlain, plainTextPlain, lineRunPlain};
  }
}

// The kernel in use and its forms, chosen once: at the first use, the one VORTELIN_KERNEL
// names, else the widest; later only by forceKernel.
struct ChosenKernel {
  Kernel kernel;
  KernelForms forms;
};

ChosenKernel& chosen() {
  static ChosenKernel kernel = [] {
    const char* asked = std::getenv("VORTELIN_KERNEL");
    std::optional<Kernel> named = asked != nullptr ? kernelNamed(asked) : std::nullopt;
    const Kernel wanted = usable(named.value_or(Kernel::kAvx2));
    return ChosenKernel{wanted, formsOf(wanted)};
  }();
  return kernel;
}

// Clears the bits of a mask from position from on.
void clearFrom(std::uint64_t* mask, std::size_t from, std::size_t words) {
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
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
#else
      return false;
#endif
  }
  return false;
}

Kernel activeKernel() { return chosen().kernel; }

Kernel forceKernel(Kernel kernel) {
  kernel = usable(kernel);
  chosen() = {kernel, formsOf(kernel)};
  return kernel;
}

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
  words.length = needle.size();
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

// The folded search with the kernel's forms.
bool searchFolded(std::string_view haystack, const NeedleView& needle, const KernelForms& forms) {
  const std::size_t n = needle.text.size();
  if (n == 0 || n > haystack.size()) {
    return n == 0;
  }
  return forms.search(reinterpret_cast<const unsigned char*>(haystack.data()),
                      haystack.size() - n + 1, needle);
}

void classifyWith(const char* bytes, std::size_t size, std::span<const FoldedPattern> patterns,
                  ChunkMasks& masks, const KernelForms& forms) {
  size = std::min(size, kChunkBytes);
  patterns = patterns.first(std::min(patterns.size(), kMaxChunkPatterns));
  // How far the longest pattern's last byte lies past its first, and at least the two bytes
  // after a place that the AVX2 form looks at.
  std::size_t reach = 2;
  std::size_t shortest = kMaxChunkPatternLength;
  for (const FoldedPattern& p : patterns) {
    reach = std::max(reach, p.text.size() - 1);
    shortest = std::min(shortest, p.text.size());
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  // The words whose every load stays inside the chunk go straight from it; the rest from a
  // copy padded with zeros, whose bits past the end are then cleared.
  const std::size_t direct = size >= 64 + reach ? (size - 64 - reach) / 64 + 1 : 0;
  const std::size_t words = (size + 63) / 64;
  forms.classifyWords(data, direct, patterns, {masks.special.data(), masks.candidates.data()});
  if (words > direct) {
    alignas(64) unsigned char padded[3 * 64 + kMaxChunkPatternLength] = {};
    std::memcpy(padded, data + 64 * direct, size - 64 * direct);
    forms.classifyWords(padded, words - direct, patterns,
                        {masks.special.data() + direct, masks.candidates.data() + direct});
    clearFrom(masks.special.data(), size, words);
    clearFrom(masks.candidates.data(), size >= shortest ? size - shortest + 1 : 0, words);
  }
}

}  // namespace

bool containsFoldedPattern(std::string_view haystack, const FoldedPattern& pattern) {
  return searchFolded(haystack, {pattern.text, pattern.head, pattern.tail}, chosen().forms);
}

bool containsFoldedPattern(std::string_view haystack, const FoldedPattern& pattern, Kernel kernel) {
  return searchFolded(haystack, {pattern.text, pattern.head, pattern.tail},
                      formsOf(usable(kernel)));
}

bool containsFoldedText(std::string_view haystack, std::string_view needle, Kernel kernel) {
  if (needle.empty()) {
    return true;
  }
  return searchFolded(haystack, {needle, byteTest(needle.front()), byteTest(needle.back())},
                      formsOf(usable(kernel)));
}

void classifyChunk(const char* bytes, std::size_t size, std::span<const FoldedPattern> patterns,
                   ChunkMasks& masks) {
  classifyWith(bytes, size, patterns, masks, chosen().forms);
}

void classifyChunk(const char* bytes, std::size_t size, std::span<const FoldedPattern> patterns,
                   ChunkMasks& masks, Kernel kernel) {
  classifyWith(bytes, size, patterns, masks, formsOf(usable(kernel)));
}

void classifyBlock(const char* bytes, std::size_t size, std::span<const FoldedPattern> patterns,
                   std::uint64_t* special, std::uint64_t* candidates) {
  patterns = patterns.first(std::min(patterns.size(), kMaxChunkPatterns));
  std::size_t shortest = kMaxChunkPatternLength;
  for (const FoldedPattern& p : patterns) {
    shortest = std::min(shortest, p.text.size());
  }
  const std::size_t words = (size + 63) / 64;
  chosen().forms.classifyWords(reinterpret_cast<const unsigned char*>(bytes), words, patterns,
                               {special, candidates});
  clearFrom(special, size, words);
  clearFrom(candidates, size >= shortest ? size - shortest + 1 : 0, words);
}

bool isPlainText(std::string_view text) {
  return chosen().forms.plainText(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

LineRun countLineRun(const char* bytes, std::size_t size, const FoldedPattern& pattern,
                     std::size_t maxLines) {
  if (pattern.text.empty()) {
    return {};
  }
  return chosen().forms.lineRun(reinterpret_cast<const unsigned char*>(bytes), size,
                                {pattern.text, pattern.head, pattern.tail}, maxLines);
}

LineRun countLineRun(const char* bytes, std::size_t size, const FoldedPattern& pattern,
                     std::size_t maxLines, Kernel kernel) {
  if (pattern.text.empty()) {
    return {};
  }
  return formsOf(usable(kernel))
      .lineRun(reinterpret_cast<const unsigned char*>(bytes), size,
               {pattern.text, pattern.head, pattern.tail}, maxLines);
}

bool isPlainText(std::string_view text, Kernel kernel) {
  return formsOf(usable(kernel))
      .plainText(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

}  // namespace vortelin::text
