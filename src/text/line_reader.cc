#include "text/line_reader.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "text/failure.h"
#include "text/read_ahead.h"

namespace vortelin::text {
namespace {

constexpr char kEndOfFile = 26;

// What the spill of a long line keeps in memory before its file.
constexpr std::size_t kLongLineMemoryBytes = 1 << 20;

// The bytes of the first stretch of its own block that a reader classifies to record its lines;
// the stretches after it grow to the block's size.
constexpr std::size_t kFirstRecordedBytes = 512;

// True when a read of fd would not wait: bytes, the end of input or an error are there, or
// arrive within timeoutMillis. False as well when a signal cut the wait short.
bool readWouldNotWait(int fd, int timeoutMillis) {
  pollfd wait{fd, POLLIN, 0};
  return ::poll(&wait, 1, timeoutMillis) > 0;
}

// Refills the window from the file. Returns false when the source has no more bytes. A reader
// with a waiting hook never blocks in the read: it polls first, and calls the hook before the
// read and between polls; with mayWait false it gives up at once, physicalEnd still false,
// when no byte has arrived.
// The page size the block is aligned to (4 KiB on every Linux processor this is built for; a
// larger page only costs the alignment, never correctness).
constexpr std::size_t kPageBytes = 4096;

// Gives the reader its block of blockSize bytes, which starts on a page boundary.
void allocateBlock(LineReader& reader, std::size_t blockSize) {
  reader.blockSize = std::max<std::size_t>(blockSize, 1);
  reader.blockStorage.resize(reader.blockSize + kPageBytes + kBlockPadding);
  const auto address = reinterpret_cast<std::uintptr_t>(reader.blockStorage.data());
  reader.blockOffset = static_cast<std::size_t>((kPageBytes - address % kPageBytes) % kPageBytes);
  const std::size_t words = (reader.blockSize + 63) / 64 + 1;
  reader.blockSpecial.resize(words);
  reader.blockCandidates.resize(words);
  reader.blockRecords.reserve(reader.blockSize / kLeastRecordedLineBytes + 1);
  reader.stretchBytes = kFirstRecordedBytes;
}

// Moves the next record on to the first one that starts at or after the window's start, past
// the lines read since (a run of them in one search); true when one starts right there.
bool recordAtWindow(LineReader& reader) {
  const auto at = static_cast<std::size_t>(reader.window.data() - reader.unitStart);
  const auto next = std::lower_bound(
      reader.records.begin() + static_cast<std::ptrdiff_t>(reader.nextRecord), reader.records.end(),
      at, [](const LineRecord& record, std::size_t start) { return record.start < start; });
  reader.nextRecord = static_cast<std::size_t>(next - reader.records.begin());
  return next != reader.records.end() && next->start == at;
}

// Starts the threads reading ahead, at the first read; when no thread can be had, the reader
// reads the file itself.
void startReadingAhead(LineReader& reader) {
  if (reader.ahead) {
    return;
  }
  reader.aheadBase =
      static_cast<std::uint64_t>(std::max<off_t>(::lseek(reader.fd, 0, SEEK_CUR), 0));
  try {
    reader.ahead =
        std::make_shared<ReadAhead>(reader.fd, reader.aheadBase, reader.bytesLeft, reader.unitBytes,
                                    reader.readersAhead, reader.masked, reader.bellsWanted);
    reader.testedAhead = reader.masked.test != nullptr;
  } catch (const std::system_error&) {
    reader.readersAhead = 0;
    allocateBlock(reader, kReadBlockSize);
  }
}

// Asks the hooks before a read, or while the input is silent (idle): a pending signal throws
// SignalEnded; true when the waiting hook ends the input at what has arrived.
bool hooksEndInput(LineReader& reader, bool idle) {
  if (reader.signalPending) {
    if (const int signalNumber = reader.signalPending(); signalNumber != 0) {
      throw SignalEnded{signalNumber};
    }
  }
  if (reader.waiting && reader.waiting(idle)) {
    reader.physicalEnd = true;
    reader.cutShort = true;
    return true;
  }
  return false;
}

// Refills the window with the next unit that the threads reading ahead have read; the hooks are
// called as before a read, and again every kWaitPollMillis while the unit is not ready. Returns
// false at the end of the input.
bool refillAhead(LineReader& reader) {
  if (reader.holdingUnit) {
    reader.holdingUnit = false;
    reader.records = {};
    reader.leftOut = nullptr;
    reader.bellFree = {};
    reader.ahead->release();
  }
  if (reader.aheadDone) {
    reader.physicalEnd = true;
    return false;
  }
  ReadAhead::Unit unit;
  for (bool ready = false; !ready;) {
    if (hooksEndInput(reader, false)) {
      return false;
    }
    ready = reader.ahead->next(unit, kWaitPollMillis);
  }
  if (unit.error != 0) {
    throw failureForErrno(unit.error);
  }
  if (unit.outOfMemory) {
    throw std::bad_alloc();
  }
  reader.holdingUnit = true;
  reader.aheadTaken += unit.size;
  if (unit.last) {
    reader.aheadDone = true;
    // The descriptor's offset where reading it block by block would have left it, and no thread
    // reading it any more.
    reader.ahead->stop();
    ::lseek(reader.fd, static_cast<off_t>(reader.aheadBase + reader.aheadTaken), SEEK_SET);
  }
  reader.bytesLeft -= std::min<std::uint64_t>(reader.bytesLeft, unit.size);
  if (unit.size == 0) {
    reader.physicalEnd = true;
    return false;
  }
  reader.chunkSize = 0;
  reader.unitStart = unit.bytes;
  reader.records = reader.recordsCurrent ? unit.records : std::span<const LineRecord>();
  reader.nextRecord = 0;
  reader.leftOut = reader.recordsCurrent ? unit.leftOut : nullptr;
  reader.nextLeftOut = 0;
  reader.window = std::string_view(unit.bytes, unit.size);
  reader.bellFree = unit.holdsBell ? std::string_view() : reader.window;
  return true;
}

// Refills the window with the next block another thread made, as refill does from a pipe.
bool refillFromBlocks(LineReader& reader, bool mayWait) {
  bool idle = false;
  for (;;) {
    if (hooksEndInput(reader, idle)) {
      return false;
    }
    std::string_view block;
    // A reader with hooks waits in steps, so that a signal ends a wait for a block that does
    // not come as it ends a read of a pipe that waits.
    const bool hooked = reader.waiting || reader.signalPending;
    const int waitMillis = !mayWait ? 0 : hooked ? kWaitPollMillis : -1;
    if (!reader.blocks->next(block, waitMillis)) {
      if (!mayWait) {
        return false;
      }
      idle = true;
      continue;
    }
    if (block.empty()) {
      reader.physicalEnd = true;
      return false;
    }
    reader.chunkSize = 0;
    reader.window = block;
    return true;
  }
}

bool refill(LineReader& reader, bool mayWait = true) {
  if (reader.physicalEnd || reader.endMarkSeen) {
    return false;
  }
  if (reader.blocks != nullptr) {
    return refillFromBlocks(reader, mayWait);
  }
  if (reader.fd < 0) {
    reader.physicalEnd = true;
    return false;
  }
  if (reader.readersAhead > 0) {
    startReadingAhead(reader);
    if (reader.readersAhead > 0) {
      return refillAhead(reader);
    }
  }
  if (reader.bytesLeft == 0) {
    reader.physicalEnd = true;
    return false;
  }
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(reader.blockSize, reader.bytesLeft));
  bool idle = false;
  for (;;) {
    if (reader.signalPending) {
      if (const int signalNumber = reader.signalPending(); signalNumber != 0) {
        throw SignalEnded{signalNumber};
      }
    }
    if (reader.waiting) {
      if (reader.waiting(idle)) {
        reader.physicalEnd = true;
        reader.cutShort = true;
        return false;
      }
      if (!reader.regularFile && !readWouldNotWait(reader.fd, mayWait ? kWaitPollMillis : 0)) {
        if (!mayWait) {
          return false;
        }
        idle = true;
        continue;
      }
    }
    char* const block = reader.blockStorage.data() + reader.blockOffset;
    ssize_t got = ::read(reader.fd, block, wanted);
    if (got < 0) {
      // A descriptor left non-blocking gives EAGAIN; the poll before the next read waits.
      if (errno == EINTR || (errno == EAGAIN && reader.waiting)) {
        continue;
      }
      throw failureForErrno(errno);
    }
    if (got == 0) {
      reader.physicalEnd = true;
      return false;
    }
    reader.bytesLeft -= static_cast<std::uint64_t>(got);
    reader.chunkSize = 0;
    reader.window = std::string_view(block, static_cast<std::size_t>(got));
    // The lines of the block are recorded from the window on as they are asked for.
    std::fill(block + got, block + got + kBlockPadding, 0);
    reader.recordsBlock = true;
    reader.maskStart = 0;
    reader.maskEnd = 0;
    reader.unitStart = block;
    reader.records = {};
    reader.nextRecord = 0;
    return true;
  }
}

// Makes sure there is at least one unread byte before the end of the input, which a
// character 26 marks as well.
bool haveByte(LineReader& reader) {
  if (reader.endMarkSeen) {
    return false;
  }
  if (reader.window.empty() && !refill(reader)) {
    return false;
  }
  if (reader.window.front() == kEndOfFile) {
    reader.endMarkSeen = true;
    if (reader.ahead) {
      reader.ahead->stop();  // nothing past the input's end is read
    }
    return false;
  }
  return true;
}

// True when p lies inside the chunk the masks describe.
bool inChunk(const LineReader& reader, const char* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const auto start = reinterpret_cast<std::uintptr_t>(reader.chunkStart);
  return reader.chunkSize != 0 && at >= start && at - start < reader.chunkSize;
}

// Fills the masks for the chunk of the window that starts at p.
void classifyAt(LineReader& reader, const char* p) {
  const char* windowEnd = reader.window.data() + reader.window.size();
  reader.chunkStart = p;
  reader.chunkSize = std::min<std::size_t>(static_cast<std::size_t>(windowEnd - p), kChunkBytes);
  classifyChunk(p, reader.chunkSize, reader.masked.patterns, reader.masks);
}

// The position of the first set bit of the mask at or after from and before size, or size.
inline std::size_t firstBit(const ChunkMask& mask, std::size_t from, std::size_t size) {
  // Most lines end within 64 bytes.
  if (const std::uint64_t bits = bitsFrom(mask, from); bits != 0) {
    return std::min(from + static_cast<std::size_t>(std::countr_zero(bits)), size);
  }
  std::size_t w = from / 64 + 1;
  const std::size_t words = (size + 63) / 64;
  for (; w < words; ++w) {
    if (mask[w] != 0) {
      return std::min(w * 64 + static_cast<std::size_t>(std::countr_zero(mask[w])), size);
    }
  }
  return size;
}

// The first byte of the window that ends or interrupts a plain run of line text, or the
// window's size. The masks then describe the chunk that holds that byte, which starts at the
// window's start or inside the run; heldBefore takes the watched needles that the run holds in
// the chunks before it. A run longer than a chunk goes on in a chunk that overlaps the one before
// by the longest needle's reach, so that a needle across their edge stands whole in the later one.
std::size_t findSpecial(LineReader& reader, std::uint32_t& heldBefore) {
  const char* begin = reader.window.data();
  const char* end = begin + reader.window.size();
  heldBefore = 0;
  if (begin == end) {
    return 0;
  }
  if (!inChunk(reader, begin)) {
    classifyAt(reader, begin);
  }
  const char* from = begin;
  for (;;) {
    const std::size_t at = firstBit(
        reader.masks.special, static_cast<std::size_t>(from - reader.chunkStart), reader.chunkSize);
    if (at < reader.chunkSize) {
      return static_cast<std::size_t>(reader.chunkStart + at - begin);
    }
    const char* chunkEnd = reader.chunkStart + reader.chunkSize;
    if (chunkEnd == end) {
      return reader.window.size();
    }
    if (reader.chunkStart < begin) {
      // A chunk from the run's start may hold all of it.
      classifyAt(reader, begin);
      continue;
    }
    if (!reader.masked.patterns.empty()) {
      heldBefore |=
          heldInLine(reader.masked, reader.masks.candidates.data(),
                     reinterpret_cast<const unsigned char*>(reader.chunkStart),
                     static_cast<std::size_t>(end - reader.chunkStart), 0, reader.chunkSize);
    }
    from = chunkEnd;
    classifyAt(reader, chunkEnd - reader.maskedReach);
  }
}

// The watched needles that a line's text holds, searched for in the text.
std::uint32_t holdsInText(const LineReader& reader, std::string_view text) {
  std::uint32_t holds = 0;
  for (std::size_t k = 0; k < reader.watched.size(); ++k) {
    if (containsFoldedPattern(text, reader.watched[k])) {
      holds |= 1u << k;
    }
  }
  return holds;
}

// The watched needles that the spilled line holds, searched for in its pieces, each after the
// end of the one before, long enough for a needle that spans them.
std::uint32_t holdsInSpool(const LineReader& reader) {
  if (reader.watched.empty()) {
    return 0;
  }
  std::size_t longest = 0;
  for (const FoldedPattern& pattern : reader.watched) {
    longest = std::max(longest, pattern.text.size());
  }
  std::uint32_t holds = 0;
  std::string window;
  readSpool(reader.longLine, [&](std::string_view piece) {
    window.append(piece);
    holds |= holdsInText(reader, window);
    if (longest > 0 && window.size() >= longest) {
      window.erase(0, window.size() - (longest - 1));
    }
  });
  return holds;
}

// Adds a piece of a line that spans blocks: to joined while the line is short, and to longLine
// as well once it has grown past longLineBytes, joined then keeping its beginning only.
void join(LineReader& reader, std::string_view piece) {
  if (!reader.spilling) {
    if (reader.longLineBytes == 0 || reader.joined.size() + piece.size() <= reader.longLineBytes) {
      reader.joined.append(piece);
      return;
    }
    reader.spilling = true;
    // A small memory: the file takes the line's bytes as they come.
    reader.longLine.memoryLimit = std::min(reader.longLine.memoryLimit, kLongLineMemoryBytes);
    appendToSpool(reader.longLine, reader.joined);
  }
  appendToSpool(reader.longLine, piece);
  const std::size_t room =
      reader.longLineBytes - std::min(reader.longLineBytes, reader.joined.size());
  reader.joined.append(piece.substr(0, std::min(room, piece.size())));
}

// The watched needles without masks that a line's text holds, searched for in it.
std::uint32_t heldUnmasked(const LineReader& reader, std::string_view text) {
  std::uint32_t holds = 0;
  if (reader.textBits != 0) {
    for (std::size_t k = 0; k < reader.watched.size(); ++k) {
      const std::uint32_t bit = 1u << k;
      if ((reader.textBits & bit) != 0 && containsFoldedPattern(text, reader.watched[k])) {
        holds |= bit;
      }
    }
  }
  return holds;
}

// The watched needles that the line at the window's start, n bytes long, holds, the masks
// describing the chunk of its end, and heldBefore those it holds in the chunks before.
std::uint32_t holdsAtWindow(const LineReader& reader, std::size_t n, std::uint32_t heldBefore) {
  if (reader.watched.empty()) {
    return 0;
  }
  const std::string_view text = reader.window.substr(0, n);
  // A needle holds no byte that ends or interrupts a line (watchFor sees to that), so a place
  // where it stands whole lies inside one line: the line holds it when such a place starts in it.
  const char* from = std::max(text.data(), reader.chunkStart);
  const auto first = static_cast<std::size_t>(from - reader.chunkStart);
  const std::size_t readable =
      static_cast<std::size_t>(reader.window.data() + reader.window.size() - reader.chunkStart);
  return reader.alwaysHeld | heldBefore |
         heldInLine(reader.masked, reader.masks.candidates.data(),
                    reinterpret_cast<const unsigned char*>(reader.chunkStart), readable, first,
                    static_cast<std::size_t>(text.data() + n - from)) |
         heldUnmasked(reader, text);
}

}  // namespace

LineReader lineReaderForFile(int fd, std::size_t blockSize, std::uint64_t byteLimit,
                             std::size_t readersAhead, std::size_t unitBytes) {
  LineReader reader;
  reader.fd = fd;
  struct stat info {};
  reader.regularFile = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  reader.bytesLeft = byteLimit;
  if (reader.regularFile && byteLimit != UINT64_MAX && readersAhead > 0) {
    reader.readersAhead = readersAhead;
    reader.unitBytes = unitBytes;
    return reader;  // the units are the blocks
  }
  allocateBlock(reader, blockSize);
  return reader;
}

LineReader lineReaderForBlocks(TextBlocks& blocks) {
  LineReader reader;
  reader.blocks = &blocks;
  return reader;
}

LineReader lineReaderForMemory(std::string_view bytes) {
  LineReader reader;
  reader.window = bytes;
  return reader;
}

bool atEnd(LineReader& reader) { return !haveByte(reader); }

LineRun skipLinesWithout(LineReader& reader, std::uint32_t bit, std::size_t maxLines) {
  if (reader.spilling || reader.endMarkSeen || reader.window.empty()) {
    return {};
  }
  const NeedleTable& table = reader.masked;
  const std::size_t slot = slotOfBit(table, bit);
  if (slot == table.patterns.size()) {
    return {};
  }
  const LineRun run =
      countLineRun(reader.window.data(), reader.window.size(), table.patterns[slot], maxLines);
  reader.window.remove_prefix(run.bytes);
  return run;
}

LineRun skipLeftOutLines(LineReader& reader, std::uint32_t bit, std::size_t maxLines) {
  const LeftOutLines* leftOut = reader.leftOut;
  if (leftOut == nullptr || bit == 0 || bit != reader.masked.recordOn || maxLines == 0 ||
      reader.spilling || reader.endMarkSeen || reader.window.empty()) {
    return {};
  }
  const auto at = static_cast<std::uint32_t>(reader.window.data() - reader.unitStart);
  const std::vector<LeftOutLines::Run>& runs = leftOut->runs;
  // On past the runs that end before the window, from the one the last call stopped in.
  std::size_t r = reader.nextLeftOut;
  while (r < runs.size() && leftOut->ends[runs[r].first + runs[r].lines - 1] <= at) {
    ++r;
  }
  reader.nextLeftOut = r;
  if (r == runs.size() || runs[r].start > at) {
    return {};
  }
  // The run's line that starts at the window: the one after the line that ends there.
  const std::uint32_t* const ends = leftOut->ends.data() + runs[r].first;
  std::size_t line = 0;
  if (runs[r].start != at) {
    const std::uint32_t* const endAt = std::lower_bound(ends, ends + runs[r].lines, at);
    if (*endAt != at) {
      return {};
    }
    line = static_cast<std::size_t>(endAt - ends) + 1;
  }
  LineRun run;
  run.lines = std::min<std::size_t>(maxLines, runs[r].lines - line);
  run.bytes = ends[line + run.lines - 1] - at;
  run.lastStart = run.lines > 1 ? ends[line + run.lines - 2] - at : 0;
  reader.window.remove_prefix(run.bytes);
  return run;
}

std::uint32_t watchFor(LineReader& reader, std::string_view needle) {
  if (reader.watched.size() == kMaxWatched) {
    return 0;
  }
  const std::uint32_t bit = 1u << reader.watched.size();
  FoldedPattern pattern = foldedPattern(needle);
  if (needle.empty()) {
    reader.alwaysHeld |= bit;
  } else if (needle.find_first_of(std::string_view("\r\n\0\x1a", 4)) != std::string_view::npos) {
    // No line's text holds a line end, a NUL or a character 26, so no line holds this needle.
  } else if (needle.size() <= kMaxChunkPatternLength &&
             reader.masked.patterns.size() < kMaxChunkPatterns) {
    addNeedle(reader.masked, pattern, bit);
    reader.maskedReach = std::max(reader.maskedReach, needle.size() - 1);
  } else {
    reader.textBits |= bit;
  }
  reader.watched.push_back(std::move(pattern));
  // The masks, those of the block's stretch too, and the records lack the new needle.
  reader.chunkSize = 0;
  reader.maskStart = 0;
  reader.maskEnd = 0;
  reader.records = {};
  reader.leftOut = nullptr;
  if (reader.ahead) {
    // The threads reading ahead look for the needles they were given only.
    reader.recordsCurrent = false;
  }
  return bit;
}

namespace {

// The usual line as a thread reading ahead found it, when the next one starts at the window's
// start.
bool readRecordedLine(LineReader& reader, ReadLine& line) {
  if (reader.nextRecord >= reader.records.size() || reader.window.empty() ||
      !recordAtWindow(reader)) {
    return false;
  }
  const LineRecord& record = reader.records[reader.nextRecord++];
  line.text = reader.window.substr(0, record.length);
  line.holds = reader.watched.empty() ? 0
                                      : reader.alwaysHeld | (record.holds & ~kLineTestBit) |
                                            heldUnmasked(reader, line.text);
  line.bytesTaken = record.taken;
  line.lastLine = false;
  reader.window.remove_prefix(record.taken);
  return true;
}

}  // namespace

namespace {

// Classifies length bytes of the reader's own block from at on into its masks, from the bit
// of at on: at lies a whole number of words past the masks' start.
void classifyInBlock(LineReader& reader, std::size_t at, std::size_t length) {
  const std::size_t word = (at - reader.maskStart) / 64;
  classifyBlock(reader.unitStart + at, length, reader.masked.patterns,
                reader.blockSpecial.data() + word, reader.blockCandidates.data() + word);
  const std::size_t end = word + (length + 63) / 64;
  reader.blockSpecial[end] = 0;
  reader.blockCandidates[end] = 0;
  reader.maskEnd = at + length;
}

// Makes the masks of the next stretch of the reader's own block, from the window's start on: a
// stretch that goes on from the one before is twice as long, one after bytes that runs without
// records took starts small again. A stretch ends a whole number of words past its start, or at
// the block's end.
void classifyStretch(LineReader& reader) {
  const auto at = static_cast<std::size_t>(reader.window.data() - reader.unitStart);
  reader.stretchBytes = at > reader.maskEnd ? kFirstRecordedBytes
                                            : std::min(2 * reader.stretchBytes, reader.blockSize);
  reader.maskStart = at;
  classifyInBlock(reader, at, std::min(reader.window.size(), reader.stretchBytes));
}

// Makes the masks go on for a line that goes on past their end: to the block's end, so that a
// long line is classified and walked once more only, not once for each of a stretch's doublings.
// The last word is made again: the candidates of its last places, where no needle fitted, were
// left out.
void extendStretch(LineReader& reader, std::size_t blockEnd) {
  const std::size_t from =
      reader.maskEnd - std::min<std::size_t>(64, reader.maskEnd - reader.maskStart);
  reader.stretchBytes = reader.blockSize;
  classifyInBlock(reader, from, blockEnd - from);
}

// Records the usual lines of the reader's own block from the window's start on, as far as the
// masks of its stretch go and up to the first line that holds no needle. True when a line starts
// at the window.
bool recordStretch(LineReader& reader) {
  if (!reader.recordsBlock || reader.endMarkSeen || reader.window.empty()) {
    return false;
  }
  const auto at = static_cast<std::size_t>(reader.window.data() - reader.unitStart);
  const std::size_t blockEnd = at + reader.window.size();
  const NeedleTable& table = reader.masked;
  if (at < reader.maskStart || at >= reader.maskEnd) {
    classifyStretch(reader);
  }
  for (;;) {
    reader.blockRecords.clear();
    findRecords(reader.unitStart + reader.maskStart, blockEnd - reader.maskStart,
                reader.maskEnd - reader.maskStart, table, reader.blockSpecial.data(),
                reader.blockCandidates.data(),
                {static_cast<std::uint32_t>(reader.maskStart), at - reader.maskStart, true,
                 !table.patterns.empty(), reader.blockSize / kLeastRecordedLineBytes + 1},
                reader.blockRecords);
    reader.records = reader.blockRecords;
    reader.nextRecord = 0;
    reader.testedAhead = table.test != nullptr;
    if (!reader.records.empty() || reader.maskEnd == blockEnd) {
      return !reader.records.empty() && reader.records.front().start == at;
    }
    // The line at the window goes on past the stretch: new masks from its start when the
    // stretch began before it (the lines after the stretch may well be left to a run), else
    // masks to the block's end for the long line.
    if (reader.maskStart < at) {
      classifyStretch(reader);
    } else {
      extendStretch(reader, blockEnd);
    }
  }
}

}  // namespace

RecordedLines recordedLines(LineReader& reader) {
  if (reader.textBits != 0 || reader.spilling || reader.window.empty()) {
    return {};
  }
  if ((reader.nextRecord >= reader.records.size() || !recordAtWindow(reader)) &&
      !recordStretch(reader)) {
    return {};
  }
  return {reader.unitStart, reader.records.subspan(reader.nextRecord), reader.alwaysHeld,
          reader.testedAhead};
}

void testLinesAhead(LineReader& reader, std::uint32_t onBit,
                    bool (*test)(const void* context, std::string_view text), const void* context) {
  if (reader.ahead || onBit == 0 || test == nullptr) {
    return;  // the threads have their table
  }
  reader.masked.test = test;
  reader.masked.testContext = context;
  reader.masked.testOn = onBit;
}

void recordLinesAheadHolding(LineReader& reader, std::uint32_t bit) {
  if (reader.ahead || bit == 0 || (reader.alwaysHeld & bit) != 0) {
    return;  // the threads have their table
  }
  if (slotOfBit(reader.masked, bit) != reader.masked.patterns.size()) {
    reader.masked.recordOn = bit;
  }
}

void skipRecordedLines(LineReader& reader, std::size_t count, std::size_t bytes) {
  reader.nextRecord += count;
  reader.window.remove_prefix(bytes);
}

namespace {

// The usual line, read straight from the masks: it starts and ends in one chunk, at a CR or an
// LF, and bytes other than a character 26 follow its line end in the window, so it is not the
// last. Returns false, having changed nothing but the masks, for any other line.
bool readLineInChunk(LineReader& reader, ReadLine& line) {
  const char* begin = reader.window.data();
  const char* windowEnd = begin + reader.window.size();
  if (!inChunk(reader, begin)) {
    if (begin == windowEnd) {
      return false;
    }
    classifyAt(reader, begin);
  }
  const auto first = static_cast<std::size_t>(begin - reader.chunkStart);
  const std::size_t at = firstBit(reader.masks.special, first, reader.chunkSize);
  if (at == reader.chunkSize) {
    return false;
  }
  const char* stop = reader.chunkStart + at;
  const char* next = stop + 1;
  if (*stop == '\r') {
    if (next != windowEnd && *next == '\n') {
      ++next;
    }
  } else if (*stop != '\n') {
    return false;
  }
  if (next == windowEnd || *next == kEndOfFile) {
    return false;
  }
  const auto n = static_cast<std::size_t>(stop - begin);
  line.text = std::string_view(begin, n);
  line.holds = holdsAtWindow(reader, n, 0);
  line.bytesTaken = static_cast<std::uint64_t>(next - begin);
  line.lastLine = false;
  reader.window = std::string_view(next, static_cast<std::size_t>(windowEnd - next));
  return true;
}

}  // namespace

bool readLine(LineReader& reader, ReadLine& line) {
  line.spilled = false;
  if (reader.spilling) {
    // The long line before is handed on; its spill goes.
    reader.spilling = false;
    clearSpool(reader.longLine);
  }
  if (readRecordedLine(reader, line) || readLineInChunk(reader, line)) {
    return true;
  }
  std::uint64_t taken = 0;
  if (!haveByte(reader)) {
    return false;
  }
  bool usingJoined = false;
  bool judged = false;  // line.holds is set already
  reader.joined.clear();
  for (;;) {
    std::uint32_t heldBefore = 0;
    std::size_t n = findSpecial(reader, heldBefore);
    if (n == reader.window.size()) {
      // The line goes on past this block.
      join(reader, reader.window.substr(0, n));
      usingJoined = true;
      taken += n;
      reader.window = {};
      if (!refill(reader)) {
        break;
      }
      continue;
    }
    char c = reader.window[n];
    if (c == 0) {
      join(reader, reader.window.substr(0, n));
      usingJoined = true;
      taken += n + 1;
      reader.window.remove_prefix(n + 1);
      if (reader.window.empty() && !refill(reader)) {
        break;
      }
      continue;
    }
    // The line ends here: at a character 26, or at a line end (CR, LF, or CR LF).
    if (usingJoined) {
      join(reader, reader.window.substr(0, n));
    } else {
      line.text = reader.window.substr(0, n);
      line.holds = holdsAtWindow(reader, n, heldBefore);
      judged = true;
    }
    if (c == kEndOfFile) {
      taken += n;
      reader.window.remove_prefix(n);
      reader.endMarkSeen = true;
      break;
    }
    taken += n + 1;
    reader.window.remove_prefix(n + 1);
    if (c == '\r') {
      if (reader.window.empty()) {
        // The line feed that may belong to this line end is in the next block; keep the text
        // before the block is overwritten.
        if (!usingJoined) {
          reader.joined.assign(line.text);
          usingJoined = true;
        }
        refill(reader);
      }
      if (!reader.window.empty() && reader.window.front() == '\n') {
        reader.window.remove_prefix(1);
        ++taken;
      }
    }
    break;
  }
  // Look ahead, so that the caller knows whether this was the last line before it handles it.
  // A refill would overwrite the block the text lies in, so the text is kept first; that
  // happens at most once a block.
  // A reader with a waiting hook looks only at what has arrived: when nothing has, whether this
  // was the last line is left to the next readLine, and the line goes out now.
  if (reader.window.empty() && !reader.physicalEnd && !reader.endMarkSeen) {
    if (!usingJoined) {
      reader.joined.assign(line.text);
      usingJoined = true;
    }
    refill(reader, false);
  }
  const bool undecided = reader.window.empty() && !reader.physicalEnd && !reader.endMarkSeen;
  line.lastLine = !undecided && !haveByte(reader);
  if (usingJoined) {
    line.text = reader.joined;
  }
  line.spilled = reader.spilling;
  if (line.spilled) {
    line.holds = holdsInSpool(reader);
  } else if (!judged) {
    line.holds = reader.watched.empty() ? 0 : holdsInText(reader, line.text);
  }
  line.bytesTaken = taken;
  if (reader.ahead && (reader.endMarkSeen || reader.physicalEnd)) {
    // Nothing past the input's end is read, and the descriptor is the caller's again.
    reader.ahead->stop();
  }
  return true;
}

}  // namespace vortelin::text
