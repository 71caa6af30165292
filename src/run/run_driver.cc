#include "run/run_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "extract/extract_file.h"
#include "run/command_line.h"
#include "run/config_file.h"
#include "run/log_inputs.h"
#include "run/log_state.h"
#include "run/message_screens.h"
#include "run/report_run.h"
#include "text/compressed_input.h"
#include "text/failure.h"
#include "text/file_io.h"
#include "text/letters.h"
#include "toll/summary_block.h"

namespace vortelin::run {
namespace {

// Writes the blocks finished before the run ended early, and closes the extract file. What
// fails now gives way to what ended the run: the file keeps whole blocks either way.
void keepFinishedBlocks(ExtractWriter& writer) {
  try {
    closeExtract(writer);
  } catch (const text::Failure&) {
    writer.file.reset();
  } catch (const text::SignalEnded&) {
    writer.file.reset();
  }
}

// Ends the run when a signal asked for it: between the steps of the wrap-up as in the scan.
void endIfSignalled(const ScanPorts& ports) {
  if (const int signalNumber = ports.pendingSignal ? ports.pendingSignal() : 0; signalNumber != 0) {
    throw text::SignalEnded{signalNumber};
  }
}

// Ends a run that a signal stopped: the finished blocks written, the screen as it stands, with
// the cursor on the bottom row so that the shell goes on below the status display instead of
// over it.
int endOnSignal(RunState& run, int signalNumber) {
  keepFinishedBlocks(run.extract);
  screen::Console& console = run.display.console();
  console.setWindow(1, screen::kRows);
  console.moveTo(screen::kRows, 1);
  return 128 + signalNumber;
}

// Ends a run that a step refused: its screen drawn, its reason line kept for main.
RunOutcome endRefused(screen::StatusDisplay& display, const Refusal& refusal) {
  drawRefusal(display.console(), refusal);
  RunOutcome outcome;
  outcome.status = refusal.exitStatus;
  outcome.reasonLine = refusal.reasonLine;
  outcome.followingText = refusal.followingText;
  return outcome;
}

// Ends a run that failed: the finished blocks written, the failure's screen at the cursor.
RunOutcome endFailed(RunState& run, const text::Failure& failure) {
  keepFinishedBlocks(run.extract);
  if (failure.atOpen) {
    showOpenFailure(run.display.console(), failure.path);
  } else {
    showRunFailure(run.display.console(), failure.number);
  }
  RunOutcome outcome;
  outcome.status = kExitFailed;
  outcome.reasonLine = failureLine(failure);
  return outcome;
}

// True when the file described by info is the one standard input reads.
bool isStandardInput(Files& files, const struct stat& info) {
  struct stat input {};
  return files.status(STDIN_FILENO, input) == 0 && sameFile(identityOf(input), identityOf(info));
}

// True when a standard stream is the extract file or the report's file, which the screen text
// must not go into. A character device (a terminal, /dev/null) loses nothing when shared.
bool streamTaken(const RunFiles& files, const ExtractWriter& writer, int fd) {
  struct stat info {};
  if (files.files->status(fd, info) != 0 || S_ISCHR(info.st_mode)) {
    return false;
  }
  return sameFile(identityOf(info), writer.identity) ||
         sameFile(identityOf(info), identityOf(files, FileRole::kReport));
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
bool scanLog(RunState& run, LogInput& log, const ScanPorts& ports) {
  Scan& scan = run.scan;
  const int fd = log.file.get();
  const std::uint64_t size = static_cast<std::uint64_t>(log.info.st_size);
  scan.logOffset = log.start;
  if (S_ISFIFO(log.info.st_mode)) {
    // Keys, frames and signals as while the log pauses: Escape ends it before its first line.
    log.compression = pipeCompression(fd, [&run, &ports] {
      if (ports.waiting) {
        ports.waiting(true);
      }
      run.scan.counters.stopped = lookOutside(run.display, ports);
      return !run.scan.counters.stopped;
    });
    if (scan.counters.stopped) {
      return false;
    }
  }
  // Bytes past the size the log had when it was opened wait for the next run.
  const std::uint64_t sizeLimit = log.sizeKnown() ? size : UINT64_MAX;
  if (log.compression == text::Compression::kNone) {
    std::uint64_t limit = sizeLimit;
    if (log.start > 0) {
      if (::lseek(fd, static_cast<off_t>(log.start), SEEK_SET) < 0) {
        throw text::failureForErrno(errno, log.path);
      }
      limit -= log.start;
      scan.counters.bytesRead += static_cast<std::int64_t>(log.start);
    }
    text::LineReader reader =
        text::lineReaderForFile(fd, text::kReadBlockSize, limit, runJobs(run.settings) - 1);
    return scanLines(scan, reader, run.extract, run.display, ports);
  }
  text::DecodedText decoder(fd, log.compression, sizeLimit);
  text::LineReader reader = text::lineReaderForBlocks(decoder);
  scan.decoder = &decoder;
  scan.bytesBefore = scan.counters.bytesRead;
  bool readAny = false;
  try {
    skipText(reader, log.start);
    readAny = scanLines(scan, reader, run.extract, run.display, ports);
  } catch (...) {
    scan.decoder = nullptr;
    throw;
  }
  scan.decoder = nullptr;
  if (scan.counters.stopped || reader.endMarkSeen) {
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
                  const ScanPorts& ports) {
  const std::uint64_t offset = run.scan.logOffset;
  const std::uint64_t end = wholeRest ? size : lastLineEnd(log.file.get(), offset, size);
  if (end <= offset) {
    return false;
  }
  if (::lseek(log.file.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
    throw text::failureForErrno(errno, log.path);
  }
  text::LineReader reader =
      text::lineReaderForFile(log.file.get(), text::kReadBlockSize, end - offset);
  scanLines(run.scan, reader, run.extract, run.display, ports);
  return true;
}

// Follows the last log after its end, as the mailer writes it: new whole lines are scanned as
// they come; when the path names a new file (rotation) the rest of the old one is read and the
// new one followed from its start, and a file that shrank is read again from its start. A
// session whose end line has come is written once the log has rested for a second. Escape ends
// it (0), and so does a signal (its number).
int followLog(RunState& run, LogInput& log, std::int64_t before, const ScanPorts& ports) {
  Files& files = *run.files.files;
  Scan& scan = run.scan;
  const auto nanos = [&ports] { return ports.monotonicNanos ? ports.monotonicNanos() : 0; };
  std::int64_t restingSince = nanos();
  try {
    writeBlocks(run.extract);
    for (;;) {
      if (ports.waiting) {
        ports.waiting(true);
      }
      // The panel counts every line read, those of a session still open (a call going on) too.
      screen::updateProgress(run.display, progressCounts(scan));
      if (ports.frameDue && ports.frameDue() && ports.paint) {
        ports.paint(run.display.console());
      }
      if (ports.pollKey && ports.pollKey() == "\x1b") {
        return 0;
      }
      if (const int signalNumber = ports.pendingSignal ? ports.pendingSignal() : 0;
          signalNumber != 0) {
        return signalNumber;
      }
      struct stat now {};
      if (const int error = files.status(log.file.get(), now); error != 0) {
        throw text::failureForErrno(-error, log.path);
      }
      struct stat named {};
      const bool rotated = files.statPath(log.path, named) == 0 &&
                           (named.st_dev != now.st_dev || named.st_ino != now.st_ino);
      const std::uint64_t size = static_cast<std::uint64_t>(now.st_size);
      const std::uint64_t offset = scan.logOffset;
      bool moved = true;
      if (size < offset) {
        // Truncated in place: what it holds now is new, and is known by its new first bytes.
        before += static_cast<std::int64_t>(offset);
        scan.logOffset = 0;
        log.info = now;
        readHead(log);
      } else if (size > offset) {
        scan.counters.logSize = before + static_cast<std::int64_t>(size);
        moved = readAppended(run, log, size, rotated, ports);
        if (scan.counters.stopped) {
          return 0;
        }
      } else if (rotated) {
        OpenedFile next = openFile(run.files, log.path, O_RDONLY);
        scan.rotatedLogs.push_back({log.identity(), offset, log.path});
        before += static_cast<std::int64_t>(offset);
        log.file = std::move(next.descriptor);
        log.info = next.info;
        readHead(log);
        scan.logOffset = 0;
        scan.counters.logSize = before + static_cast<std::int64_t>(log.info.st_size);
      } else {
        moved = false;
      }
      if (moved) {
        // The sessions that ended are in the extract file at once, for tail -f to show.
        writeBlocks(run.extract);
        restingSince = nanos();
        continue;
      }
      if (scan.buffer.lineCount > 0 && scan.detector.endSeen &&
          nanos() - restingSince >= kRestNanos) {
        // What the next mailer line would do, done now that the log rests.
        flushSession(scan, run.extract, run.display);
        scan.detector.inSession = false;
        scan.detector.endSeen = false;
        writeBlocks(run.extract);
      }
      ::poll(nullptr, 0, text::kWaitPollMillis);
    }
  } catch (const text::SignalEnded& ended) {
    return ended.signalNumber;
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
bool scanLogs(RunState& run, std::vector<LogInput>& logs, const ScanPorts& ports) {
  Scan& scan = run.scan;
  bool readAny = false;
  std::int64_t before = 0;  // the bytes of the logs before this one
  run.logEnds.clear();
  for (const LogInput& log : logs) {
    run.logEnds.push_back(log.start);
  }
  for (std::size_t k = 0; k < logs.size(); ++k) {
    LogInput& log = logs[k];
    scan.logNumber = k;
    if (logs.size() > 1) {
      screen::showLogName(run.display, log.path, k + 1, logs.size());
    }
    const std::int64_t rest = sizeFrom(logs, k);
    scan.counters.logSize = rest == kSizeUnknown ? kSizeUnknown : before + rest;
    scan.counters.bytesRead = before;
    writeHeaderBlock(run.extract, scan.stamper, run.settings.nodeAddress, log.path);
    if (scan.tracker) {
      scan.tracker->beginLog();
    }
    const bool followed = run.settings.follow && k + 1 == logs.size() && log.regular() &&
                          log.compression == text::Compression::kNone;
    if (!run.settings.follow) {
      readAny = scanLog(run, log, ports) || readAny;
    } else {
      // A signal ends a followed run as Escape does, with everything written.
      try {
        readAny = scanLog(run, log, ports) || readAny;
      } catch (const text::SignalEnded& ended) {
        run.followSignal = ended.signalNumber;
      }
      if (followed && !scan.counters.stopped && run.followSignal == 0) {
        run.followSignal = followLog(run, log, before, ports);
        readAny = readAny || scan.counters.linesRead > 0;
      }
    }
    run.logEnds[k] = scan.logOffset;
    if (scan.counters.stopped || run.followSignal != 0) {
      break;
    }
    if (log.sizeKnown() && !followed) {
      // The whole log counts, an end-of-file character's rest and a resumed log's start too. A
      // followed log has grown past the size it had when it was opened: what was read counts.
      before += static_cast<std::int64_t>(log.info.st_size);
      scan.counters.bytesRead = before;
    } else {
      before = scan.counters.bytesRead;
    }
    screen::updateProgress(run.display, progressCounts(scan));
    log.file.reset();
  }
  return readAny;
}

// The largest --logs-from file and state file read: a list of a few thousand paths, the state
// of as many logs.
constexpr std::size_t kListFileLimit = 1 << 20;

// Opens every log of the run, before anything is written: all -s/--log, then the paths of
// --logs-from, ordered by their modification times unless --keep-order keeps them as given. A
// list that names no log is refused.
std::optional<Refusal> openLogs(RunState& run, std::vector<LogInput>& logs) {
  std::vector<std::string> paths = logPathsOf(run.settings);
  if (!run.settings.logsFromPath.empty()) {
    const std::string& listPath = run.settings.logsFromPath;
    const std::optional<std::string> list = openAsGiven(listPath, [&run](const std::string& named) {
      return readSmallFile(run.files, named, kListFileLimit);
    });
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
      return refusalOn(RefusalScreen::kNone, kExitFailed, reasonLine(listPath, "names no log"));
    }
  }
  for (const std::string& path : paths) {
    LogInput log = openLogInput(run.files, path);
    for (const LogInput& earlier : logs) {
      if (sameFile(identityOf(earlier.info), identityOf(log.info))) {
        // Read twice, its calls would count twice.
        return refusalOn(RefusalScreen::kNone, kExitFailed,
                         reasonLine(path, "is the log " + earlier.path + " again"));
      }
    }
    logs.push_back(std::move(log));
  }
  if (!run.settings.keepOrder) {
    orderByModification(logs);
  }
  return std::nullopt;
}

// The state file of --state as the last run left it, into memory; none yet is a first run. One
// that is no whole state file of this program, or was made for another node, is refused before
// anything is written, and so is one that another run holds: its lock is taken first and kept in
// lock for the whole run, since two runs that overlap would read the logs from the same offsets
// and add every call twice.
std::optional<Refusal> readRunMemory(const RunFiles& files, const RunSettings& settings,
                                     RunMemory& memory, text::FileDescriptor& lock) {
  const std::string& path = settings.statePath;
  memory = RunMemory{settings.nodeAddress, {}};
  if (path.empty()) {
    return std::nullopt;
  }
  // Replaced by the state at the end, the extract or the report would be lost, though neither
  // may be there yet.
  if (samePlace(path, settings.extractPath)) {
    return refusalOn(RefusalScreen::kNone, kExitFailed, reasonLine(path, "is the extract file"));
  }
  if (!settings.reportPath.empty() && samePlace(path, settings.reportPath)) {
    return refusalOn(RefusalScreen::kNone, kExitFailed, reasonLine(path, "is the report file"));
  }
  confirmReplaceable(files, path);
  lock = lockBeside(files, path);
  if (!lock.isOpen()) {
    return refusalOn(
        RefusalScreen::kNone, kExitFailed,
        reasonLine(path, "is in use by another run (" + lockPathOf(path) + " is locked)"));
  }
  const std::optional<std::string> text = readSmallFile(files, path, kListFileLimit);
  if (!text) {
    return std::nullopt;
  }
  StateRead read = readStateText(*text);
  if (!read.memory) {
    return refusalOn(RefusalScreen::kNone, kExitFailed, reasonLine(path, read.reason));
  }
  if (read.memory->node != settings.nodeAddress) {
    return refusalOn(RefusalScreen::kNone, kExitFailed,
                     reasonLine(path, "is the state of node " + read.memory->node + ", not of " +
                                          settings.nodeAddress));
  }
  memory = std::move(*read.memory);
  return std::nullopt;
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
    const Scan& scan = run.scan;
    std::vector<LogMark> files;
    if (k + 1 == logs.size()) {
      files = scan.rotatedLogs;
    }
    const std::uint64_t end = k < run.logEnds.size() ? run.logEnds[k] : log.start;
    files.push_back({log.identity(), end, log.path});
    for (std::size_t f = 0; f < files.size(); ++f) {
      const std::uint64_t start = f == 0 ? log.start : 0;
      if (sessionLeftOpen &&
          (k > scan.sessionLog || (k == scan.sessionLog && f > scan.sessionRotations))) {
        files[f].offset = start;
      } else if (sessionLeftOpen && k == scan.sessionLog && f == scan.sessionRotations) {
        files[f].offset = scan.sessionOffset;
      }
      memory.logs.push_back(std::move(files[f]));
    }
  }
  return memory;
}

// Tells the report of several logs: their years, where their records begin, and the report's
// statement of each. The report of one log stays as it was: its year is the last year.
void setReportLogs(RunState& run, const std::vector<LogInput>& logs) {
  if (!run.scan.tracker || logs.size() < 2) {
    return;
  }
  const toll::CallLog& calls = run.scan.tracker->log();
  run.report.logs.clear();
  for (std::size_t k = 0; k < logs.size(); ++k) {
    // A log the scan did not reach (Escape) begins after every record.
    const std::size_t first =
        k < calls.logs.size() ? calls.logs[k].firstRecord : calls.records.size();
    run.report.logs.push_back(
        {logs[k].path, logs[k].year, std::string(yearSourceName(logs[k].yearSource)), first});
  }
}

// Reads what the run takes in before anything is drawn: the configuration file, and the
// settings resolved with it; the tariff files; the state file into memory. A refusal of one of
// them, or none.
std::optional<Refusal> readRunInputs(RunState& run, RunMemory& memory) {
  const ConfigFile configFile = readConfigFile(run.files, run.settings.configPath);
  Parsed resolved = resolveSettings(run.settings, configFile);
  run.settings = std::move(resolved.settings);
  if (resolved.refusal) {
    return resolved.refusal;
  }
  run.markers = configFile.markers;
  const RunSettings& settings = run.settings;
  if (std::optional<Refusal> refusal = readTariffFile(run.report, run.files, settings.tariffPath)) {
    return refusal;
  }
  if (std::optional<Refusal> refusal =
          readTariffFile(run.report, run.files, settings.secondTariffPath, true)) {
    return refusal;
  }
  return readRunMemory(run.files, settings, memory, run.stateLock);
}

// The ports of the scan of these logs: when one comes through standard input (-s/dev/stdin
// behind a pipe) a key read would take its bytes, so the keys come from elsewhere, or not at all.
ScanPorts keysBesideTheLogs(const RunState& run, const std::vector<LogInput>& logs,
                            const ScanPorts& ports) {
  ScanPorts scanPorts = ports;
  for (const LogInput& input : logs) {
    if (isStandardInput(*run.files.files, input.info)) {
      if (ports.logTakesInput) {
        ports.logTakesInput();
      } else {
        scanPorts.pollKey = nullptr;
      }
    }
  }
  return scanPorts;
}

// The run from the command line as read to the closing screen; a failure or a signal throws.
RunOutcome runSteps(RunState& run, const Parsed& commandLine, const ScanPorts& ports) {
  run.runStartSeconds = text::clockSeconds(ports.clock());
  run.files.pendingSignal = ports.pendingSignal;
  run.settings = commandLine.settings;
  if (commandLine.refusal) {
    return endRefused(run.display, *commandLine.refusal);
  }
  RunMemory memory;
  if (const std::optional<Refusal> refusal = readRunInputs(run, memory)) {
    return endRefused(run.display, *refusal);
  }
  const RunSettings& settings = run.settings;

  screen::drawStatusScreen(run.display,
                           {settings.logPath, settings.extractPath, settings.configPath,
                            settings.nodeAddress, settings.viewMode});

  std::vector<LogInput> logs;
  if (const std::optional<Refusal> refusal = openLogs(run, logs)) {
    return endRefused(run.display, *refusal);
  }
  const ScanPorts scanPorts = keysBesideTheLogs(run, logs, ports);
  for (LogInput& input : logs) {
    input.start = input.regular() ? resumeOffset(memory, input.identity(), input.head) : 0;
  }
  const text::ClockReading today = ports.clock();
  const int clockYear = today.year;
  prepareReport(run.report, run.files, settings, logs.back().info, today);
  assignLogYears(logs, settings.reportYear.empty() ? 0 : text::digitsValue(settings.reportYear),
                 clockYear);
  // With more than one job the extract is written on a thread of its own while the scan goes on.
  openExtract(run.extract, run.files, settings.extractPath, settings.appendFlag == "YES",
              runJobs(settings) > 1);
  confirmReportFile(run.report, run.files, settings.reportPath);
  run.outputTaken = streamTaken(run.files, run.extract, STDOUT_FILENO);
  run.errorTaken = streamTaken(run.files, run.extract, STDERR_FILENO);
  Scan& scan = run.scan;
  scan.counters.logRegular = sizeFrom(logs, 0) != kSizeUnknown;
  scan.counters.logSize = sizeFrom(logs, 0);
  // One job is one thread: the report's sessions are followed on the scan's thread then.
  prepareScan(scan, run.markers, settings.nodeAddress, settings.nodeShort, ports.clock,
              reportAsked(settings), runJobs(settings) > 1);

  const bool readAny = scanLogs(run, logs, scanPorts);
  ScanPorts wrapUp = ports;
  if (run.followSignal != 0) {
    // The signal that ended a followed log has done its work: the wrap-up runs whole, and the
    // program's entry still ends the run with its status, as the signal is still caught.
    const auto none = [] { return 0; };
    wrapUp.pendingSignal = none;
    run.files.pendingSignal = none;
    run.extract.pendingSignal = none;
  }

  // A run that remembers where its logs end leaves a session still open for the next run,
  // which reads it again from its first line; one whose end has come is whole.
  const bool leaveOpenSession =
      !settings.statePath.empty() && scan.detector.inSession && !scan.detector.endSeen;
  if (!leaveOpenSession) {
    flushPendingSession(scan, run.extract, run.display);
  }
  const RunMemory next = memoryAfterRun(run, logs, leaveOpenSession);
  setReportLogs(run, logs);
  logs.clear();
  if (!readAny) {
    // An empty log still shows its panel: its size, 100%, no lines and no extracts.
    screen::updateProgress(run.display, progressCounts(scan));
  }
  // A signal that comes after the last line ends the run as one in the scan does.
  endIfSignalled(wrapUp);
  writeSummary(run.extract, scan, settings.costText);
  endIfSignalled(wrapUp);
  writeReport(run.report, run.files, settings, scan);
  endIfSignalled(wrapUp);
  if (!settings.statePath.empty()) {
    replaceWhole(run.files, settings.statePath, stateText(next));
  }
  screen::showClosingScreen(run.display, scan.totals.sessionsExtracted, settings.extractPath,
                            run.runStartSeconds, text::clockSeconds(ports.clock()));
  RunOutcome outcome;
  outcome.status = kExitCompleted;
  outcome.report = std::move(run.report.output);
  outcome.notice = std::move(run.report.notice);
  return outcome;
}

}  // namespace

void writeHeaderBlock(ExtractWriter& writer, extract::LogStamper& stamper,
                      std::string_view nodeAddress, std::string_view logPath) {
  addBlock(writer,
           extract::headerBlockText(stamper, std::string(nodeAddress), std::string(logPath)));
  writeBlocks(writer);
}

void writeSummary(ExtractWriter& writer, Scan& scan, const std::string& costText) {
  const toll::SummaryTexts texts = toll::summaryTexts(scan.totals, costText);
  addBlock(writer, toll::summaryBlockText(scan.stamper, scan.totals, costText, texts));
  closeExtract(writer);
}

RunOutcome runProgram(RunState& run, const Parsed& commandLine, const ScanPorts& ports) {
  RunOutcome outcome;
  try {
    outcome = runSteps(run, commandLine, ports);
  } catch (const text::SignalEnded& ended) {
    outcome.status = endOnSignal(run, ended.signalNumber);
  } catch (const text::Failure& failure) {
    outcome = endFailed(run, failure);
  } catch (const std::bad_alloc&) {
    outcome = endFailed(run, text::Failure(text::kOutOfMemory));
  }
  outcome.outputTaken = run.outputTaken;
  outcome.errorTaken = run.errorTaken;
  // The report takes standard output once it is known to be made, from the log's open on.
  outcome.reportOnOutput = reportToStandardOutput(run.report, run.settings);
  return outcome;
}

}  // namespace vortelin::run
