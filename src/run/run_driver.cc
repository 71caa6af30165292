#include "run/run_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "extract/extract_file.h"
#include "run/command_line.h"
#include "run/config_file.h"
#include "run/log_inputs.h"
#include "run/log_state.h"
#include "run/message_screens.h"
#include "text/compressed_input.h"
#include "text/failure.h"
#include "text/file_io.h"
#include "text/letters.h"
#include "text/read_ahead.h"
#include "toll/summary_block.h"

namespace vortelin::run {

screen::ProgressCounts progressCounts(const RunState& run) {
  return {run.counters.bytesRead, run.counters.logSize, run.counters.linesRead,
          run.totals.sessionsExtracted};
}

namespace {

// Writes the blocks finished before the run ended early, and closes the extract file. What
// fails now gives way to what ended the run: the file keeps whole blocks either way.
void keepFinishedBlocks(ExtractWriter& extract) {
  try {
    closeExtract(extract);
  } catch (const text::Failure&) {
    extract.file.reset();
  } catch (const Interrupted&) {
    extract.file.reset();
  }
}

// Ends the run when a signal asked for it: between the steps of the wrap-up as in the scan.
void endIfSignalled(const Platform& platform) {
  if (const int signalNumber = platform.pendingSignal ? platform.pendingSignal() : 0;
      signalNumber != 0) {
    throw Interrupted{signalNumber};
  }
}

// Ends a run that a signal stopped: the finished blocks written, the screen as it stands, with
// the cursor on the bottom row so that the shell goes on below the status display instead of
// over it.
int endOnSignal(ExtractWriter& extract, screen::StatusDisplay& display, int signalNumber) {
  keepFinishedBlocks(extract);
  screen::Console& console = display.console();
  console.setWindow(1, screen::kRows);
  console.moveTo(screen::kRows, 1);
  return 128 + signalNumber;
}

// Ends a run that a step refused: its screen drawn, its reason line kept for main.
int endRefused(RunState& run, const Refusal& refusal) {
  drawRefusal(run.display.console(), refusal);
  run.reasonLine = refusal.reasonLine;
  run.followingText = refusal.followingText;
  return refusal.exitStatus;
}

// True when the file described by info is the one standard input reads.
bool isStandardInput(const RunState& run, const struct stat& info) {
  struct stat input {};
  return run.files.files->status(STDIN_FILENO, input) == 0 &&
         sameFile(identityOf(input), identityOf(info));
}

// Notes the standard streams that are the extract file or the report's file, which the screen
// text must not go into. A character device (a terminal, /dev/null) loses nothing when shared.
void noteStandardStreams(RunState& run) {
  const FileIdentity report = identityOf(run.files, FileRole::kReport);
  auto taken = [&run, &report](int fd) {
    struct stat info {};
    if (run.files.files->status(fd, info) != 0 || S_ISCHR(info.st_mode)) {
      return false;
    }
    return sameFile(identityOf(info), run.extract.identity) || sameFile(identityOf(info), report);
  };
  run.outputTaken = taken(STDOUT_FILENO);
  run.errorTaken = taken(STDERR_FILENO);
}

// Paints a frame when one is due, with everything held back drawn first.
void paintIfDue(screen::StatusDisplay& display, const ScanHooks& hooks) {
  if (hooks.frameDue && hooks.frameDue()) {
    if (hooks.paintFrame) {
      hooks.paintFrame(display.console());
    }
  }
}

// True when the next key is Escape.
bool escapePressed(const ScanHooks& hooks) { return hooks.pollKey && hooks.pollKey() == "\x1b"; }

// Looks outside the scan (see scanLines for when): a signal ends the run, a frame is painted
// when one is due, and a key is taken. Returns true when the key was Escape.
bool lookOutside(const Platform& platform, screen::StatusDisplay& display, const ScanHooks& hooks) {
  endIfSignalled(platform);
  paintIfDue(display, hooks);
  return escapePressed(hooks);
}

// One mailer line with its marks: the detector says what becomes of the session, and the
// buffer follows.
void detectMailerLine(RunState& run, std::string_view line, const extract::LineMarks& marks,
                      extract::CommonText common, text::Spool* wholeLine) {
  const extract::DetectStep step = extract::detectMarks(run.detector, marks);
  if (step.flushed) {
    flushSession(run);
  }
  if (step.emptied) {
    extract::emptyBuffer(run.buffer);
  }
  if (step.stored) {
    if (step.emptied || run.buffer.lineCount == 0) {
      // The session starts here: a run that remembers its logs resumes here while it is open.
      run.sessionLog = run.logNumber;
      run.sessionOffset = run.lineStart;
      run.sessionRotations = run.rotatedLogs.size();
    }
    extract::storeLine(run.buffer, line, run.searchKeys, step.connect, common, wholeLine);
  }
  followMailerLine(run.report, step, run.detector.endSeen, line);
}

// Reads lines of the text up to its offset, handing them to nothing: the part of a resumed log
// that an earlier run read.
void skipText(text::LineReader& reader, std::uint64_t offset) {
  text::ReadLine line;
  std::uint64_t skipped = 0;
  while (skipped < offset && text::readLine(reader, line)) {
    skipped += line.bytesTaken;
  }
}

// Scans one log from its start offset. A compressed log is decoded on the way and its byte count
// follows the compressed bytes; a stream that cannot be decoded to its end fails as an open of
// the log does, after the sessions before the fault were written. A regular file is read up to
// the size it had when it was opened: what the mailer appends meanwhile waits for the next run,
// so that the counts stay those of the log as measured and a log that never stops growing still
// ends the scan.
bool scanLog(RunState& run, LogInput& log, const ScanHooks& hooks) {
  const int fd = log.file.get();
  const std::uint64_t size = static_cast<std::uint64_t>(log.info.st_size);
  run.logOffset = log.start;
  if (log.compression == text::Compression::kNone) {
    std::uint64_t limit = log.sizeKnown() ? size : UINT64_MAX;
    if (log.start > 0) {
      if (::lseek(fd, static_cast<off_t>(log.start), SEEK_SET) < 0) {
        throw text::failureForErrno(errno, log.path);
      }
      limit -= log.start;
      run.counters.bytesRead += static_cast<std::int64_t>(log.start);
    }
    const std::size_t jobs = run.settings.jobs.empty()
                                 ? text::defaultJobs()
                                 : static_cast<std::size_t>(text::digitsValue(run.settings.jobs));
    text::LineReader reader = text::lineReaderForFile(fd, text::kReadBlockSize, limit, jobs - 1);
    return scanLines(run, reader, hooks);
  }
  text::DecodingPipe decoder(fd, log.compression, size);
  text::LineReader reader = text::lineReaderForFile(decoder.output());
  run.decoder = &decoder;
  run.bytesBefore = run.counters.bytesRead;
  bool readAny = false;
  try {
    skipText(reader, log.start);
    readAny = scanLines(run, reader, hooks);
  } catch (...) {
    run.decoder = nullptr;
    throw;
  }
  run.decoder = nullptr;
  if (run.counters.stopped || reader.endMarkSeen) {
    return readAny;
  }
  const text::DecodeOutcome outcome = decoder.finish();
  switch (outcome.end) {
    case text::DecodeEnd::kComplete:
    case text::DecodeEnd::kStopped:
      break;
    case text::DecodeEnd::kReadFailed:
      throw text::failureForErrno(outcome.errorNumber, log.path);
    case text::DecodeEnd::kNoMemory:
      throw std::bad_alloc();
    case text::DecodeEnd::kCorrupt:
    case text::DecodeEnd::kTruncated:
      throw text::OpenFailure(log.path, text::kDeviceIoError, 0, outcome.reason);
  }
  return readAny;
}

// How long a followed log must rest before a session whose end line has come is written: the
// detector's rule writes it at the next mailer line, which may come hours later.
constexpr std::int64_t kRestNanos = 1'000'000'000;

// The offset after the last whole line among a file's bytes from `from` to `to`: after a line
// feed, or after a carriage return that is not the last byte (its line feed may be on its way).
// `from` when no line has ended there yet.
std::uint64_t lastLineEnd(int fd, std::uint64_t from, std::uint64_t to) {
  char block[1 << 14];
  std::uint64_t end = to;
  while (end > from) {
    const std::uint64_t start = end - std::min<std::uint64_t>(sizeof block, end - from);
    const auto wanted = static_cast<std::size_t>(end - start);
    const ssize_t got = ::pread(fd, block, wanted, static_cast<off_t>(start));
    if (got != static_cast<ssize_t>(wanted)) {
      return from;  // shrunk meanwhile: the next look finds out
    }
    for (std::size_t i = wanted; i > 0; --i) {
      const char c = block[i - 1];
      if (c == '\n' || (c == '\r' && start + i < to)) {
        return start + i;
      }
    }
    end = start;
  }
  return from;
}

// Reads the whole lines the followed log holds from the scan's offset to `size`, or every byte
// up to it (a rotated log, which nothing adds to any more). False when there was none.
bool readAppended(RunState& run, LogInput& log, std::uint64_t size, bool wholeRest,
                  const ScanHooks& hooks) {
  const std::uint64_t offset = run.logOffset;
  const std::uint64_t end = wholeRest ? size : lastLineEnd(log.file.get(), offset, size);
  if (end <= offset) {
    return false;
  }
  if (::lseek(log.file.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    throw text::failureForErrno(errno, log.path);
  }
  text::LineReader reader =
      text::lineReaderForFile(log.file.get(), text::kReadBlockSize, end - offset);
  scanLines(run, reader, hooks);
  return true;
}

// Follows the last log after its end, as the mailer writes it: new whole lines are scanned as
// they come; when the path names a new file (rotation) the rest of the old one is read and the
// new one followed from its start, and a file that shrank is read again from its start. A
// session whose end line has come is written once the log has rested for a second. Escape ends
// it (0), and so does a signal (its number).
int followLog(RunState& run, LogInput& log, std::int64_t before, const ScanHooks& hooks) {
  Files& files = *run.files.files;
  std::int64_t restingSince = run.platform.monotonicNanos();
  try {
    writeBlocks(run.extract);
    for (;;) {
      if (hooks.waiting) {
        hooks.waiting(true);
      }
      paintIfDue(run.display, hooks);
      if (escapePressed(hooks)) {
        return 0;
      }
      if (signalPending(run)) {
        return run.platform.pendingSignal();
      }
      struct stat now {};
      if (const int error = files.status(log.file.get(), now); error != 0) {
        throw text::failureForErrno(-error, log.path);
      }
      struct stat named {};
      const bool rotated = files.statPath(log.path, named) == 0 &&
                           (named.st_dev != now.st_dev || named.st_ino != now.st_ino);
      const std::uint64_t size = static_cast<std::uint64_t>(now.st_size);
      const std::uint64_t offset = run.logOffset;
      bool moved = true;
      if (size < offset) {
        // Truncated in place: what it holds now is new, and is known by its new first bytes.
        before += static_cast<std::int64_t>(offset);
        run.logOffset = 0;
        log.info = now;
        readHead(log);
      } else if (size > offset) {
        run.counters.logSize = before + static_cast<std::int64_t>(size);
        moved = readAppended(run, log, size, rotated, hooks);
        if (run.counters.stopped) {
          return 0;
        }
      } else if (rotated) {
        OpenedFile next = openFile(run.files, log.path, O_RDONLY);
        run.rotatedLogs.push_back({log.identity(), offset, log.path});
        before += static_cast<std::int64_t>(offset);
        log.file = std::move(next.descriptor);
        log.info = next.info;
        readHead(log);
        run.logOffset = 0;
        run.counters.logSize = before + static_cast<std::int64_t>(log.info.st_size);
      } else {
        moved = false;
      }
      if (moved) {
        // The sessions that ended are in the extract file at once, for tail -f to show.
        writeBlocks(run.extract);
        restingSince = run.platform.monotonicNanos();
        continue;
      }
      if (run.buffer.lineCount > 0 && run.detector.endSeen &&
          run.platform.monotonicNanos() - restingSince >= kRestNanos) {
        // What the next mailer line would do, done now that the log rests.
        flushSession(run);
        run.detector.inSession = false;
        run.detector.endSeen = false;
        writeBlocks(run.extract);
      }
      ::poll(nullptr, 0, text::kWaitPollMillis);
    }
  } catch (const Interrupted& interrupted) {
    return interrupted.signalNumber;
  } catch (const text::ReadStopped&) {
    return run.platform.pendingSignal();
  }
}

// The logs' size from the k-th on, or kSizeUnknown when one of them has no known size.
std::int64_t sizeFrom(const std::vector<LogInput>& logs, std::size_t k) {
  std::int64_t size = 0;
  for (std::size_t i = k; i < logs.size(); ++i) {
    if (!logs[i].sizeKnown()) {
      return kSizeUnknown;
    }
    size += static_cast<std::int64_t>(logs[i].info.st_size);
  }
  return size;
}

// Scans the logs one after the other as one stream: the detector goes on from one log into the
// next, so that a session cut by rotation stays whole; each log gets its header block, and the
// byte count and the percentage run over all of them. Returns false when no log held a line.
bool scanLogs(RunState& run, std::vector<LogInput>& logs, const ScanHooks& hooks) {
  bool readAny = false;
  std::int64_t before = 0;  // the bytes of the logs before this one
  run.logEnds.clear();
  for (const LogInput& log : logs) {
    run.logEnds.push_back(log.start);
  }
  for (std::size_t k = 0; k < logs.size(); ++k) {
    LogInput& log = logs[k];
    run.logNumber = k;
    if (logs.size() > 1) {
      screen::showLogName(run.display, log.path, k + 1, logs.size());
    }
    const std::int64_t rest = sizeFrom(logs, k);
    run.counters.logSize = rest == kSizeUnknown ? kSizeUnknown : before + rest;
    run.counters.bytesRead = before;
    writeHeaderBlock(run, log.path);
    const bool followed = run.settings.follow && k + 1 == logs.size() && log.regular() &&
                          log.compression == text::Compression::kNone;
    if (!run.settings.follow) {
      readAny = scanLog(run, log, hooks) || readAny;
    } else {
      // A signal ends a followed run as Escape does, with everything written.
      try {
        readAny = scanLog(run, log, hooks) || readAny;
      } catch (const Interrupted& interrupted) {
        run.followSignal = interrupted.signalNumber;
      } catch (const text::ReadStopped&) {
        run.followSignal = run.platform.pendingSignal();
      }
      if (followed && !run.counters.stopped && run.followSignal == 0) {
        run.followSignal = followLog(run, log, before, hooks);
        readAny = readAny || run.counters.linesRead > 0;
      }
    }
    run.logEnds[k] = run.logOffset;
    if (run.counters.stopped || run.followSignal != 0) {
      break;
    }
    if (log.sizeKnown()) {
      // The whole log counts, an end-of-file character's rest and a resumed log's start too.
      before += static_cast<std::int64_t>(log.info.st_size);
      run.counters.bytesRead = before;
    } else {
      before = run.counters.bytesRead;
    }
    screen::updateProgress(run.display, progressCounts(run));
    log.file.reset();
  }
  return readAny;
}

// The largest --logs-from file and state file read: a list of a few thousand paths, the state
// of as many logs.
constexpr std::size_t kListFileLimit = 1 << 20;

// Opens every log of the run, before anything is written: all -s/--log, then the paths of
// --logs-from, ordered by their modification times unless --keep-order keeps them as given.
std::vector<LogInput> openLogs(RunState& run) {
  std::vector<std::string> paths = logPathsOf(run.settings);
  if (!run.settings.logsFromPath.empty()) {
    const std::string& listPath = run.settings.logsFromPath;
    const std::optional<std::string> list =
        readSmallFile(run.files, listPath == "-" ? "/dev/stdin" : listPath, kListFileLimit);
    if (!list) {
      throw text::openFailureForErrno(listPath, ENOENT);
    }
    if (run.settings.logPaths.empty()) {
      paths.clear();  // the list stands in for the configuration's log
    }
    for (std::string& path : readLogList(*list)) {
      paths.push_back(std::move(path));
    }
    if (paths.empty()) {
      throw RunEnded{kExitFailed, reasonLine(listPath, "names no log")};
    }
  }
  std::vector<LogInput> logs;
  for (const std::string& path : paths) {
    LogInput log = openLogInput(run.files, path);
    for (const LogInput& earlier : logs) {
      if (sameFile(identityOf(earlier.info), identityOf(log.info))) {
        // Read twice, its calls would count twice.
        throw RunEnded{kExitFailed, reasonLine(path, "is the log " + earlier.path + " again")};
      }
    }
    logs.push_back(std::move(log));
  }
  if (!run.settings.keepOrder) {
    orderByModification(logs);
  }
  return logs;
}

// The state file of --state as the last run left it; none yet is a first run. One that is no
// whole state file of this program, or was made for another node, ends the run before anything
// is written.
RunMemory readRunMemory(RunState& run) {
  const std::string& path = run.settings.statePath;
  RunMemory memory{run.settings.nodeAddress, {}};
  if (path.empty()) {
    return memory;
  }
  // Replaced by the state at the end, the extract or the report would be lost, though neither
  // may be there yet.
  if (samePlace(path, run.settings.extractPath)) {
    throw RunEnded{kExitFailed, reasonLine(path, "is the extract file")};
  }
  if (!run.settings.reportPath.empty() && samePlace(path, run.settings.reportPath)) {
    throw RunEnded{kExitFailed, reasonLine(path, "is the report file")};
  }
  confirmReplaceable(run.files, path, path);
  const std::optional<std::string> text = readSmallFile(run.files, path, kListFileLimit);
  if (!text) {
    return memory;
  }
  StateRead read = readStateText(*text);
  if (!read.memory) {
    throw RunEnded{kExitFailed, reasonLine(path, read.reason)};
  }
  if (read.memory->node != run.settings.nodeAddress) {
    throw RunEnded{kExitFailed, reasonLine(path, "is the state of node " + read.memory->node +
                                                     ", not of " + run.settings.nodeAddress)};
  }
  return std::move(*read.memory);
}

// What the next run with the state file starts each log at: where this run ended it; when a
// session is left open, at the session's first line, and the logs after it from where this run
// started them.
RunMemory memoryAfterRun(const RunState& run, const std::vector<LogInput>& logs,
                         bool sessionLeftOpen) {
  RunMemory memory{run.settings.nodeAddress, {}};
  for (std::size_t k = 0; k < logs.size(); ++k) {
    const LogInput& log = logs[k];
    if (!log.regular()) {
      continue;  // a pipe is never met again
    }
    // A followed log is the files its path named, one after the other: those that rotation
    // renamed, then the one it names now. Each is left where the scan left it, or where the
    // session still open began in it, or, after that, where this run started it.
    std::vector<LogMark> files;
    if (k + 1 == logs.size()) {
      files = run.rotatedLogs;
    }
    const std::uint64_t end = k < run.logEnds.size() ? run.logEnds[k] : log.start;
    files.push_back({log.identity(), end, log.path});
    for (std::size_t f = 0; f < files.size(); ++f) {
      const std::uint64_t start = f == 0 ? log.start : 0;
      if (sessionLeftOpen &&
          (k > run.sessionLog || (k == run.sessionLog && f > run.sessionRotations))) {
        files[f].offset = start;
      } else if (sessionLeftOpen && k == run.sessionLog && f == run.sessionRotations) {
        files[f].offset = run.sessionOffset;
      }
      memory.logs.push_back(std::move(files[f]));
    }
  }
  return memory;
}

// Tells the report of several logs: their years, where their records begin, and the report's
// statement of each. The report of one log stays as it was: its year is the last year.
void setReportLogs(RunState& run, const std::vector<LogInput>& logs) {
  if (!run.report.tracker || logs.size() < 2) {
    return;
  }
  const std::size_t records = run.report.tracker->log().records.size();
  run.report.logs.clear();
  for (std::size_t k = 0; k < logs.size(); ++k) {
    const std::size_t first = k < run.logFirstRecords.size() ? run.logFirstRecords[k] : records;
    run.report.logs.push_back(
        {logs[k].path, logs[k].year, std::string(yearSourceName(logs[k].yearSource)), first});
  }
}

}  // namespace

void prepareScan(RunState& run) {
  run.stamper.clock = run.platform.clock;
  run.needles = extract::lineNeedles(run.markers);
  run.searchKeys = extract::nodeKeys(run.settings.nodeAddress, run.settings.nodeShort);
  run.detector.inSession = false;
  run.detector.endSeen = false;
}

void writeHeaderBlock(RunState& run) { writeHeaderBlock(run, run.settings.logPath); }

void writeHeaderBlock(RunState& run, std::string_view logPath) {
  addBlock(run.extract,
           extract::headerBlockText(run.stamper, run.settings.nodeAddress, std::string(logPath)));
  writeBlocks(run.extract);
}

bool scanLines(RunState& run, text::LineReader& reader, const ScanHooks& hooks) {
  reader.stopRequested = [&run] { return signalPending(run); };
  // A line too long for memory goes to the session by way of a spill file, as the session does.
  reader.longLineBytes = text::kSpoolMemoryBytes;
  // The reader's pass over the bytes answers for the tag, the markers and the node's common
  // text, so that no line is searched again.
  const extract::WatchedNeedles watched = extract::watchNeedles(reader, run.needles);
  const std::uint32_t commonBit = text::watchFor(reader, run.searchKeys.common.pattern.text);
  bool escaped = false;
  if (hooks.waiting) {
    // Keys and frames by time, also while the log pauses: Escape then ends the log at what has
    // arrived.
    reader.waiting = [&run, &hooks, &escaped](bool idle) {
      hooks.waiting(idle);
      if (hooks.showProgress) {
        hooks.showProgress(progressCounts(run));
      }
      paintIfDue(run.display, hooks);
      escaped = escaped || escapePressed(hooks);
      return escaped && idle;
    };
  }
  text::ReadLine line;
  const bool viewOn = run.display.viewOn();
  bool readAny = false;
  std::uint32_t linesUntilLook = 1;
  while (text::readLine(reader, line)) {
    readAny = true;
    if (run.decoder == nullptr) {
      run.counters.bytesRead += static_cast<std::int64_t>(line.bytesTaken);
    } else {
      run.counters.bytesRead =
          run.bytesBefore + static_cast<std::int64_t>(run.decoder->compressedBytesTaken());
    }
    run.lineStart = run.logOffset;
    run.logOffset += line.bytesTaken;
    run.counters.linesRead += 1;
    if (extract::holdsTag(line, watched, run.needles)) {
      const extract::CommonText common = commonBit == 0 ? extract::CommonText::kUnknown
                                         : (line.holds & commonBit) != 0
                                             ? extract::CommonText::kHeld
                                             : extract::CommonText::kAbsent;
      detectMailerLine(run, line.text, extract::marksOfLine(line, watched, run.needles), common,
                       line.spilled ? &reader.longLine : nullptr);
    }
    if (!run.detector.inSession) {
      if (viewOn) {
        screen::showViewLine(run.display, line.text, screen::kNormalColour);
      }
      screen::updateProgress(run.display, progressCounts(run));
    }
    if (--linesUntilLook == 0) {
      linesUntilLook = kLinesPerLook;
      if (run.detector.inSession) {
        // The panel moves inside a long session too, at each look.
        screen::updateProgress(run.display, progressCounts(run));
      }
      if (hooks.showProgress) {
        hooks.showProgress(progressCounts(run));
      }
      escaped = lookOutside(run.platform, run.display, hooks) || escaped;
    }
    if (line.lastLine && !reader.cutShort) {
      break;
    }
    if (escaped) {
      run.counters.stopped = true;
      break;
    }
  }
  reader.waiting = nullptr;
  RunCounters& counters = run.counters;
  if (reader.cutShort) {
    // Escape while the log paused.
    counters.stopped = true;
  }
  if (reader.endMarkSeen && counters.bytesRead < counters.logSize) {
    // Whatever follows the end-of-file character is no part of the log but was taken all the
    // same: the count reaches the log's size.
    counters.bytesRead = counters.logSize;
    screen::updateProgress(run.display, progressCounts(run));
  }
  if (counters.logSize == kSizeUnknown && (reader.physicalEnd || reader.endMarkSeen) &&
      !reader.cutShort) {
    counters.logSize = counters.bytesRead;
    screen::updateProgress(run.display, progressCounts(run));
  }
  return readAny;
}

void flushSession(RunState& run) {
  extract::SessionBuffer& buffer = run.buffer;
  if (buffer.lineCount > 0) {
    const extract::SessionVerdict verdict = extract::judgeSession(buffer, run.needles);
    if (verdict.extracted) {
      addSessionBlock(
          run.extract,
          extract::sessionHeadText(extract::makeLogStamp(run.stamper, '!'), verdict.toll),
          buffer.lines);
      toll::addExtractedSession(run.totals, verdict.startTime, verdict.endTime, verdict.toll);
    }
    if (run.display.viewOn()) {
      const int colour = verdict.extracted ? screen::kHighlightColour : screen::kNormalColour;
      extract::forEachStoredLine(buffer, [&run, colour](std::string_view line) {
        screen::showViewLine(run.display, line, colour);
      });
    }
    finishCall(run.report, verdict.extracted);
    if (run.report.tracker && !run.report.tracker->log().records.empty()) {
      // The record belongs to the log its session began in, whichever log ends it; the logs
      // before it without a record of their own begin there too.
      const std::size_t record = run.report.tracker->log().records.size() - 1;
      while (run.logFirstRecords.size() <= run.sessionLog) {
        run.logFirstRecords.push_back(record);
      }
    }
    if (run.sessionFinished) {
      run.sessionFinished(verdict);
    }
  }
  screen::updateProgress(run.display, progressCounts(run));
  extract::emptyBuffer(buffer);
}

void flushPendingSession(RunState& run) {
  if (run.buffer.lineCount > 0) {
    flushSession(run);
  }
}

void writeSummary(RunState& run) {
  const toll::SummaryTexts texts = toll::summaryTexts(run.totals, run.settings.costText);
  addBlock(run.extract,
           toll::summaryBlockText(run.stamper, run.totals, run.settings.costText, texts));
  closeExtract(run.extract);
}

int runProgram(RunState& run, const Parsed& commandLine, const ScanHooks& hooks) {
  try {
    run.runStartSeconds = text::clockSeconds(run.platform.clock());
    run.files.pendingSignal = run.platform.pendingSignal;
    run.settings = commandLine.settings;
    if (commandLine.refusal) {
      return endRefused(run, *commandLine.refusal);
    }
    const ConfigFile configFile = readConfigFile(run.files, run.settings.configPath);
    Parsed resolved = resolveSettings(run.settings, configFile);
    run.settings = std::move(resolved.settings);
    if (resolved.refusal) {
      return endRefused(run, *resolved.refusal);
    }
    run.markers = configFile.markers;
    readTariffFile(run);

    const RunSettings& settings = run.settings;
    const RunMemory memory = readRunMemory(run);
    screen::drawStatusScreen(run.display,
                             {settings.logPath, settings.extractPath, settings.configPath,
                              settings.nodeAddress, settings.viewMode});

    std::vector<LogInput> logs = openLogs(run);
    ScanHooks scanHooks = hooks;
    for (const LogInput& input : logs) {
      if (isStandardInput(run, input.info)) {
        // The log comes through standard input (-s/dev/stdin behind a pipe): a key read would
        // take its bytes, so the keys come from elsewhere, or not at all.
        if (hooks.logTakesInput) {
          hooks.logTakesInput();
        } else {
          scanHooks.pollKey = nullptr;
        }
      }
    }
    for (LogInput& input : logs) {
      input.start = input.regular() ? resumeOffset(memory, input.identity(), input.head) : 0;
    }
    prepareReport(run, logs.back().info);
    assignLogYears(logs, settings.reportYear.empty() ? 0 : text::digitsValue(settings.reportYear),
                   run.platform.clock().year);
    openExtract(run.extract, run.files, settings.extractPath, settings.appendFlag == "YES");
    confirmReportFile(run);
    noteStandardStreams(run);
    run.counters.logRegular = sizeFrom(logs, 0) != kSizeUnknown;
    run.counters.logSize = sizeFrom(logs, 0);
    prepareScan(run);

    const bool readAny = scanLogs(run, logs, scanHooks);
    std::function<int()> followEnder;
    if (run.followSignal != 0) {
      // The signal that ended a followed log has done its work: the wrap-up runs whole, and the
      // run still ends with its status once the signal is seen again below.
      followEnder = run.platform.pendingSignal;
      const auto none = [] { return 0; };
      run.platform.pendingSignal = none;
      run.files.pendingSignal = none;
      run.extract.pendingSignal = none;
    }

    // A run that remembers where its logs end leaves a session still open for the next run,
    // which reads it again from its first line; one whose end has come is whole.
    const bool leaveOpenSession =
        !settings.statePath.empty() && run.detector.inSession && !run.detector.endSeen;
    if (!leaveOpenSession) {
      flushPendingSession(run);
    }
    const RunMemory next = memoryAfterRun(run, logs, leaveOpenSession);
    setReportLogs(run, logs);
    logs.clear();
    if (!readAny) {
      // An empty log still shows its panel: its size, 100%, no lines and no extracts.
      screen::updateProgress(run.display, progressCounts(run));
    }
    // A signal that comes after the last line ends the run as one in the scan does.
    endIfSignalled(run.platform);
    writeSummary(run);
    endIfSignalled(run.platform);
    writeReport(run);
    endIfSignalled(run.platform);
    if (!settings.statePath.empty()) {
      replaceFile(run.files, settings.statePath, stateText(next));
    }
    screen::showClosingScreen(run.display, run.totals.sessionsExtracted, settings.extractPath,
                              run.runStartSeconds, text::clockSeconds(run.platform.clock()));
    if (followEnder) {
      run.platform.pendingSignal = followEnder;
    }
    return kExitCompleted;
  } catch (const RunEnded& ended) {
    run.reasonLine = ended.reasonLine;
    return ended.exitStatus;
  } catch (const Interrupted& interrupted) {
    return endOnSignal(run.extract, run.display, interrupted.signalNumber);
  } catch (const text::ReadStopped&) {
    return endOnSignal(run.extract, run.display, run.platform.pendingSignal());
  } catch (const text::OpenFailure& failure) {
    keepFinishedBlocks(run.extract);
    showOpenFailure(run.display.console(), failure.path);
    run.reasonLine = failureLine(failure);
    return kExitFailed;
  } catch (const text::Failure& failure) {
    keepFinishedBlocks(run.extract);
    showRunFailure(run.display.console(), failure.number);
    run.reasonLine = failureLine(failure);
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    keepFinishedBlocks(run.extract);
    showRunFailure(run.display.console(), text::kOutOfMemory);
    run.reasonLine = failureLine(text::Failure(text::kOutOfMemory));
    return kExitFailed;
  }
}

}  // namespace vortelin::run
