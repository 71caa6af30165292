/*
 * Appends texts to a Spool piece by piece and checks that the same bytes come back in order, while
 * its memory stays within memoryLimit and the rest goes to a file. Further tests reuse a spool
 * after clearSpool, and give it a directory that doesn't exist, where fallbackLimit bounds the
 * memory instead.
 */
#include "text/spool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "text/failure.h"

namespace vortelin::text {
namespace {

// Everything a spool holds, as readSpool hands it out.
std::string heldBytes(const Spool& spool) {
  std::string bytes;
  readSpool(spool, [&bytes](std::string_view piece) { bytes.append(piece); });
  return bytes;
}

TEST(Spool, KeepsEveryByteInOrderWithBoundedMemory) {
  struct Case {
    const char* name;
    std::size_t limit;
    std::vector<std::size_t> pieces;  // lengths of the appended pieces
  };
  // The limits force different paths: at 64, the pieces 10, 50 and 3 fit together (63 bytes) and
  // the next 64 don't; at 1000, no two pieces of 999 fit together.
  const std::vector<Case> cases = {
      {"all in memory", 1 << 20, {10, 0, 300, 7}},
      {"memory refilled again and again", 64, {10, 50, 3, 64, 1, 63, 20, 20, 20, 20}},
      {"pieces larger than the memory", 16, {100, 3, 17, 16, 200000}},
      {"file read back in several blocks", 1000, std::vector<std::size_t>(300, 999)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spool spool;
    spool.memoryLimit = c.limit;
    std::string expected;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      std::string piece(c.pieces[i], '\0');
      for (std::size_t j = 0; j < piece.size(); ++j) {
        // Each piece starts seven letters after the one before, so swapped or lost pieces change
        // the text.
        piece[j] = static_cast<char>('a' + (i * 7 + j) % 26);
      }
      appendToSpool(spool, piece);
      expected += piece;
      // Capacity, not size, is checked, since a string that grows by doubling could reserve more
      // than the limit.
      EXPECT_LE(spool.memory.capacity(), c.limit);
    }
    EXPECT_EQ(spoolSize(spool), expected.size());
    // Compared inside EXPECT_TRUE so that a failure doesn't print hundreds of thousands of bytes.
    EXPECT_TRUE(heldBytes(spool) == expected);
  }
}

TEST(Spool, ClearedSpoolTakesTheNextTextAlone) {
  Spool spool;
  spool.memoryLimit = 8;
  appendToSpool(spool, "a first text that goes to the file");
  ASSERT_GT(spool.fileBytes, 0u);
  clearSpool(spool);
  EXPECT_EQ(spoolSize(spool), 0u);
  EXPECT_EQ(heldBytes(spool), "");
  appendToSpool(spool, "second");
  // 6 + 9 = 15 bytes pass the limit of 8, so the second text outgrows the memory as well.
  appendToSpool(spool, " and more");
  EXPECT_EQ(heldBytes(spool), "second and more");
}

TEST(Spool, WithoutItsFileKeepsTheTextInMemoryUpToTheFallbackLimit) {
  Spool spool;
  spool.memoryLimit = 16;
  spool.fallbackLimit = 1000;
  spool.directory = "/nonexistent/vortelin-spool";
  std::string expected;
  for (int i = 0; i < 25; ++i) {
    // 24 pieces of 30 and one of 200 make 920 bytes, within the fallback limit of 1000.
    const std::string piece(i == 10 ? 200 : 30, static_cast<char>('a' + i));
    appendToSpool(spool, piece);
    expected += piece;
  }
  EXPECT_EQ(spool.fileBytes, 0u);
  EXPECT_EQ(heldBytes(spool), expected);
  EXPECT_LE(spool.memory.capacity(), 1000u);

  try {
    // 1000 - 920 + 1 = 81 bytes, one more than still fits.
    appendToSpool(spool, std::string(1000 - expected.size() + 1, 'z'));
    ADD_FAILURE() << "a text beyond the fallback limit was taken";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.errorNumber, ENOENT);
    EXPECT_EQ(failure.path, "/nonexistent/vortelin-spool");
    EXPECT_NE(failure.advice.find("TMPDIR"), std::string::npos) << failure.advice;
  }
  EXPECT_EQ(heldBytes(spool), expected);  // the refused bytes are not half taken

  // The next text tries the file again, and the memory the last one took goes back.
  clearSpool(spool);
  EXPECT_LE(spool.memory.capacity(), 16u);
  spool.directory.clear();
  appendToSpool(spool, expected);
  EXPECT_GT(spool.fileBytes, 0u);
  EXPECT_EQ(heldBytes(spool), expected);
}

}  // namespace
}  // namespace vortelin::text
