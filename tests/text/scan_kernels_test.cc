#include "text/scan_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace vortelin::text {
namespace {

constexpr Kernel kKernels[] = {Kernel::kPlain, Kernel::kSse2, Kernel::kAvx2};

// The masks as a byte-at-a-time statement of what they mean: a candidate where a pattern's first
// and last bytes match, or, for the AVX2 form (prefixes true), its first three bytes (all of a
// shorter one) with the shortest pattern inside the chunk.
ChunkMasks referenceMasks(const std::string& bytes, const std::vector<FoldedPattern>& patterns,
                          bool prefixes = false) {
  std::size_t shortest = kMaxChunkPatternLength;
  for (const FoldedPattern& pattern : patterns) {
    shortest = std::min(shortest, pattern.text.size());
  }
  ChunkMasks masks;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n' || c == 0 || c == 26) {
      masks.special[i / 64] |= 1ull << (i % 64);
    }
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      const std::string& needle = patterns[k].text;
      const std::size_t tested = prefixes ? std::min<std::size_t>(needle.size(), 3) : needle.size();
      if (i + tested > bytes.size() || i + shortest > bytes.size()) {
        continue;
      }
      auto folded = [&](std::size_t at) {
        return kUpperCase[static_cast<unsigned char>(bytes[at])] ==
               static_cast<unsigned char>(needle[at - i]);
      };
      bool candidate = folded(i) && folded(i + (prefixes ? 0 : needle.size() - 1));
      for (std::size_t at = i + 1; prefixes && at < i + tested; ++at) {
        candidate = candidate && folded(at);
      }
      if (candidate) {
        masks.candidates[i / 64] |= 1ull << (i % 64);
      }
    }
  }
  return masks;
}

// Random chunks of every length up to a whole one, over an alphabet of line ends, NUL,
// character 26, both cases and neighbours of the case bit, with needles planted at block edges.
TEST(ScanKernels, EveryKernelGivesTheMasksOfTheirMeaning) {
  std::mt19937 random(11);
  const std::string alphabet("bBiInNkK\r\n\0\x1a{[`@ \xE2\xC2", 19);
  // Each but the second ("b", which no byte matches) marks places of its own, so that each
  // pattern the kernel left out of a mask would show.
  const std::vector<FoldedPattern> patterns = {
      foldedPattern("BINK"), foldedPattern("b"),
      foldedPattern("K"),    foldedPattern("NK"),
      foldedPattern("[{"),   foldedPattern("IN"),
      foldedPattern("\r"),   foldedPattern(std::string(64, 'B'))};
  for (int round = 0; round < 400; ++round) {
    std::size_t size =
        round < 8 ? kChunkBytes - static_cast<std::size_t>(round) : random() % (kChunkBytes + 1);
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
      bytes += alphabet[random() % alphabet.size()];
    }
    for (std::size_t edge = 60; edge + 4 <= size; edge += 64 * (1 + random() % 4)) {
      bytes.replace(edge, 4, "bInK");
    }
    if (size >= 70) {
      bytes.replace(size - 66, 64, std::string(64, 'b'));
    }
    SCOPED_TRACE("round " + std::to_string(round) + ", size " + std::to_string(size));
    // The first n patterns in one mask, for every n a kernel may take, and each alone, so that
    // no pattern's candidates hide behind another's.
    std::vector<std::vector<FoldedPattern>> sets;
    for (std::size_t n = 2; n <= patterns.size(); ++n) {
      sets.emplace_back(patterns.begin(), patterns.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (const FoldedPattern& pattern : patterns) {
      sets.push_back({pattern});
    }
    for (const std::vector<FoldedPattern>& set : sets) {
      SCOPED_TRACE("first pattern " + set.front().text + " of " + std::to_string(set.size()));
      for (Kernel kernel : kKernels) {
        if (!kernelAvailable(kernel)) {
          continue;
        }
        SCOPED_TRACE(std::string(kernelName(kernel)));
        const ChunkMasks expected = referenceMasks(bytes, set, kernel == Kernel::kAvx2);
        ChunkMasks masks;
        masks.special.fill(~0ull);  // left over from an earlier chunk
        masks.candidates.fill(~0ull);
        classifyChunk(bytes.data(), bytes.size(), set, masks, kernel);
        for (std::size_t w = 0; w < (size + 63) / 64; ++w) {
          ASSERT_EQ(masks.special[w], expected.special[w]) << "word " << w;
          ASSERT_EQ(masks.candidates[w], expected.candidates[w]) << "word " << w;
        }
      }
    }
  }
}

// The folded search of every kernel against the plain one, on haystacks long enough for the
// vector forms and their overlapping last blocks.
TEST(ScanKernels, EveryKernelSearchesAlike) {
  std::mt19937 random(5);
  const std::string alphabet("aAbB[{@`zZ \xE1\xC1\0K", 15);
  int found = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string haystack;
    for (std::size_t i = random() % 120; i > 0; --i) {
      haystack += alphabet[random() % alphabet.size()];
    }
    std::string needle;
    for (std::size_t i = random() % 5; i > 0; --i) {
      needle += alphabet[random() % alphabet.size()];
    }
    const FoldedPattern pattern = foldedPattern(needle);
    const bool expected = containsFoldedPattern(haystack, pattern, Kernel::kPlain);
    found += expected ? 1 : 0;
    for (Kernel kernel : kKernels) {
      ASSERT_EQ(containsFoldedPattern(haystack, pattern, kernel), expected)
          << kernelName(kernel) << ": " << haystack << " / " << needle;
      ASSERT_EQ(containsFoldedText(haystack, needle, kernel), expected)
          << kernelName(kernel) << ": " << haystack << " / " << needle;
    }
  }
  EXPECT_GT(found, 4000);
  EXPECT_LT(found, 36000);
}

// Every byte value, alone and inside texts long enough for the vector steps, at a position in a
// full step and in the rest after the steps.
TEST(ScanKernels, PlainTextHoldsNoControlByte) {
  const std::vector<int> controls = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
  for (Kernel kernel : kKernels) {
    SCOPED_TRACE(std::string(kernelName(kernel)));
    for (int byte = 0; byte < 256; ++byte) {
      const bool control = std::find(controls.begin(), controls.end(), byte) != controls.end();
      for (const std::size_t at : {0u, 5u, 15u, 16u, 31u, 32u, 47u, 68u}) {
        SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at));
        std::string text(69, 'x');
        text[at] = static_cast<char>(byte);
        EXPECT_EQ(isPlainText(text, kernel), !control);
        EXPECT_EQ(isPlainText(text.substr(at, 1), kernel), !control);
        EXPECT_EQ(isPlainText(std::string_view(text).substr(at & ~31u, 32), kernel), !control);
        EXPECT_EQ(isPlainText(std::string_view(text).substr(at & ~15u, 16), kernel), !control);
      }
    }
    EXPECT_TRUE(isPlainText("", kernel));
  }
}

TEST(ScanKernels, ForcingAKernelFallsBackToOneTheProcessorHas) {
  const Kernel before = activeKernel();
  EXPECT_EQ(forceKernel(Kernel::kPlain), Kernel::kPlain);
  EXPECT_EQ(activeKernel(), Kernel::kPlain);
  const Kernel widest = forceKernel(Kernel::kAvx2);
  EXPECT_TRUE(kernelAvailable(widest));
  EXPECT_EQ(widest == Kernel::kAvx2, kernelAvailable(Kernel::kAvx2));
  forceKernel(before);
  for (Kernel kernel : kKernels) {
    EXPECT_EQ(kernelNamed(kernelName(kernel)), kernel);
  }
  EXPECT_EQ(kernelNamed("AVX2"), std::nullopt);
}

}  // namespace
}  // namespace vortelin::text
