#include "run/run_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "extract/extract_file.h"
#include "run/command_line.h"
#include "run/config_file.h"
#include "run/message_screens.h"
#include "run/report_run.h"
#include "text/compressed_input.h"
#include "text/failure.h"
#include "text/file_io.h"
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
  return {refusal.exitStatus, {}, {}, refusal.reasonLine};
}

// Ends a run that failed: the finished blocks written, the failure's screen at the cursor.
RunOutcome endFailed(RunState& run, const text::Failure& failure) {
  keepFinishedBlocks(run.extract);
  if (failure.atOpen) {
    showOpenFailure(run.display.console(), failure.path);
  } else {
    showRunFailure(run.display.console(), failure.number);
  }
  return {kExitFailed, {}, {}, failureLine(failure)};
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
  } catch (text::Failure& failure) {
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

// Reads the log once, until its end or Escape. Returns false when the log held no line at all.
// A regular file is read up to the size it had when it was opened: what the mailer appends
// meanwhile waits for the next run, so that the counts stay those of the log as measured and a
// log that never stops growing still ends the scan.
// A compressed log is decoded on the way (the compression told by its first bytes) and its byte
// count follows the compressed bytes; a stream that cannot be decoded to its end fails as an open
// of the log does, after the sessions before the fault were written.
bool scanLog(RunState& run, int logFd, const struct stat& logInfo, const std::string& logPath,
             const ScanPorts& ports) {
  Scan& scan = run.scan;
  const std::uint64_t limit =
      S_ISREG(logInfo.st_mode) ? static_cast<std::uint64_t>(logInfo.st_size) : UINT64_MAX;
  const text::Compression kind = logCompression(logFd, logInfo, logPath);
  if (kind == text::Compression::kNone) {
    text::LineReader reader = text::lineReaderForFile(logFd, text::kReadBlockSize, limit);
    return scanLines(scan, reader, run.extract, run.display, ports);
  }
  text::DecodingPipe decoder(logFd, kind, limit);
  text::LineReader reader = text::lineReaderForFile(decoder.output());
  scan.decoder = &decoder;
  bool readAny = false;
  try {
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
      throw text::failureForErrno(outcome.errorNumber, logPath);
    case text::DecodeEnd::kNoMemory:
      throw std::bad_alloc();
    case text::DecodeEnd::kCorrupt:
    case text::DecodeEnd::kTruncated:
      throw text::OpenFailure(logPath, text::kDeviceIoError, 0, outcome.reason);
  }
  scan.counters.bytesRead = static_cast<std::int64_t>(decoder.compressedBytesTaken());
  return readAny;
}

// The run from the command line as read to the closing screen; a failure or a signal throws.
RunOutcome runSteps(RunState& run, const Parsed& commandLine, const ScanPorts& ports,
                    text::FileDescriptor& log) {
  run.runStartSeconds = text::clockSeconds(ports.clock());
  run.files.pendingSignal = ports.pendingSignal;
  run.settings = commandLine.settings;
  if (commandLine.refusal) {
    return endRefused(run.display, *commandLine.refusal);
  }
  const ConfigFile configFile = readConfigFile(run.files, run.settings.configPath);
  Parsed resolved = resolveSettings(run.settings, configFile);
  run.settings = std::move(resolved.settings);
  if (resolved.refusal) {
    return endRefused(run.display, *resolved.refusal);
  }
  run.markers = configFile.markers;
  const RunSettings& settings = run.settings;
  if (const std::optional<Refusal> refusal =
          readTariffFile(run.report, run.files, settings.tariffPath)) {
    return endRefused(run.display, *refusal);
  }

  screen::drawStatusScreen(run.display,
                           {settings.logPath, settings.extractPath, settings.configPath,
                            settings.nodeAddress, settings.viewMode});

  OpenedFile openedLog = openLog(run.files, settings.logPath);
  const struct stat logInfo = openedLog.info;
  log = std::move(openedLog.descriptor);
  ScanPorts scanPorts = ports;
  if (isStandardInput(*run.files.files, logInfo)) {
    // The log comes through standard input (-s/dev/stdin behind a pipe): a key read would take
    // its bytes, so the keys come from elsewhere, or not at all.
    if (ports.logTakesInput) {
      ports.logTakesInput();
    } else {
      scanPorts.pollKey = nullptr;
    }
  }
  prepareReport(run.report, run.files, settings, logInfo, ports.clock().year);
  openExtract(run.extract, run.files, settings.extractPath, settings.appendFlag == "YES");
  confirmReportFile(run.report, run.files, settings.reportPath);
  run.outputTaken = streamTaken(run.files, run.extract, STDOUT_FILENO);
  run.errorTaken = streamTaken(run.files, run.extract, STDERR_FILENO);
  Scan& scan = run.scan;
  scan.counters.logRegular = S_ISREG(logInfo.st_mode);
  scan.counters.logSize =
      scan.counters.logRegular ? static_cast<std::int64_t>(logInfo.st_size) : kSizeUnknown;
  prepareScan(scan, run.markers, settings.nodeAddress, settings.nodeShort, ports.clock,
              reportAsked(settings));
  writeHeaderBlock(run.extract, scan.stamper, settings);

  const bool readAny = scanLog(run, log.get(), logInfo, settings.logPath, scanPorts);

  flushPendingSession(scan, run.extract, run.display);
  log.reset();
  if (!readAny) {
    // An empty log still shows its panel: its size, 100%, no lines and no extracts.
    screen::updateProgress(run.display, progressCounts(scan));
  }
  // A signal that comes after the last line ends the run as one in the scan does.
  endIfSignalled(ports);
  writeSummary(run.extract, scan, settings.costText);
  endIfSignalled(ports);
  writeReport(run.report, run.files, settings, scan);
  endIfSignalled(ports);
  screen::showClosingScreen(run.display, scan.totals.sessionsExtracted, settings.extractPath,
                            run.runStartSeconds, text::clockSeconds(ports.clock()));
  return {kExitCompleted, std::move(run.report.output), std::move(run.report.notice), {}};
}

}  // namespace

void writeHeaderBlock(ExtractWriter& writer, extract::LogStamper& stamper,
                      const RunSettings& settings) {
  addBlock(writer, extract::headerBlockText(stamper, settings.nodeAddress, settings.logPath));
  writeBlocks(writer);
}

void writeSummary(ExtractWriter& writer, Scan& scan, const std::string& costText) {
  const toll::SummaryTexts texts = toll::summaryTexts(scan.totals, costText);
  addBlock(writer, toll::summaryBlockText(scan.stamper, scan.totals, costText, texts));
  closeExtract(writer);
}

RunOutcome runProgram(RunState& run, const Parsed& commandLine, const ScanPorts& ports) {
  text::FileDescriptor log;
  RunOutcome outcome;
  try {
    outcome = runSteps(run, commandLine, ports, log);
  } catch (const text::SignalEnded& ended) {
    log.reset();
    outcome.status = endOnSignal(run, ended.signalNumber);
  } catch (const text::Failure& failure) {
    log.reset();
    outcome = endFailed(run, failure);
  } catch (const std::bad_alloc&) {
    log.reset();
    outcome = endFailed(run, text::Failure(text::kOutOfMemory));
  }
  outcome.outputTaken = run.outputTaken;
  outcome.errorTaken = run.errorTaken;
  // The report takes standard output once it is known to be made, from the log's open on.
  outcome.reportOnOutput = reportToStandardOutput(run.report, run.settings);
  return outcome;
}

}  // namespace vortelin::run
