/*
 * Turns the run's settings into opened logs, each told apart by compression, put in order and
 * given a year. Paths come from the settings or a list text; openLogInput opens and claims each
 * one and stores its file status and first bytes in a LogInput. The identity, the order and the
 * years are all worked out from that stored state, not from a fresh look at the file.
 * assignLogYears goes by position, so the vector must be in its final order before it is called.
 */
#include "run/log_inputs.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>

#include "text/failure.h"
#include "text/line_reader.h"

namespace vortelin::run {

LogIdentity LogInput::identity() const {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::uint64_t>(info.st_size), headHash(head)};
}

// Blanks around a path stay part of it; only lines made up wholly of blanks are dropped. "a\r\n\n
// b" gives "a" and " b".
std::vector<std::string> readLogList(std::string_view text) {
  std::vector<std::string> paths;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a final LF, end is npos and end + 1 would wrap to 0: nothing would be removed and
    // the loop would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (line.find_first_not_of(" \t") != std::string_view::npos) {
      paths.emplace_back(line);
    }
  }
  return paths;
}

std::vector<std::string> logPathsOf(const RunSettings& settings) {
  if (!settings.logPaths.empty()) {
    return settings.logPaths;
  }
  return {settings.logPath};
}

LogInput openLogInput(RunFiles& files, const std::string& path) {
  LogInput log;
  log.path = path;
  OpenedFile opened = openAsGiven(
      path, [&files](const std::string& named) { return openFile(files, named, O_RDONLY); });
  claimFile(files, FileRole::kLog, path, opened);
  log.file = std::move(opened.descriptor);
  log.info = opened.info;
  readHead(log);
  return log;
}

void readHead(LogInput& log) {
  log.head.clear();
  if (!log.regular()) {
    return;
  }
  // The compression is told by the first bytes; pread leaves the offset where the scan starts.
  log.head.resize(kHeadBytes);
  const ssize_t got = ::pread(log.file.get(), log.head.data(), log.head.size(), 0);
  if (got < 0) {
    throw text::openFailureForErrno(log.path, errno);
  }
  // A log shorter than kHeadBytes keeps only the bytes read, so the zero padding reaches neither
  // the hash nor the compression test.
  log.head.resize(static_cast<std::size_t>(got));
  log.compression = text::compressionOf(std::string_view(log.head).substr(0, text::kMagicLength));
}

// Tells a pipe's compression without consuming its bytes: tee copies them into a private pipe, and
// reading that copy empties it for the next try. A descriptor tee cannot work on gives kNone.
text::Compression pipeCompression(int fd, const std::function<bool()>& keepWaiting) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return text::Compression::kNone;
  }
  const text::FileDescriptor copyOut(ends[0]);
  const text::FileDescriptor copyIn(ends[1]);
  std::array<char, text::kMagicLength> head{};
  for (;;) {
    // The bytes at the pipe's start, copied again at each try: the pipe keeps them for the scan.
    const ssize_t copied = ::tee(fd, copyIn.get(), head.size(), SPLICE_F_NONBLOCK);
    if (copied < 0 && errno != EAGAIN && errno != EINTR) {
      return text::Compression::kNone;
    }
    pollfd wait{fd, POLLIN, 0};
    // With a partial prefix in the pipe, a poll for input would return at once and spin, so this
    // branch sleeps for a fixed time instead.
    if (copied > 0) {
      const ssize_t got = ::read(copyOut.get(), head.data(), static_cast<std::size_t>(copied));
      const std::string_view seen(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
      const text::Compression kind = text::compressionOf(seen);
      // All that may still come when the writer is gone is there.
      if (kind != text::Compression::kNone || !text::mayBeginCompressed(seen) ||
          (::poll(&wait, 1, 0) == 1 && (wait.revents & POLLHUP) != 0)) {
        return kind;
      }
      ::poll(nullptr, 0, text::kWaitPollMillis);
    } else if (copied == 0) {
      return text::Compression::kNone;  // ended before its first byte
    } else {
      ::poll(&wait, 1, text::kWaitPollMillis);
    }
    if (!keepWaiting()) {
      return text::Compression::kNone;
    }
  }
}

std::optional<std::string> readSmallFile(const RunFiles& files, const std::string& path,
                                         std::size_t limit) {
  OpenedFile opened;
  try {
    opened = openFile(files, path, O_RDONLY);
  } catch (const text::OpenFailure& failure) {
    // Only a missing file gives nullopt; an empty one gives an empty string.
    if (failure.errorNumber == ENOENT) {
      return std::nullopt;
    }
    throw;
  }
  SmallRead read = readAtMost(files, opened.descriptor.get(), limit);
  if (read.error != 0) {
    throw text::openFailureForErrno(path, read.error);
  }
  if (read.tooLong) {
    throw text::OpenFailure(path, text::kDeviceIoError, 0,
                            "larger than " + std::to_string(limit) + " bytes");
  }
  return std::move(read.bytes);
}

// Regular files come first, oldest change first; the others follow in the order given. Pipe P, a
// file changed at 20, one at 10 and pipe Q become 10, 20, P, Q.
void orderByModification(std::vector<LogInput>& logs) {
  std::stable_sort(logs.begin(), logs.end(), [](const LogInput& a, const LogInput& b) {
    if (a.regular() != b.regular()) {
      return a.regular();
    }
    if (!a.regular()) {
      return false;
    }
    const timespec& x = a.info.st_mtim;
    const timespec& y = b.info.st_mtim;
    return x.tv_sec != y.tv_sec ? x.tv_sec < y.tv_sec : x.tv_nsec < y.tv_nsec;
  });
}

// The year option applies to the last log alone. With option 2024, a pipe followed by a file gets
// 0 for the pipe, marked kFollowingLog, and 2024 for the file.
void assignLogYears(std::vector<LogInput>& logs, int yearOption, int clockYear) {
  for (std::size_t i = 0; i < logs.size(); ++i) {
    LogInput& log = logs[i];
    const bool last = i + 1 == logs.size();
    std::tm changed{};
    if (last && yearOption > 0) {
      log.year = yearOption;
      log.yearSource = YearSource::kYearOption;
    } else if (log.regular() && ::localtime_r(&log.info.st_mtime, &changed) != nullptr) {
      log.year = changed.tm_year + 1900;
      log.yearSource = YearSource::kModificationTime;
    } else if (last) {
      log.year = clockYear;
      log.yearSource = YearSource::kClock;
    } else {
      log.year = 0;
      log.yearSource = YearSource::kFollowingLog;
    }
  }
}

std::string_view yearSourceName(YearSource source) {
  switch (source) {
    case YearSource::kYearOption:
      return "--year";
    case YearSource::kModificationTime:
      return "modification time";
    case YearSource::kClock:
      return "clock";
    case YearSource::kFollowingLog:
      break;
  }
  return "following log";
}

}  // namespace vortelin::run
