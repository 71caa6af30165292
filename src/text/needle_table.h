// The needles a line reader marks in its masks, in the form the comparison at a candidate takes
// them, and that comparison: the same for the reader and for the threads that read ahead of it.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "text/scan_kernels.h"

namespace vortelin::text {

struct NeedleTable {
  std::vector<FoldedPattern> patterns;                  // the needles, slot by slot
  std::array<std::uint32_t, kMaxChunkPatterns> bits{};  // their bits in ReadLine::holds
  std::array<FoldedWords, kMaxChunkPatterns> words{};   // and their tests by words
  // For each byte value, the slots (bit s for slot s) whose first byte it is, folded: the
  // needles that may start at a candidate holding it.
  std::array<std::uint8_t, 256> slotsByFirstByte{};
  // Each slot's length and the test of its first eight bytes (all of a needle of at most
  // eight), kept together for the comparison at a candidate.
  struct Head {
    std::uint64_t fold = 0;
    std::uint64_t value = 0;
    std::uint64_t care = 0;
    std::size_t length = 0;
  };
  std::array<Head, kMaxChunkPatterns> heads{};
  // A test of the text of each line that holds testOn, made where the lines are found: a plain
  // function that any thread may call, and its context, which stays as it is meanwhile. A line
  // it says true of gets kLineTestBit. No test: test is empty.
  bool (*test)(const void* context, std::string_view text) = nullptr;
  const void* testContext = nullptr;
  std::uint32_t testOn = 0;
  // The lines that threads reading ahead record: every line (0), or those that hold one of these
  // bits and runs of a few lines between them (see RecordRange::leaveOutRunsWithout).
  std::uint32_t recordOn = 0;
};

// The bit of LineRecord::holds that the table's test gives.
inline constexpr std::uint32_t kLineTestBit = 1u << 31;

// Adds a needle (1 to kMaxChunkPatternLength bytes, none of them a line end, NUL or character
// 26) in the next slot, below kMaxChunkPatterns, with its bit of ReadLine::holds.
inline void addNeedle(NeedleTable& table, const FoldedPattern& pattern, std::uint32_t bit) {
  const std::size_t slot = table.patterns.size();
  table.bits[slot] = bit;
  table.words[slot] = foldedWords(pattern.text);
  const FoldedWords& words = table.words[slot];
  table.heads[slot] = {words.fold[0], words.value[0], words.care[0], pattern.text.size()};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    if (kUpperCase[byte] == static_cast<unsigned char>(pattern.text.front())) {
      table.slotsByFirstByte[byte] |= static_cast<std::uint8_t>(1u << slot);
    }
  }
  table.patterns.push_back(pattern);
}

// The slot of the needle with the bit (one bit), or the number of slots when none has it.
inline std::size_t slotOfBit(const NeedleTable& table, std::uint32_t bit) {
  const std::size_t slots = table.patterns.size();
  return static_cast<std::size_t>(
      std::find(table.bits.begin(), table.bits.begin() + static_cast<std::ptrdiff_t>(slots), bit) -
      table.bits.begin());
}

// The 64 bits of a mask from position at on, the word after at's readable.
inline std::uint64_t maskBitsFrom(const std::uint64_t* mask, std::size_t at) {
  const std::size_t w = at / 64;
  const std::size_t shift = at % 64;
  // Shifted in two steps, so that a shift of 0 takes nothing of the next word.
  return mask[w] >> shift | (mask[w + 1] << 1) << (63 - shift);
}

// The lowest count bits (count from 0 to 64).
inline std::uint64_t lowBits(std::size_t count) {
  return count >= 64 ? ~0ull : (1ull << count) - 1;
}

// True when the needle of the slot stands at at, whose first eight bytes are h, compared by
// words: as many words as the needle has can be read from at on.
inline bool slotMatchesWords(const NeedleTable& table, std::size_t slot, const unsigned char* at,
                             std::uint64_t h) {
  const NeedleTable::Head& head = table.heads[slot];
  return (((h | head.fold) ^ head.value) & head.care) == 0 &&
         (head.length <= 8 || matchesFoldedWords(at, table.words[slot]));
}

// The bits of the table's needles that stand whole in the n bytes of one line from first on,
// given the candidates of the bytes from bytes on, of which readable can be read: at each
// candidate only the needles that may start with its byte are compared, each until it is found
// once.
inline std::uint32_t heldInLine(const NeedleTable& table, const std::uint64_t* candidateMask,
                                const unsigned char* bytes, std::size_t readable, std::size_t first,
                                std::size_t n) {
  const std::size_t end = first + n;
  std::uint32_t open = (1u << table.patterns.size()) - 1;  // the slots not found yet
  std::uint32_t holds = 0;
  for (std::size_t offset = 0; offset < n; offset += 64) {
    std::uint64_t candidates = maskBitsFrom(candidateMask, first + offset) & lowBits(n - offset);
    for (; candidates != 0; candidates &= candidates - 1) {
      const std::size_t at =
          first + offset + static_cast<std::size_t>(std::countr_zero(candidates));
      for (std::uint32_t slots = table.slotsByFirstByte[bytes[at]] & open; slots != 0;
           slots &= slots - 1) {
        const auto slot = static_cast<std::size_t>(std::countr_zero(slots));
        const NeedleTable::Head& head = table.heads[slot];
        if (at + head.length > end) {
          continue;
        }
        // Compared by words of eight bytes where those can be read, byte by byte near the end.
        bool match;
        if (at + 8 * table.words[slot].count > readable) {
          match = matchesFoldedBytes(bytes + at, table.patterns[slot].text);
        } else {
          std::uint64_t h;
          std::memcpy(&h, bytes + at, sizeof h);
          match = slotMatchesWords(table, slot, bytes + at, h);
        }
        if (match) {
          holds |= table.bits[slot];
          open &= ~(1u << slot);
        }
      }
      if (open == 0) {
        return holds;
      }
    }
  }
  return holds;
}

// One line that a thread reading ahead found whole in its unit, as the reader's usual line: its
// text ends at a CR or an LF inside the unit, holds no NUL, and a byte other than a character 26
// follows its line end there.
struct LineRecord {
  std::uint32_t start = 0;   // where its text starts in the unit
  std::uint32_t length = 0;  // its text's length
  std::uint32_t taken = 0;   // its text's length and its line end's
  std::uint32_t holds = 0;   // the bits of the table's needles it holds
};

// Where the records that findRecords makes begin and end.
struct RecordRange {
  std::uint32_t offset = 0;  // added to each record's start: where the bytes lie in the unit
  std::size_t from = 0;      // where in the bytes the first line is looked for
  bool atLineStart = false;  // a line starts at from (else after the first line end after it)
  bool untilBare = false;    // the records end after a line that holds no needle of the table
  std::size_t most = 0;      // the most records made
  // Not 0: a long run of lines that hold none of these bits is left out of the records from its
  // kLeftOutRunLines-th line on, the records of its lines before dropped with it.
  std::uint32_t leaveOutRunsWithout = 0;
};

// See RecordRange::leaveOutRunsWithout: a gap in the records costs their reader about as much
// as this many records.
inline constexpr std::size_t kLeftOutRunLines = 32;

// The lines that findRecords left out of the records, for a caller that only counts them: they
// are usual lines as the records' are, in runs of lines that follow each other, and each one's
// end (its line end included) is noted, so that a count of them up to any line needs no look at
// their bytes.
struct LeftOutLines {
  struct Run {
    std::uint32_t start = 0;  // where its first line starts, counted as the records' starts
    std::uint32_t first = 0;  // the place in ends of its first line's end
    std::uint32_t lines = 0;
  };
  std::vector<Run> runs;            // in the order of their places
  std::vector<std::uint32_t> ends;  // where each line ends, line end included, run after run

  void clear() {
    runs.clear();
    ends.clear();
  }
};

// Notes a left-out line from start to end: it goes on the run before when it follows its last
// line.
inline void addLeftOutLine(LeftOutLines& leftOut, std::uint32_t start, std::uint32_t end) {
  if (leftOut.runs.empty() || leftOut.ends.back() != start) {
    leftOut.runs.push_back({start, static_cast<std::uint32_t>(leftOut.ends.size()), 0});
  }
  leftOut.ends.push_back(end);
  ++leftOut.runs.back().lines;
}

// The bits of the needles of the table that stand at the candidate at: only the needles that may
// start with its byte are compared, each by words. 64 bytes from at on can be read.
inline std::uint32_t heldAtCandidate(const NeedleTable& table, const unsigned char* at) {
  std::uint32_t holds = 0;
  std::uint64_t h;
  std::memcpy(&h, at, sizeof h);
  for (std::uint32_t slots = table.slotsByFirstByte[*at]; slots != 0; slots &= slots - 1) {
    const auto slot = static_cast<std::size_t>(std::countr_zero(slots));
    if (slotMatchesWords(table, slot, at, h)) {
      holds |= table.bits[slot];
    }
  }
  return holds;
}

// The first of the words from w on, before words, in which either mask has a bit, or words:
// four words a step, for the long lines whose words hold none.
inline std::size_t nextMarkedWord(const std::uint64_t* special, const std::uint64_t* candidates,
                                  std::size_t w, std::size_t words) {
  if (w >= words || (special[w] | candidates[w]) != 0) {
    return std::min(w, words);  // most lines end within a word or two
  }
  for (++w; w + 4 <= words; w += 4) {
    if ((special[w] | special[w + 1] | special[w + 2] | special[w + 3] | candidates[w] |
         candidates[w + 1] | candidates[w + 2] | candidates[w + 3]) != 0) {
      break;
    }
  }
  for (; w < words; ++w) {
    if ((special[w] | candidates[w]) != 0) {
      break;
    }
  }
  return w;
}

// Appends the usual lines of size bytes from range.from on to records, with the needles of the
// table they hold and the bit of its test: special and candidates are the masks that
// classifyBlock made of the first masked bytes (a word more each), and kBlockPadding bytes past
// size can be read. Only lines whose line ends lie inside the masked bytes are recorded; a line
// with a NUL is left out, and the records end at a character 26 and at the last line end that a
// byte follows. The line ends and the candidates are taken in one walk over both masks, in the
// order of their places: a needle holds no byte that ends or interrupts a line, so the line a
// needle stands in is the one whose end comes after its candidate. The lines left out (see
// RecordRange::leaveOutRunsWithout) go to leftOut when there is one; they count towards the most
// records made.
inline void findRecords(const char* bytes, std::size_t size, std::size_t masked,
                        const NeedleTable& table, const std::uint64_t* special,
                        const std::uint64_t* candidates, const RecordRange& range,
                        std::vector<LineRecord>& records, LeftOutLines* leftOut = nullptr) {
  constexpr char kEndMark = 26;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  const std::size_t words = (masked + 63) / 64;
  // Kept here: the records written could otherwise be the table's or the range's fields.
  const std::uint32_t testOn = table.testOn;
  const std::size_t most = range.most;
  const std::uint32_t offset = range.offset;
  const bool untilBare = range.untilBare;
  const std::uint32_t leaveOutWithout = range.leaveOutRunsWithout;
  // The latest run of lines without the bits of leaveOutWithout: its first record, its lines.
  std::size_t runFirst = 0;
  std::size_t runLines = 0;
  bool started = range.atLineStart;  // the line at lineStart starts where a line end left off
  std::size_t lineStart = range.from;
  std::uint32_t holds = 0;
  const std::size_t base = records.size();  // the records made before these
  const std::size_t leftOutBase = leftOut != nullptr ? leftOut->ends.size() : 0;
  std::size_t w = lineStart / 64;
  if (w >= words) {
    return;
  }
  const std::uint64_t first = ~0ull << (lineStart % 64);
  std::uint64_t ends = special[w] & first;
  std::uint64_t starts = candidates[w] & first;
  for (;;) {
    if ((ends | starts) == 0) {
      w = nextMarkedWord(special, candidates, w + 1, words);
      if (w == words) {
        return;
      }
      ends = special[w];
      starts = candidates[w];
    }
    const std::uint64_t lowest = (ends | starts) & -(ends | starts);
    const std::size_t at = w * 64 + static_cast<std::size_t>(std::countr_zero(lowest));
    if ((starts & lowest) != 0) {
      starts ^= lowest;
      if (started) {
        holds |= heldAtCandidate(table, data + at);
      }
      continue;
    }
    ends ^= lowest;
    if (bytes[at] == kEndMark) {
      return;
    }
    if (bytes[at] == 0) {
      // The rest of this line is no usual one: on to its line end.
      started = false;
      continue;
    }
    std::size_t next = at + 1;
    if (bytes[at] == '\r' && next < size && bytes[next] == '\n') {
      ++next;
    }
    if (next >= size || bytes[next] == kEndMark) {
      return;
    }
    bool left = false;
    if (started) {
      if (records.size() - base + (leftOut != nullptr ? leftOut->ends.size() - leftOutBase : 0) ==
          most) {
        return;
      }
      if (leaveOutWithout != 0) {
        if ((holds & leaveOutWithout) != 0) {
          runLines = 0;
        } else if (++runLines >= kLeftOutRunLines) {
          if (runLines == kLeftOutRunLines) {
            if (leftOut != nullptr) {
              for (std::size_t r = runFirst; r < records.size(); ++r) {
                addLeftOutLine(*leftOut, records[r].start, records[r].start + records[r].taken);
              }
            }
            records.resize(runFirst);
          }
          if (leftOut != nullptr) {
            addLeftOutLine(*leftOut, static_cast<std::uint32_t>(lineStart) + offset,
                           static_cast<std::uint32_t>(next) + offset);
          }
          left = true;
        } else if (runLines == 1) {
          runFirst = records.size();
        }
      }
      if (!left) {
        const bool bare = holds == 0;
        if ((holds & testOn) != 0 &&
            table.test(table.testContext, std::string_view(bytes + lineStart, at - lineStart))) {
          holds |= kLineTestBit;
        }
        records.push_back({static_cast<std::uint32_t>(lineStart) + offset,
                           static_cast<std::uint32_t>(at - lineStart),
                           static_cast<std::uint32_t>(next - lineStart), holds});
        if (bare && untilBare) {
          return;
        }
      }
    }
    started = true;
    lineStart = next;
    holds = 0;
    // On past the line end: a CR LF's LF is no line end of its own.
    if (next / 64 != w) {
      w = next / 64;
      if (w >= words) {
        return;
      }
      ends = special[w];
      starts = candidates[w];
    }
    const std::uint64_t past = ~0ull << (next % 64);
    ends &= past;
    starts &= past;
    if (left && leftOut != nullptr) {
      // Deep in a run left out, the lines that end before the next candidate hold no needle:
      // they are noted in a loop of their own, word after word, up to the first line that takes
      // more (a candidate in it, a NUL, a character 26, the most records). Each follows the
      // line before, on the same run.
      std::vector<std::uint32_t>& leftEnds = leftOut->ends;
      const std::size_t endsBefore = leftEnds.size();
      for (;;) {
        std::uint64_t quiet = ends & ((starts & -starts) - 1);
        if (quiet == 0) {
          if (starts != 0 || ends != 0) {
            break;
          }
          if (++w == words) {
            break;
          }
          ends = special[w];
          starts = candidates[w];
          continue;
        }
        const std::size_t end = w * 64 + static_cast<std::size_t>(std::countr_zero(quiet));
        const unsigned char c = data[end];
        std::size_t after = end + 1;
        if (c == '\r' && after < size && data[after] == '\n') {
          ++after;
        }
        if (c == kEndMark || c == 0 || after >= size || data[after] == kEndMark ||
            records.size() - base + leftEnds.size() - leftOutBase == most) {
          break;
        }
        leftEnds.push_back(static_cast<std::uint32_t>(after) + offset);
        ++runLines;
        lineStart = after;
        if (after / 64 != w) {
          w = after / 64;
          if (w >= words) {
            break;
          }
          ends = special[w];
          starts = candidates[w];
        }
        const std::uint64_t pastLine = ~0ull << (after % 64);
        ends &= pastLine;
        starts &= pastLine;
      }
      leftOut->runs.back().lines += static_cast<std::uint32_t>(leftEnds.size() - endsBefore);
      if (w >= words) {
        return;
      }
    }
  }
}

}  // namespace vortelin::text
