// The logs of one run: every -s/--log and the paths of --logs-from, opened before anything is
// written, and read one after the other as one stream. Unless --keep-order says otherwise they are
// read oldest first by their modification times: a rotated log was last written before the next
// one was started.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/log_state.h"
#include "run/run_files.h"
#include "run/settings.h"
#include "text/compressed_input.h"
#include "text/failure.h"
#include "text/file_io.h"

namespace vortelin::run {

// Where a log's year came from, for the report.
enum class YearSource { kYearOption, kModificationTime, kClock, kFollowingLog };

struct LogInput {
  std::string path;  // as written; "-" is standard input
  text::FileDescriptor file;
  struct stat info {};
  text::Compression compression = text::Compression::kNone;
  std::string head;         // the first kHeadBytes bytes of a regular file, as stored
  std::uint64_t start = 0;  // the offset in its text where the scan begins (a resumed log)
  int year = 0;             // the year of its last line; 0 until found
  YearSource yearSource = YearSource::kFollowingLog;

  bool regular() const { return S_ISREG(info.st_mode); }
  // The size is known from the open: a regular file whose size reads more than 0. One that reads
  // 0 may be empty or made as it is read (/proc/cpuinfo): it is read to its end, as a pipe is.
  bool sizeKnown() const { return regular() && info.st_size > 0; }
  LogIdentity identity() const;
};

// The paths of a --logs-from file: one a line (line feed or carriage return and line feed), as
// written; blank lines are skipped.
std::vector<std::string> readLogList(std::string_view text);

// The logs the settings name, in their order: every -s/--log, else the one log path (from the
// configuration file or the default).
std::vector<std::string> logPathsOf(const RunSettings& settings);

// What open(path) gives, with "-" opened as standard input: anew, through /dev/stdin, which gives
// the same pipe or file. A failure to open names the path as given.
template <class Open>
auto openAsGiven(const std::string& path, const Open& open) {
  try {
    return open(path == "-" ? std::string("/dev/stdin") : path);
  } catch (text::OpenFailure& failure) {
    failure.path = path;
    throw;
  }
}

// Opens a log for reading ("-" is standard input) with its status, its compression and the head
// of a regular file, and claims it as one of the run's logs; a path that cannot be opened or
// names a directory throws OpenFailure.
LogInput openLogInput(RunFiles& files, const std::string& path);

// The whole of a small file: its bytes, none when it does not exist. A file that cannot be read,
// or is larger than limit, throws OpenFailure; what is too large says so in its reason.
std::optional<std::string> readSmallFile(const RunFiles& files, const std::string& path,
                                         std::size_t limit);

// Reads the first kHeadBytes bytes of a regular log into its head, and tells its compression.
void readHead(LogInput& log);

// The compression of a log that comes through a pipe, told by its first bytes without taking
// them (tee(2)), so that the decoder or the text's reader still reads the pipe from its start.
// While too few bytes have come to tell, keepWaiting is called about every kWaitPollMillis;
// when it returns false the log counts as text. A pipe that ends before, or a descriptor that is
// no pipe, is text.
text::Compression pipeCompression(int fd, const std::function<bool()>& keepWaiting);

// Orders the logs oldest first by their modification times, those of the same time as they
// were given; a log that is no regular file (a pipe) comes last.
void orderByModification(std::vector<LogInput>& logs);

// The year of each log's last line: the last log's from --year when it is given; else each
// regular log's from its modification time; a log that is no regular file gets the clock's year
// when it is the last, else the year found going back from the log after it.
void assignLogYears(std::vector<LogInput>& logs, int yearOption, int clockYear);

// The name of a year's source in the report.
std::string_view yearSourceName(YearSource source);

}  // namespace vortelin::run
