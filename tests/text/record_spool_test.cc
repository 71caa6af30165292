#include "text/record_spool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vortelin::text {
namespace {

struct Entry {
  std::uint64_t index = 0;
  std::uint32_t check = 0;
  char tag[20] = {};
};

std::uint32_t checkOf(std::uint64_t index) {
  return static_cast<std::uint32_t>(index * 2654435761u);
}

using Entries = RecordSpool<Entry>;

// Three and a half chunks, so that with one chunk in memory most of them are in the file (or,
// without a usable directory, in the spool's blocks).
constexpr std::size_t kCount = Entries::kChunkRecords * 7 / 2;

Entries filled(std::size_t memoryBytes, std::string directory = {}) {
  Entries entries(memoryBytes, std::move(directory));
  for (std::uint64_t i = 0; i < kCount; ++i) {
    Entry entry;
    entry.index = i;
    entry.check = checkOf(i);
    entries.push_back(entry);
  }
  return entries;
}

TEST(RecordSpool, RecordsComeBackByIndexInAnyOrderAndTakeChanges) {
  struct Case {
    const char* name;
    std::size_t memoryBytes;
    std::string directory;
    bool spilled;
  };
  const Case cases[] = {
      {"all in memory", std::size_t{64} << 20, {}, false},
      {"one chunk in memory, the rest in the file", 1, {}, true},
      {"no directory for the file: held in memory", 1, "/nonexistent/vortelin-records", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entries entries = filled(c.memoryBytes, c.directory);
    ASSERT_EQ(entries.size(), kCount);
    EXPECT_EQ(entries.spilled(), c.spilled);
    const Entries& read = entries;
    std::uint64_t next = 0;
    for (const Entry& entry : read) {
      ASSERT_EQ(entry.index, next);
      ASSERT_EQ(entry.check, checkOf(next));
      ++next;
    }
    EXPECT_EQ(next, kCount);
    // Backwards and in strides across the chunks: every read is of its own record.
    for (std::size_t i = kCount; i-- > 0;) {
      ASSERT_EQ(read[i].index, i);
    }
    for (std::size_t i = 0; i < kCount; i += Entries::kChunkRecords - 1) {
      ASSERT_EQ(read[i].index, i);
      ASSERT_EQ(read[kCount - 1 - i].index, kCount - 1 - i);
    }
    // Changes to records of every chunk, the ones read back from the file among them, are kept
    // when their chunk makes way for others.
    for (std::size_t i = 0; i < kCount; i += 97) {
      entries[i].tag[0] = 'x';
      entries[i].check ^= 1;
    }
    entries.back().tag[1] = 'y';
    for (std::size_t i = 0; i < kCount; ++i) {
      const bool changed = i % 97 == 0;
      ASSERT_EQ(read[i].check, checkOf(i) ^ (changed ? 1 : 0)) << i;
      ASSERT_EQ(read[i].tag[0], changed ? 'x' : '\0') << i;
    }
    EXPECT_EQ(read.back().tag[1], 'y');
    EXPECT_EQ(read.front().index, 0u);
    // Overwritten in runs across chunks, and read back both ways.
    for (const auto& [first, count] : std::vector<std::pair<std::size_t, std::size_t>>{
             {3, Entries::kChunkRecords * 2}, {kCount - 2, 2}}) {
      std::vector<Entry> changed(count);
      for (std::size_t k = 0; k < count; ++k) {
        changed[k] = read[first + k];
        changed[k].tag[2] = 'z';
      }
      entries.overwrite(first, count, changed.data());
    }
    for (std::size_t i = 0; i < kCount; ++i) {
      const bool overwritten = (i >= 3 && i < 3 + Entries::kChunkRecords * 2) || i >= kCount - 2;
      ASSERT_EQ(read[i].tag[2], overwritten ? 'z' : '\0') << i;
      ASSERT_EQ(read[i].index, i);
    }
    // Copied out in runs that start and end inside chunks, across them, and of the changed
    // chunks still held for reading back: the same records as read one by one.
    for (const auto& [first, count] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, kCount}, {1, Entries::kChunkRecords}, {kCount - 3, 3}, {5, 0}, {kCount / 2, 1}}) {
      std::vector<Entry> copied(count);
      read.copyOut(first, count, copied.data());
      for (std::size_t k = 0; k < count; ++k) {
        ASSERT_EQ(copied[k].index, first + k);
        ASSERT_EQ(copied[k].check, read[first + k].check) << first + k;
        ASSERT_EQ(copied[k].tag[0], read[first + k].tag[0]) << first + k;
      }
    }
  }
}

TEST(RecordSpool, MovedRecordsLeaveAnEmptySpoolThatFillsAgain) {
  Entries from = filled(1);
  Entries to(std::move(from));
  EXPECT_TRUE(from.empty());
  EXPECT_FALSE(from.spilled());
  ASSERT_EQ(to.size(), kCount);
  EXPECT_EQ(to[kCount / 2].index, kCount / 2);
  // The one moved from spills into a file of its own.
  from = filled(1);
  ASSERT_EQ(from.size(), kCount);
  EXPECT_EQ(from[1].index, 1u);
  EXPECT_EQ(to[1].index, 1u);
  to = std::move(from);
  EXPECT_EQ(to[kCount - 1].index, kCount - 1);
  EXPECT_TRUE(from.empty());
}

}  // namespace
}  // namespace vortelin::text
