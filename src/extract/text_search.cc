#include "extract/text_search.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vortelin::extract {
namespace {

// Each byte's upper-case form: a to z become A to Z, every other byte stays.
constexpr std::array<unsigned char, 256> kUpper = [] {
  std::array<unsigned char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<std::size_t>(byte)] =
        static_cast<unsigned char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
  }
  return table;
}();

// One needle byte as a test on a haystack byte h: (h | mask) == value exactly when the upper-case
// form of h is the needle byte. A letter A to Z matches both cases; a to z never matches, since
// no upper-case form holds it.
struct ByteTest {
  unsigned char mask;
  unsigned char value;
};

// The test for one needle byte.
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

// True when the haystack's bytes from start match the needle's from its second to its last but
// one byte; the first and the last were matched already.
bool middleMatches(const unsigned char* start, std::string_view needle) {
  for (std::size_t j = 1; j + 1 < needle.size(); ++j) {
    if (kUpper[start[j]] != static_cast<unsigned char>(needle[j])) {
      return false;
    }
  }
  return true;
}

// Tests the positions from first to last (inclusive) one by one.
bool scanPositions(const unsigned char* haystack, std::size_t first, std::size_t last,
                   std::string_view needle) {
  const ByteTest head = byteTest(needle.front());
  const ByteTest tail = byteTest(needle.back());
  const std::size_t tailOffset = needle.size() - 1;
  for (std::size_t i = first; i <= last; ++i) {
    if ((haystack[i] | head.mask) == head.value &&
        (haystack[i + tailOffset] | tail.mask) == tail.value &&
        middleMatches(haystack + i, needle)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool containsText(std::string_view haystack, std::string_view needle) {
  // The library's search scans for the first character with memchr; for the short markers and
  // keys against log lines that is about twice as fast as a two-way search, and its worst case
  // stays bounded by the needle's few characters per position.
  return haystack.find(needle) != std::string_view::npos;
}

void upperCaseInto(std::string_view text, std::string& target) {
  target.assign(text);
  for (char& c : target) {
    c = static_cast<char>(kUpper[static_cast<unsigned char>(c)]);
  }
}

bool containsFoldedByByte(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) {
    return true;
  }
  if (needle.size() > haystack.size()) {
    return false;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  return scanPositions(bytes, 0, haystack.size() - needle.size(), needle);
}

#if defined(__SSE2__)
namespace {

// The first and last byte tests of a needle, sixteen times over.
struct VectorTests {
  __m128i headMask;
  __m128i headValue;
  __m128i tailMask;
  __m128i tailValue;
};

// Looks for a needle sixteen candidate positions at a time: a position is looked at closely
// only when the needle's first and last bytes both match there, which in log text is rare.
// The haystack must offer at least sixteen positions.
inline bool searchBlocks(const unsigned char* bytes, std::size_t size, std::string_view needle,
                         const VectorTests& tests) {
  const std::size_t n = needle.size();
  const std::size_t positions = size - n + 1;
  // True when one of the sixteen positions from i on holds the needle; skip leaves out the
  // first positions, already tested by the block before.
  auto block = [&](std::size_t i, int skip) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + n - 1));
    const __m128i hit =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(first, tests.headMask), tests.headValue),
                      _mm_cmpeq_epi8(_mm_or_si128(last, tests.tailMask), tests.tailValue));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    mask &= ~0u << skip;
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
      if (middleMatches(bytes + i + bit, needle)) {
        return true;
      }
      mask &= mask - 1;
    }
    return false;
  };
  std::size_t i = 0;
  for (; i + 16 <= positions; i += 16) {
    if (block(i, 0)) {
      return true;
    }
  }
  // The last positions in one block that overlaps the one before.
  if (i < positions) {
    const std::size_t start = positions - 16;
    return block(start, static_cast<int>(i - start));
  }
  return false;
}

// The search of both forms of needle: short haystacks position by position, longer ones in
// blocks with the vector tests, which makeTests gives only when they are needed.
template <typename MakeTests>
bool searchFolded(std::string_view haystack, std::string_view needle, MakeTests makeTests) {
  const std::size_t n = needle.size();
  if (n == 0 || n > haystack.size()) {
    return n == 0;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(haystack.data());
  const std::size_t positions = haystack.size() - n + 1;
  if (positions < 16) {
    return scanPositions(bytes, 0, positions - 1, needle);
  }
  return searchBlocks(bytes, haystack.size(), needle, makeTests());
}

}  // namespace
#endif

bool containsFolded(std::string_view haystack, std::string_view needle) {
#if defined(__SSE2__)
  return searchFolded(haystack, needle, [needle] {
    const ByteTest head = byteTest(needle.front());
    const ByteTest tail = byteTest(needle.back());
    return VectorTests{
        _mm_set1_epi8(static_cast<char>(head.mask)), _mm_set1_epi8(static_cast<char>(head.value)),
        _mm_set1_epi8(static_cast<char>(tail.mask)), _mm_set1_epi8(static_cast<char>(tail.value))};
  });
#else
  return containsFoldedByByte(haystack, needle);
#endif
}

FoldedNeedle foldedNeedle(std::string_view text) {
  FoldedNeedle needle;
  needle.text.assign(text);
  if (!text.empty()) {
    const ByteTest head = byteTest(text.front());
    const ByteTest tail = byteTest(text.back());
    const unsigned char bytes[4] = {head.mask, head.value, tail.mask, tail.value};
    for (std::size_t part = 0; part < 4; ++part) {
      for (std::size_t i = 0; i < 16; ++i) {
        needle.tests[part * 16 + i] = bytes[part];
      }
    }
  }
  return needle;
}

bool containsFolded(std::string_view haystack, const FoldedNeedle& needle) {
#if defined(__SSE2__)
  return searchFolded(haystack, needle.text, [&needle] {
    const auto* tests = reinterpret_cast<const __m128i*>(needle.tests.data());
    return VectorTests{_mm_load_si128(tests), _mm_load_si128(tests + 1), _mm_load_si128(tests + 2),
                       _mm_load_si128(tests + 3)};
  });
#else
  return containsFoldedByByte(haystack, needle.text);
#endif
}

}  // namespace vortelin::extract
