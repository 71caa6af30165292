// The one line reader of the program, for the configuration file and the mailer log.
//
// A carriage return, a line feed, or a carriage return followed by a line feed each end one line.
// The character 0 is dropped from a line's text. The input ends at its physical end or at the
// first character 26, whichever comes first; the last line needs no line end, and an input that
// ends right after a line end has no empty line after it. Lines may be of any length.
//
// The input is read in large blocks from a file descriptor, taken in blocks that another thread
// makes (a decoder), or taken from memory. A reader given
// a waiting hook never blocks without calling it: it polls its descriptor before each read (but
// that of a regular file, which always has its bytes there), and while nothing has arrived (a
// pipe or a FIFO that pauses) it calls the hook at least every kWaitPollMillis. Such a reader looks
// ahead only at bytes that have arrived, so that a line is handed out as soon as its line end is
// there. The reader can also tell, for needles it is asked to watch for, which of them each line
// holds: the same pass over the bytes that finds the line ends marks where the needles may start
// (see scan_kernels.h for the kernels and how to choose one).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/failure.h"
#include "text/needle_table.h"
#include "text/read_ahead.h"
#include "text/scan_kernels.h"
#include "text/spool.h"
#include "text/text_blocks.h"

namespace vortelin::text {

struct LineReader {
  int fd = -1;                   // -1 when reading from memory or from blocks
  TextBlocks* blocks = nullptr;  // the blocks read from, when another thread makes them
  bool regularFile = false;      // fd is a regular file: a read never waits for bytes to arrive
  // The current block of the file: blockSize bytes from blockOffset in the storage, which
  // holds a page more so that the block can start on a page boundary (the kernel copies into a
  // page-aligned buffer several times faster than into one a few bytes past a page).
  std::vector<char> blockStorage;
  std::size_t blockOffset = 0;
  std::size_t blockSize = 0;
  std::string_view window;  // unread bytes of the block (or of the memory input)
  std::string joined;       // a line that spans blocks or holds NUL bytes
  // A line that spans blocks and grows past longLineBytes keeps only its first longLineBytes in
  // joined, as its text; the whole line streams to longLine as it arrives, so that a line that
  // never ends costs disk, not memory. 0: every line is kept whole in memory.
  std::size_t longLineBytes = 0;
  Spool longLine;
  bool spilling = false;                 // the line being read goes to longLine
  bool physicalEnd = false;              // no more bytes come from the source
  bool endMarkSeen = false;              // a character 26 ended the input
  std::uint64_t bytesLeft = UINT64_MAX;  // what the file may still give; bytes past it stay unread
  // Asked before each read of a block and when a read was interrupted: the number of a signal
  // that asks the reading to end (it ends with SignalEnded), or 0. Empty: reading is never ended.
  std::function<int()> signalPending;
  // Called before each read with idle false, and while the descriptor has nothing to give with
  // idle true, at least every kWaitPollMillis: true ends the input at what has arrived (the text
  // read so far of a line is its last line). Empty: reads block without a word.
  std::function<bool(bool idle)> waiting;
  bool cutShort = false;  // the waiting hook ended the input
  // The needles of watchFor, and the masks of the part of the window being scanned.
  std::vector<FoldedPattern> watched;
  NeedleTable masked;            // the watched needles that have masks
  std::size_t maskedReach = 0;   // the longest of them, less one
  std::uint32_t alwaysHeld = 0;  // the bits of the empty needles
  std::uint32_t textBits = 0;    // the bits of the needles searched for in each line's text
  const char* chunkStart = nullptr;
  std::size_t chunkSize = 0;  // 0: no masks
  ChunkMasks masks;
  // Threads reading ahead: readersAhead of them for a regular file read to a byte limit,
  // started at the first read; the unit being read, from unitStart on, and the records of its
  // usual lines, the next one at nextRecord.
  std::size_t readersAhead = 0;
  std::size_t unitBytes = 0;
  std::shared_ptr<ReadAhead> ahead;
  bool holdingUnit = false;
  bool aheadDone = false;  // the last unit has been handed out
  std::uint64_t aheadBase = 0;
  std::uint64_t aheadTaken = 0;  // the bytes of the units handed out
  const char* unitStart = nullptr;
  std::span<const LineRecord> records;
  std::size_t nextRecord = 0;
  // The lines the threads left out of the unit's records, and the run of them looked at last.
  const LeftOutLines* leftOut = nullptr;
  std::size_t nextLeftOut = 0;
  bool recordsCurrent = true;  // no needle came after the threads started
  bool testedAhead = false;    // the records hold the test's answers (see testLinesAhead)
  // A reader that reads its file itself makes the same records of the block it read, a stretch
  // at a time from the window on, as recordedLines asks for them: the stretch's masks, a word
  // more each, and the records, which records then views.
  bool recordsBlock = false;  // the window lies in such a block
  std::size_t stretchBytes = 0;
  std::size_t maskStart = 0;  // the stretch the masks are of, in the block
  std::size_t maskEnd = 0;
  std::vector<std::uint64_t> blockSpecial;
  std::vector<std::uint64_t> blockCandidates;
  std::vector<LineRecord> blockRecords;
  // The unit being read when the threads found no character 7 in it; empty otherwise. Nobody
  // looks for character 7 when nothing shows the lines: set bellsWanted false before the first
  // read, and the threads spare the look.
  std::string_view bellFree;
  bool bellsWanted = true;
};

// True when recordedLines may give lines: the reader holds records, or makes them.
inline bool mayHaveRecords(const LineReader& reader) {
  return !reader.records.empty() || reader.recordsBlock;
}

// The longest a reader with a waiting hook waits for input between two calls of the hook.
inline constexpr int kWaitPollMillis = 20;

// The block in which a file is read: 128 KiB stay in the processor's second-level cache between
// the kernel's copy into it and the line scan over it, which a larger block does not.
inline constexpr std::size_t kReadBlockSize = 1 << 17;

// A reader over an open file descriptor; the caller keeps the descriptor open and closes it.
// A reader given a byte limit ends there, even when the file has grown since. A regular file
// read to a byte limit is read by readersAhead threads ahead of the reader (0: by the reader
// itself, in blocks of blockSize), in units of unitBytes; the lines, their needles and every
// answer are the same.
LineReader lineReaderForFile(int fd, std::size_t blockSize = kReadBlockSize,
                             std::uint64_t byteLimit = UINT64_MAX, std::size_t readersAhead = 0,
                             std::size_t unitBytes = kReadAheadUnitBytes);

// A reader over the blocks that another thread makes, which must outlive the reader. It waits for
// each block as it waits for a pipe: with a waiting hook it calls the hook while no block has
// come, and looks ahead only at blocks that have.
LineReader lineReaderForBlocks(TextBlocks& blocks);

// A reader over bytes in memory, which must outlive the reader.
LineReader lineReaderForMemory(std::string_view bytes);

// One line as read: its text without the line end, and how many bytes of the input it took
// (its text, the dropped NUL bytes and its line end as it stands).
struct ReadLine {
  std::string_view text;  // valid until the next readLine or atEnd
  std::uint64_t bytesTaken = 0;
  // No line follows: the input ends right after this one. A reader with a waiting hook may not
  // know yet when the bytes after the line have not arrived; then the next readLine tells.
  bool lastLine = false;
  // Bit k set when the line's upper-case form holds the needle that the k-th watchFor call gave;
  // for a spilled line, anywhere in the whole of it.
  std::uint32_t holds = 0;
  // The line was longer than the reader's longLineBytes: text is its beginning, and the reader's
  // longLine holds all of it until the next readLine.
  bool spilled = false;
};

// The most needles a reader watches for (kLineTestBit is the bit after theirs).
inline constexpr std::size_t kMaxWatched = 31;

// Makes the reader look for the needle, folded (the upper-case form of a line holds it as it
// stands), in every line from the next readLine on; returns the bit of ReadLine::holds that tells
// whether a line holds it. The answer is that of a search of the line's text. Needles beyond
// kMaxWatched are refused with a bit of 0.
std::uint32_t watchFor(LineReader& reader, std::string_view needle);

// Reads the next line and looks ahead far enough to tell whether it is the last. Returns false,
// and leaves the line alone, when the input is at its end.
// A failed read throws Failure with the number for its error.
bool readLine(LineReader& reader, ReadLine& line);

// True when no line is left before the input's end.
bool atEnd(LineReader& reader);

// Takes, without handing them out, the lines that the next readLine calls would give up to the
// first that holds the needle of the bit (of the watchFor that watches for it) or whose answer
// takes more than a look at the bytes before the reader (a NUL in it, its line end or the byte
// after it not there yet), at most maxLines of them: their count, their bytes, and where the last
// one starts, counted from the first one's start. A run of 0 lines says nothing of the next
// line, which readLine reads as ever. The reader reads nothing for it.
LineRun skipLinesWithout(LineReader& reader, std::uint32_t bit, std::size_t maxLines);

// The same for the lines from the window's start on that threads reading ahead left out of
// their records for holding no needle of the bit (see recordLinesAheadHolding), which they
// noted without their bytes being looked at here. A run of 0 lines says nothing of the next
// line; skipLinesWithout may still take it.
LineRun skipLeftOutLines(LineReader& reader, std::uint32_t bit, std::size_t maxLines);

// The usual lines that threads reading ahead found in the unit being read, or that a reader of a
// file found in the block it read, from the next line on: each as readLine would hand it out (text
// bytes + start, length, holds | alwaysHeld, taken bytes; never the last line), so that a caller
// can take many of them in one go. Only those up to the first gap (a line with a NUL, a line that
// ends past the unit) follow each other, which the caller sees from their starts. Empty when the
// next line is no such line, or its needles are not all in the records.
struct RecordedLines {
  const char* bytes = nullptr;  // the unit the records' starts count from
  std::span<const LineRecord> records;
  std::uint32_t alwaysHeld = 0;  // the bits of the empty needles, held by every line
  bool tested = false;           // the records' holds tell the test of testLinesAhead
};
RecordedLines recordedLines(LineReader& reader);

// Makes the threads reading ahead, when they start after this, test the text of each line they
// find that holds onBit (a bit of watchFor): the line's record then holds kLineTestBit when the
// test says true. A reader of a file without them tests the lines it records from its next
// block on. test is a plain function that any thread may call, context stays as it is while the
// reader is read. The lines that readLine finds one by one are not tested.
void testLinesAhead(LineReader& reader, std::uint32_t onBit,
                    bool (*test)(const void* context, std::string_view text), const void* context);

// Makes the threads reading ahead, when they start after this, leave out of their records the
// long runs of lines without the needle of bit (a bit of watchFor): those are left to the
// reader, for a caller that only counts them (see skipLinesWithout). A needle that is not
// looked for in the masks leaves every line recorded.
void recordLinesAheadHolding(LineReader& reader, std::uint32_t bit);

// Moves the reader past the first count lines that recordedLines handed out, which follow each
// other and take bytes bytes.
void skipRecordedLines(LineReader& reader, std::size_t count, std::size_t bytes);

}  // namespace vortelin::text
