// The counters of the scan, all zero at start. They are wide enough that no log makes them wrap.
// The counts of extracted sessions and toll calls are the toll totals' (toll::TollTotals).
#pragma once

#include <cstdint>

namespace vortelin::run {

// The size of a log that is no regular file (a pipe, a FIFO, a device) until its end is read.
inline constexpr std::int64_t kSizeUnknown = -1;

struct RunCounters {
  std::int64_t bytesRead = 0;  // bytes taken from the log so far, line ends as they stand
  std::int64_t logSize = 0;    // the log's size when it was opened; kSizeUnknown for a pipe
  std::int64_t linesRead = 0;
  bool logRegular = false;  // the log is a regular file whose size is known (more than 0)
  bool stopped = false;     // Escape ended the scan before the log's last line
};

}  // namespace vortelin::run
