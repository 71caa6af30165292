#include "run/run_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "extract/extract_file.h"
#include "run/command_line.h"
#include "run/config_file.h"
#include "run/message_screens.h"
#include "text/compressed_input.h"
#include "text/failure.h"
#include "text/file_io.h"
#include "toll/summary_block.h"

namespace vortelin::run {
namespace {

// The values the progress panel shows now.
screen::ProgressCounts progressCounts(const RunState& run) {
  return {run.counters.bytesRead, run.counters.logSize, run.counters.linesRead,
          run.totals.sessionsExtracted};
}

// Writes the blocks finished before the run ended early, and closes the extract file. What
// fails now gives way to what ended the run: the file keeps whole blocks either way.
void keepFinishedBlocks(RunState& run) {
  try {
    closeExtract(run.extract);
  } catch (const text::Failure&) {
    run.extract.file.reset();
  }
}

// Ends a run that a signal stopped: the finished blocks written, the screen as it stands, with
// the cursor on the bottom row so that the shell goes on below the status display instead of
// over it.
int endOnSignal(RunState& run, int signalNumber) {
  keepFinishedBlocks(run);
  screen::Console& console = run.display.console();
  console.setWindow(1, screen::kRows);
  console.moveTo(screen::kRows, 1);
  return 128 + signalNumber;
}

// Ends a run that a step refused: its screen drawn, its reason line kept for main.
int endRefused(RunState& run, const Refusal& refusal) {
  drawRefusal(run.display.console(), refusal);
  run.reasonLine = refusal.reasonLine;
  return refusal.exitStatus;
}

// Opens the log for reading ("-" is standard input); a path that cannot be opened or names a
// directory is an open failure of the log.
OpenedFile openLog(RunFiles& files, const std::string& path) {
  if (path != "-") {
    return openRunFile(files, FileRole::kLog, path, O_RDONLY);
  }
  // Standard input is opened anew through /dev/stdin, which gives the same pipe or file; the
  // failures still name it "-".
  try {
    OpenedFile log = openFile(files, "/dev/stdin", O_RDONLY);
    claimFile(files, FileRole::kLog, path, log);
    return log;
  } catch (text::OpenFailure& failure) {
    failure.path = path;
    throw;
  }
}

// The compression of a regular log, told by its first bytes; anything else is read as text.
text::Compression logCompression(int fd, const struct stat& info, const std::string& path) {
  if (!S_ISREG(info.st_mode)) {
    return text::Compression::kNone;
  }
  char head[text::kMagicLength];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0) {
    throw text::failureForErrno(errno, path);
  }
  return text::compressionOf(std::string_view(head, static_cast<std::size_t>(got)));
}

// True when the file described by info is the one standard input reads.
bool isStandardInput(const RunState& run, const struct stat& info) {
  struct stat input {};
  return run.files.files->status(STDIN_FILENO, input) == 0 &&
         sameFile(identityOf(input), identityOf(info));
}

// True when the extract file is the file standard output writes to (-d/dev/stdout).
bool isStandardOutput(const RunState& run) {
  struct stat output {};
  return run.files.files->status(STDOUT_FILENO, output) == 0 &&
         sameFile(identityOf(output), run.extract.identity);
}

// Paints a frame when one is due, with everything held back drawn first.
void paintIfDue(RunState& run, const ScanHooks& hooks) {
  if (hooks.frameDue && hooks.frameDue()) {
    if (hooks.paintFrame) {
      hooks.paintFrame(run.display.console());
    }
  }
}

// True when the next key is Escape.
bool escapePressed(const ScanHooks& hooks) { return hooks.pollKey && hooks.pollKey() == "\x1b"; }

// Looks outside the scan (see scanLines for when): a signal ends the run, a frame is painted
// when one is due, and a key is taken. Returns true when the key was Escape.
bool lookOutside(RunState& run, const ScanHooks& hooks) {
  if (signalPending(run)) {
    throw Interrupted{run.platform.pendingSignal()};
  }
  paintIfDue(run, hooks);
  return escapePressed(hooks);
}

// One mailer line with its marks: the detector says what becomes of the session, and the
// buffer follows.
void detectMailerLine(RunState& run, std::string_view line, const extract::LineMarks& marks,
                      extract::CommonText common) {
  const extract::DetectStep step = extract::detectMarks(run.detector, marks);
  if (step.flushed) {
    flushSession(run);
  }
  if (step.emptied) {
    extract::emptyBuffer(run.buffer);
  }
  if (step.stored) {
    extract::storeLine(run.buffer, line, run.searchKeys, step.connect, common);
  }
  followMailerLine(run.report, step, run.detector.endSeen, line);
}

// Reads the log once, until its end or Escape. Returns false when the log held no line at all.
// A regular file is read up to the size it had when it was opened: what the mailer appends
// meanwhile waits for the next run, so that the counts stay those of the log as measured and a
// log that never stops growing still ends the scan.
// A compressed log is decoded on the way (the compression told by its first bytes) and its byte
// count follows the compressed bytes; a stream that cannot be decoded to its end fails as an open
// of the log does, after the sessions before the fault were written.
bool scanLog(RunState& run, int logFd, const struct stat& logInfo, const std::string& logPath,
             const ScanHooks& hooks) {
  const std::uint64_t limit =
      S_ISREG(logInfo.st_mode) ? static_cast<std::uint64_t>(logInfo.st_size) : UINT64_MAX;
  const text::Compression kind = logCompression(logFd, logInfo, logPath);
  if (kind == text::Compression::kNone) {
    text::LineReader reader = text::lineReaderForFile(logFd, text::kReadBlockSize, limit);
    return scanLines(run, reader, hooks);
  }
  text::DecodingPipe decoder(logFd, kind, limit);
  text::LineReader reader = text::lineReaderForFile(decoder.output());
  run.decoder = &decoder;
  bool readAny = false;
  try {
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
      throw text::failureForErrno(outcome.errorNumber, logPath);
    case text::DecodeEnd::kNoMemory:
      throw std::bad_alloc();
    case text::DecodeEnd::kCorrupt:
    case text::DecodeEnd::kTruncated:
      throw text::OpenFailure(logPath, text::kDeviceIoError, 0, outcome.reason);
  }
  run.counters.bytesRead = static_cast<std::int64_t>(decoder.compressedBytesTaken());
  return readAny;
}

}  // namespace

void prepareScan(RunState& run) {
  run.stamper.clock = run.platform.clock;
  run.needles = extract::lineNeedles(run.markers);
  run.searchKeys = extract::nodeKeys(run.settings.nodeAddress, run.settings.nodeShort);
  run.detector.inSession = false;
  run.detector.endSeen = false;
}

void writeHeaderBlock(RunState& run) {
  addBlock(run.extract,
           extract::headerBlockText(run.stamper, run.settings.nodeAddress, run.settings.logPath));
  writeBlocks(run.extract);
}

bool scanLines(RunState& run, text::LineReader& reader, const ScanHooks& hooks) {
  reader.stopRequested = [&run] { return signalPending(run); };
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
      paintIfDue(run, hooks);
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
      run.counters.bytesRead = static_cast<std::int64_t>(run.decoder->compressedBytesTaken());
    }
    run.counters.linesRead += 1;
    if (extract::holdsTag(line, watched, run.needles)) {
      const extract::CommonText common = commonBit == 0 ? extract::CommonText::kUnknown
                                         : (line.holds & commonBit) != 0
                                             ? extract::CommonText::kHeld
                                             : extract::CommonText::kAbsent;
      detectMailerLine(run, line.text, extract::marksOfLine(line, watched, run.needles), common);
    }
    if (!run.detector.inSession) {
      if (viewOn) {
        screen::showViewLine(run.display, line.text, screen::kNormalColour);
      }
      screen::updateProgress(run.display, progressCounts(run));
    }
    if (--linesUntilLook == 0) {
      linesUntilLook = kLinesPerLook;
      escaped = lookOutside(run, hooks) || escaped;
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
  text::FileDescriptor log;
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
    screen::drawStatusScreen(run.display,
                             {settings.logPath, settings.extractPath, settings.configPath,
                              settings.nodeAddress, settings.viewMode});

    OpenedFile openedLog = openLog(run.files, settings.logPath);
    const struct stat logInfo = openedLog.info;
    log = std::move(openedLog.descriptor);
    ScanHooks scanHooks = hooks;
    if (isStandardInput(run, logInfo)) {
      // The log comes through standard input (-s/dev/stdin behind a pipe): a key read would take
      // its bytes, so the keys come from elsewhere, or not at all.
      if (hooks.logTakesInput) {
        hooks.logTakesInput();
      } else {
        scanHooks.pollKey = nullptr;
      }
    }
    prepareReport(run, logInfo);
    openExtract(run.extract, run.files, settings.extractPath, settings.appendFlag == "YES");
    run.extractIsOutput = isStandardOutput(run);
    run.counters.logRegular = S_ISREG(logInfo.st_mode);
    run.counters.logSize =
        run.counters.logRegular ? static_cast<std::int64_t>(logInfo.st_size) : kSizeUnknown;
    prepareScan(run);
    writeHeaderBlock(run);

    const bool readAny = scanLog(run, log.get(), logInfo, settings.logPath, scanHooks);

    flushPendingSession(run);
    log.reset();
    if (!readAny) {
      // An empty log still shows its panel: its size, 100%, no lines and no extracts.
      screen::updateProgress(run.display, progressCounts(run));
    }
    writeSummary(run);
    writeReport(run);
    screen::showClosingScreen(run.display, run.totals.sessionsExtracted, settings.extractPath,
                              run.runStartSeconds, text::clockSeconds(run.platform.clock()));
    return kExitCompleted;
  } catch (const RunEnded& ended) {
    run.reasonLine = ended.reasonLine;
    return ended.exitStatus;
  } catch (const Interrupted& interrupted) {
    log.reset();
    return endOnSignal(run, interrupted.signalNumber);
  } catch (const text::ReadStopped&) {
    log.reset();
    return endOnSignal(run, run.platform.pendingSignal());
  } catch (const text::OpenFailure& failure) {
    log.reset();
    keepFinishedBlocks(run);
    showOpenFailure(run.display.console(), failure.path);
    run.reasonLine = failureLine(failure);
    return kExitFailed;
  } catch (const text::Failure& failure) {
    log.reset();
    keepFinishedBlocks(run);
    showRunFailure(run.display.console(), failure.number);
    run.reasonLine = failureLine(failure);
    return kExitFailed;
  } catch (const std::bad_alloc&) {
    log.reset();
    keepFinishedBlocks(run);
    showRunFailure(run.display.console(), text::kOutOfMemory);
    run.reasonLine = failureLine(text::Failure(text::kOutOfMemory));
    return kExitFailed;
  }
}

}  // namespace vortelin::run
