// Threads that read a regular file ahead of its line reader: each takes the next unit of the
// file, reads it with pread, marks its line ends and needle candidates and finds its usual lines
// with the needles they hold, while the reader hands out the units' lines in order on its own
// thread. A bounded ring of units holds what has been read ahead, so memory stays the same
// whatever the file's size.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "text/needle_table.h"

namespace vortelin::text {

// The bytes of the file read ahead in one go by one thread.
inline constexpr std::size_t kReadAheadUnitBytes = 1 << 18;

// A unit records as many lines as it would hold of this length, with their line ends; the
// reader finds the others itself. Logs' lines are longer, and their records take a sixteenth
// of the unit then.
inline constexpr std::size_t kLeastRecordedLineBytes = 16;

// The units in the ring for each thread: half of them are read while the other half waits.
inline constexpr std::size_t kReadAheadUnitsPerThread = 6;

// The most threads a scan uses when neither the command line nor VORTELIN_JOBS says.
inline constexpr int kDefaultJobsAtMost = 4;

// The threads a scan uses when the command line does not say: VORTELIN_JOBS (1 to 99) when set,
// else the processors the process may run on, at most kDefaultJobsAtMost.
std::size_t defaultJobs();

class ReadAhead {
 public:
  // One unit, as handed to the reader.
  struct Unit {
    const char* bytes = nullptr;
    std::size_t size = 0;  // short of the unit's size only at the file's end
    std::span<const LineRecord> records;
    const LeftOutLines* leftOut = nullptr;  // the lines left out of the records
    int error = 0;             // the errno of a failed read: nothing else is valid then
    bool outOfMemory = false;  // the records did not fit in memory: nothing else is valid
    bool last = false;         // no unit follows
    bool holdsBell = false;    // a byte of it is character 7
  };

  // Starts the threads on limit bytes of the file from offset base on, in units of unitBytes. The
  // table is copied: later needles are not looked for. Without bells wanted every unit is said to
  // hold one.
  ReadAhead(int fd, std::uint64_t base, std::uint64_t limit, std::size_t unitBytes,
            std::size_t threads, const NeedleTable& table, bool bellsWanted = true);
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;
  // Stops and joins the threads.
  ~ReadAhead();

  // The next unit in order, when it is ready within waitMillis: true and the unit, which stays
  // valid until release. False when it is not ready yet.
  bool next(Unit& unit, int waitMillis);

  // Gives the unit that next handed out back to the ring.
  void release();

  // Ends and joins the threads, once the reader needs no more units: the units handed out stay
  // valid, and nothing more is read of the file.
  void stop();

 private:
  struct Slot {
    std::vector<char> storage;  // the unit and kBlockPadding zero bytes after it
    std::size_t size = 0;
    std::vector<LineRecord> records;
    LeftOutLines leftOut;
    int error = 0;
    bool outOfMemory = false;
    bool holdsBell = false;
    bool ready = false;               // read and classified
    std::uint64_t unit = UINT64_MAX;  // which unit it holds (or is being filled with)
  };

  void work();
  void fill(Slot& slot, std::uint64_t unit, std::vector<std::uint64_t>& special,
            std::vector<std::uint64_t>& candidates);

  int fd_;
  std::uint64_t base_;
  std::uint64_t limit_;
  std::size_t unitBytes_;
  std::uint64_t units_;
  NeedleTable table_;
  bool bellsWanted_;
  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable filled_;  // a slot became ready
  std::condition_variable freed_;   // a slot was released
  std::uint64_t nextToRead_ = 0;    // guarded by mutex_
  std::uint64_t nextToHand_ = 0;    // guarded by mutex_
  bool stopping_ = false;           // guarded by mutex_
  // Guarded by mutex_ as well: the threads waiting for a free slot, and whether the reader
  // waits for a unit.
  std::size_t workersWaiting_ = 0;
  bool readerWaiting_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vortelin::text
