#include "run/run_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "extract/extract_file.h"
#include "extract/session_detector.h"
#include "extract/session_filter.h"
#include "extract/text_search.h"
#include "run/command_line.h"
#include "run/config_file.h"
#include "run/message_screens.h"
#include "screen/status_screen.h"
#include "text/failure.h"
#include "text/line_reader.h"
#include "toll/toll_totals.h"

namespace vortelin::run {
namespace {

// Closes a file descriptor when the run leaves its scope, however it leaves.
struct FileHandle {
  int fd = -1;
  FileHandle() = default;
  explicit FileHandle(int descriptor) : fd(descriptor) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }
  void reset() {
    if (fd >= 0) {
      ::close(fd);
      fd = -1;
    }
  }
};

// Ends a run that a signal stopped: the screen as it stands, with the cursor on the bottom row
// so that the shell goes on below the status display instead of over it.
int endOnSignal(RunState& run, int signalNumber) {
  screen::drawPendingProgress(run);
  run.console.setWindow(1, screen::kRows);
  run.console.moveTo(screen::kRows, 1);
  return 128 + signalNumber;
}

// Ends the run when an open that waited (a pipe with nobody at its other end) was cut short by
// a signal that asks the run to end.
void throwIfInterrupted(const RunState& run) {
  if (errno == EINTR && signalPending(run)) {
    throw Interrupted{run.pendingSignal()};
  }
}

// Opens the log for reading ("-" is standard input); a path that cannot be opened or names a
// directory is an open failure of the log.
int openLog(const RunState& run, const std::string& path, struct stat& info) {
  int fd = path == "-" ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                       : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    throwIfInterrupted(run);
    throw text::openFailureForErrno(path, errno);
  }
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    throw text::OpenFailure(path, text::kDeviceIoError, EISDIR);
  }
  return fd;
}

// True when the file described by info is the one standard input reads.
bool isStandardInput(const struct stat& info) {
  struct stat input {};
  return ::fstat(STDIN_FILENO, &input) == 0 && input.st_dev == info.st_dev &&
         input.st_ino == info.st_ino;
}

// True when a path names the same file as the one described by info.
bool sameFile(const std::string& path, const struct stat& info) {
  struct stat other {};
  return ::stat(path.c_str(), &other) == 0 && other.st_dev == info.st_dev &&
         other.st_ino == info.st_ino;
}

// Opens the extract file: appended to when the append flag is set, else emptied. Refuses,
// before touching anything, an extract path that names the log or the configuration file.
int openExtract(const RunState& run, const struct stat& logInfo) {
  const std::string& path = run.settings.extractPath;
  struct stat configInfo {};
  bool haveConfig = ::stat(run.settings.configPath.c_str(), &configInfo) == 0;
  if (sameFile(path, logInfo)) {
    throw text::OpenFailure(path, text::kPermissionDenied, 0, "is the log");
  }
  if (haveConfig && sameFile(path, configInfo)) {
    throw text::OpenFailure(path, text::kPermissionDenied, 0, "is the configuration file");
  }
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  flags |= run.settings.appendFlag == "YES" ? O_APPEND : O_TRUNC;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    throwIfInterrupted(run);
    throw text::openFailureForErrno(path, errno);
  }
  return fd;
}

// Writes a whole block; a failed or short write is the failure of its error (a full disk
// when the device took fewer bytes than offered). A regular file is cut back to its size before
// the block, so that a file appended to keeps only whole blocks.
void writeAll(int fd, std::string_view bytes, const std::string& path) {
  struct stat before {};
  const bool known = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  auto fail = [&](int number, int error = 0) {
    if (known) {
      // Best effort: the failure being reported is the write's, not this one's.
      [[maybe_unused]] int ignored = ::ftruncate(fd, before.st_size);
    }
    throw text::Failure(number, error, path);
  };
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(text::failureNumberForErrno(errno), errno);
    }
    if (wrote == 0) {
      fail(text::kDiskFull);
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// Paints a frame when one is due, with the progress panel brought up to date first.
void paintIfDue(RunState& run, const ScanHooks& hooks) {
  if (hooks.frameDue && hooks.frameDue()) {
    screen::drawPendingProgress(run);
    if (hooks.paintFrame) {
      hooks.paintFrame(run.console);
    }
  }
}

// Reads the log once, handing mailer lines to the detector, until its end or Escape. Returns
// false when the log held no line at all. A regular file is read up to the size it had when it
// was opened: what the mailer appends meanwhile waits for the next run, so that the counts stay
// those of the log as measured and a log that never stops growing still ends the scan.
bool scanLog(RunState& run, int logFd, const struct stat& logInfo, const ScanHooks& hooks) {
  text::LineReader reader = text::lineReaderForFile(
      logFd, text::kReadBlockSize,
      S_ISREG(logInfo.st_mode) ? static_cast<std::uint64_t>(logInfo.st_size) : UINT64_MAX);
  return scanLines(run, reader, hooks);
}

}  // namespace

bool scanLines(RunState& run, text::LineReader& reader, const ScanHooks& hooks) {
  reader.stopRequested = [&run] { return signalPending(run); };
  text::ReadLine line;
  const extract::LineNeedles needles = extract::lineNeedles(run);
  bool readAny = false;
  while (text::readLine(reader, line)) {
    readAny = true;
    run.counters.bytesRead += static_cast<std::int64_t>(line.bytesTaken);
    if (line.lastLine && reader.endMarkSeen) {
      // Whatever follows the end-of-file character is no part of the log but was taken all
      // the same: the count reaches the log's size.
      run.counters.bytesRead = std::max(run.counters.bytesRead, run.counters.logSize);
    }
    run.counters.linesRead += 1;
    if (extract::containsFolded(line.text, needles.tag)) {
      extract::detectLine(run, line.text, needles);
    }
    if (!run.detector.inSession) {
      screen::showViewLine(run, line.text, kNormalColour);
      screen::updateProgress(run);
    }
    if (signalPending(run)) {
      throw Interrupted{run.pendingSignal()};
    }
    paintIfDue(run, hooks);
    std::string key = run.console.pollKey();
    if (line.lastLine || key == "\x1b") {
      break;
    }
  }
  return readAny;
}

int runProgram(RunState& run, const CommandLine& commandLine, const ScanHooks& hooks) {
  FileHandle log;
  try {
    run.runStartSeconds = text::clockSeconds(run.clock());
    readCommandLine(run, commandLine);

    run.openTarget = run.settings.configPath;
    readConfigFile(run);
    applySettingDefaults(run);
    requireMarkers(run);

    screen::drawStatusScreen(run);

    run.openTarget = run.settings.logPath;
    struct stat logInfo {};
    log.fd = openLog(run, run.settings.logPath, logInfo);
    if (isStandardInput(logInfo)) {
      // The log comes through standard input (-s/dev/stdin behind a pipe): a key read would take
      // its bytes, so no key is read at all.
      run.console.keySource = nullptr;
    }
    run.openTarget = run.settings.extractPath;
    {
      FileHandle extractFile(openExtract(run, logInfo));
      run.counters.logSize = static_cast<std::int64_t>(logInfo.st_size);
      run.detector.inSession = false;
      run.detector.endSeen = false;
      writeAll(extractFile.fd, extract::headerBlockText(run), run.settings.extractPath);
    }
    extract::buildSearchKeys(run);

    bool readAny = scanLog(run, log.fd, logInfo, hooks);

    if (run.buffer.nextSlot > 1) {
      extract::flushSession(run);
    }
    log.reset();
    if (!readAny) {
      // An empty log still shows its panel: its size, 100%, no lines and no extracts.
      screen::updateProgress(run);
    }
    toll::computeTollTotals(run);
    screen::drawPendingProgress(run);
    screen::showClosingScreen(run);
    return kExitCompleted;
  } catch (const RunEnded& ended) {
    run.reasonLine = ended.reasonLine;
    return ended.exitStatus;
  } catch (const Interrupted& interrupted) {
    return endOnSignal(run, interrupted.signalNumber);
  } catch (const text::ReadStopped&) {
    return endOnSignal(run, run.pendingSignal());
  } catch (const text::OpenFailure& failure) {
    log.reset();
    screen::drawPendingProgress(run);
    showOpenFailure(run.console, failure.path);
    run.reasonLine = failureLine(failure);
    return kExitFailed;
  } catch (const text::Failure& failure) {
    log.reset();
    screen::drawPendingProgress(run);
    showRunFailure(run.console, failure.number);
    run.reasonLine = failureLine(failure);
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    log.reset();
    screen::drawPendingProgress(run);
    showRunFailure(run.console, text::kOutOfMemory);
    run.reasonLine = failureLine(text::Failure(text::kOutOfMemory));
    return kExitFailed;
  }
}

}  // namespace vortelin::run
