#include "run/report_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include "run/log_inputs.h"
#include "run/message_screens.h"
#include "run/run_state.h"
#include "text/failure.h"
#include "text/letters.h"
#include "text/line_reader.h"
#include "text/number_forms.h"
#include "toll/session_time.h"
#include "toll/tariff_file.h"

namespace vortelin::run {
namespace {

// Runs of digits that the command line has checked.
using text::digitsValue;

// The day of a YYYY-MM-DD text as the report compares days.
std::int32_t dayKeyOf(std::string_view date) {
  return toll::dayKey(digitsValue(date.substr(0, 4)), digitsValue(date.substr(5, 2)),
                      digitsValue(date.substr(8, 2)));
}

// The days of --from, --to and --month; given together, the days that all of them allow.
std::optional<toll::Period> reportPeriod(const RunSettings& settings) {
  if (settings.fromDate.empty() && settings.toDate.empty() && settings.reportMonth.empty()) {
    return std::nullopt;
  }
  toll::Period period;
  if (!settings.fromDate.empty()) {
    period.from = dayKeyOf(settings.fromDate);
  }
  if (!settings.toDate.empty()) {
    period.to = dayKeyOf(settings.toDate);
  }
  if (!settings.reportMonth.empty()) {
    const toll::Period month = toll::monthPeriod(digitsValue(settings.reportMonth.substr(0, 4)),
                                                 digitsValue(settings.reportMonth.substr(5, 2)));
    period.from = std::max(period.from, month.from);
    period.to = std::min(period.to, month.to);
  }
  return period;
}

// The year of the log's last line when --year does not name it: that of a regular file's last
// change, else (a pipe, a device) the clock's.
int lastLogYear(const RunState& run, const struct stat& logInfo) {
  if (!run.settings.reportYear.empty()) {
    return digitsValue(run.settings.reportYear);
  }
  if (S_ISREG(logInfo.st_mode)) {
    std::tm changed{};
    if (::localtime_r(&logInfo.st_mtime, &changed) != nullptr) {
      return changed.tm_year + 1900;
    }
  }
  return run.platform.clock().year;
}

// The tariff's price of a TOLL call, at its date and time of day. A call the tariff cannot
// place in the calendar (its first line has no date, or a day its month does not have in the
// year found, such as 29 February of a year that is no leap year) costs the flat rate.
toll::CallPricer tariffPricer(const toll::Tariff& tariff, toll::CallPricer flatRate) {
  return [&tariff, flatRate = std::move(flatRate)](const toll::CallRecord& call,
                                                   std::string_view number) -> std::int64_t {
    if (!call.toll) {
      return 0;
    }
    const std::string node = call.hasNode ? toll::nodeText(call.node) : std::string();
    toll::TariffCall priced;
    priced.year = call.year;
    priced.month = call.month;
    priced.day = call.day;
    // The seconds since midnight of the start time, read as the session's duration is.
    priced.startSecond = toll::sessionSeconds("00:00:00", call.startTime());
    priced.durationSeconds = call.durationS;
    priced.number = number;
    priced.node = node;
    priced.connected = call.connected;
    try {
      return toll::callCostCents(tariff, priced);
    } catch (const text::Failure&) {
      return flatRate(call, number);
    }
  };
}

// Looks at the report file before anything is written: it must be none of the run's files
// opened before. A regular file, or a path where none is yet, is replaced at the end and not
// touched before, so that a run that fails leaves the last report as it was and creates none; a
// FIFO or a device is opened now and written directly.
void openReportFile(RunState& run) {
  ReportRun& report = run.report;
  const std::string& path = run.settings.reportPath;
  OpenedFile seen;
  const int missing = run.files.files->statPath(path, seen.info);
  if (missing != 0 && missing != -ENOENT) {
    throw text::openFailureForErrno(path, -missing);
  }
  if (missing == 0 && S_ISDIR(seen.info.st_mode)) {
    throw text::openFailureForErrno(path, EISDIR);
  }
  struct stat output {};
  if (missing == 0 && run.files.files->status(STDOUT_FILENO, output) == 0 &&
      sameFile(identityOf(output), seen.identity())) {
    // --report-file=/dev/stdout and the like: the report goes to standard output as it is.
    report.toOutput = true;
    return;
  }
  if (missing == 0 && !seen.regular()) {
    OpenedFile opened = openRunFile(run.files, FileRole::kReport, path, O_WRONLY | O_NOCTTY);
    report.file = std::move(opened.descriptor);
    return;
  }
  report.replaced = true;
  report.existed = missing == 0;
  report.replacedPath = path;
  struct stat extract {};
  if (!report.existed && run.files.files->statPath(run.settings.extractPath, extract) != 0 &&
      samePlace(path, run.settings.extractPath)) {
    // Neither is there yet, so no identity tells them apart: the paths do, before the extract
    // file is made.
    throw text::OpenFailure(path, text::kPermissionDenied, 0, "is the extract file");
  }
  if (report.existed) {
    claimFile(run.files, FileRole::kReport, path, seen);
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (!error) {
      report.replacedPath = target.string();
    }
  }
  // The new report is made beside it at the end: a place where none can be made is refused now.
  confirmReplaceable(run.files, report.replacedPath, path);
}

// Reads a whole file that is at most kTariffFileLimit bytes long.
std::string readWholeFile(const RunState& run, int fd, const std::string& path) {
  std::string bytes;
  char block[1 << 14];
  while (true) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) {
      return bytes;
    }
    if (got < 0) {
      if (errno == EINTR) {
        if (signalPending(run)) {
          throw text::ReadStopped{};
        }
        continue;
      }
      throw text::Failure(text::failureNumberForErrno(errno), errno, path);
    }
    if (bytes.size() + static_cast<std::size_t>(got) > kTariffFileLimit) {
      throw RunEnded{kExitFailed, reasonLine(path, "larger than 1 MiB, which no tariff file is")};
    }
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

// A new file beside the one the report replaces, made for this run alone: its path, and the
// descriptor open on it.
std::pair<std::string, text::FileDescriptor> createBeside(const RunState& run,
                                                          const std::string& target) {
  const std::filesystem::path place(target);
  const std::string stem =
      (place.parent_path() / ("." + place.filename().string() + ".")).string() +
      std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    const std::string path = stem + std::to_string(attempt);
    const int fd = run.files.files->open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY);
    if (fd >= 0) {
      return {path, text::FileDescriptor(fd)};
    }
    throwIfSignalEnded(run.files.pendingSignal, fd);
    if (fd != -EEXIST || attempt >= 99) {
      throw text::Failure(text::failureNumberForErrno(-fd), -fd, run.settings.reportPath);
    }
  }
}

// Writes the report to a descriptor piece by piece as it is made; a failed write throws Failure
// naming the report file, or SignalEnded when a signal ended it.
void writeReportTo(RunState& run, int fd, const toll::CallReport& made, toll::ReportFormat format,
                   const toll::ChartLook& look) {
  toll::formatReport(
      made, format,
      [&run, fd](std::string_view piece) {
        const text::WriteOutcome outcome = run.files.files->write(fd, piece);
        if (outcome.error != 0) {
          throwIfSignalEnded(run.files.pendingSignal, outcome.error);
          throw text::Failure(text::failureNumberForErrno(outcome.error), outcome.error,
                              run.settings.reportPath);
        }
      },
      look);
}

// Replaces the report file whole: the report written into a new file beside it, synced, and
// renamed over it. Whatever stops it removes the new file, so that the previous report stays as
// it was.
void replaceReportFile(RunState& run, const toll::CallReport& made, toll::ReportFormat format,
                       const toll::ChartLook& look) {
  const ReportRun& report = run.report;
  auto [newPath, file] = createBeside(run, report.replacedPath);
  try {
    const auto fail = [&run](int error) {
      throw text::Failure(text::failureNumberForErrno(error), error, run.settings.reportPath);
    };
    writeReportTo(run, file.get(), made, format, look);
    struct stat before {};
    if (report.existed && run.files.files->statPath(report.replacedPath, before) == 0) {
      // The new report keeps the permissions of the one it replaces.
      ::fchmod(file.get(), before.st_mode & 07777);
    }
    if (const int error = run.files.files->sync(file.get()); error != 0) {
      fail(-error);
    }
    if (const int error = file.close(); error != 0) {
      fail(error);
    }
    if (signalPending(run)) {
      throw Interrupted{run.platform.pendingSignal()};
    }
    if (const int error = run.files.files->rename(newPath, report.replacedPath); error != 0) {
      fail(-error);
    }
  } catch (...) {
    file.reset();
    run.files.files->remove(newPath);
    throw;
  }
}

}  // namespace

bool reportToStandardOutput(const RunState& run) {
  return run.report.format.has_value() && (run.settings.reportPath.empty() || run.report.toOutput);
}

void readTariffFile(RunState& run) {
  const std::string& path = run.settings.tariffPath;
  if (path.empty()) {
    return;
  }
  const OpenedFile file = openFile(run.files, path, O_RDONLY);
  const int fd = file.descriptor.get();
  const std::string text = readWholeFile(run, fd, path);
  try {
    run.report.tariff = toll::parseTariff(text, path);
  } catch (const toll::TariffError& error) {
    throw RunEnded{kExitFailed, reasonLine({}, error.what())};
  }
  claimFile(run.files, FileRole::kTariff, path, file);
}

void prepareReport(RunState& run, const struct stat& logInfo) {
  const RunSettings& settings = run.settings;
  if (settings.reportFormat.empty() && settings.reportPath.empty()) {
    return;
  }
  ReportRun& report = run.report;
  report.format = settings.reportFormat.empty() ? toll::ReportFormat::kText
                                                : toll::reportFormatNamed(settings.reportFormat);
  report.lastYear = lastLogYear(run, logInfo);
  if (!settings.reportPath.empty()) {
    openReportFile(run);
  }
  OpenedFile output;
  if (reportToStandardOutput(run) && run.files.files->status(STDOUT_FILENO, output.info) == 0 &&
      !S_ISCHR(output.info.st_mode)) {
    // A terminal or /dev/null may be shared without loss; a file or a pipe may not.
    claimFile(run.files, FileRole::kReport, "standard output", output);
  }
  const SessionMarkers& markers = run.markers;
  report.tracker = std::make_unique<toll::CallTracker>(markers.beginText, markers.connectText,
                                                       markers.endText, markers.noConnectText);
}

void confirmReportFile(RunState& run) {
  ReportRun& report = run.report;
  OpenedFile seen;
  if (report.replaced && !report.existed &&
      run.files.files->statPath(run.settings.reportPath, seen.info) == 0) {
    claimFile(run.files, FileRole::kReport, run.settings.reportPath, seen);
  }
}

void writeReport(RunState& run) {
  ReportRun& report = run.report;
  if (!report.format || !report.tracker) {
    return;
  }
  toll::ScanFacts scan;
  scan.linesRead = run.counters.linesRead;
  scan.bytesRead = run.counters.bytesRead;
  if (run.counters.logRegular) {
    scan.logSize = run.counters.logSize;
  }
  scan.stopped = run.counters.stopped;
  scan.logs = report.logs;
  toll::CallPricer flatRate = toll::flatRatePricer(text::numericValue(run.settings.costText));
  toll::CallPricer pricer =
      report.tariff ? tariffPricer(*report.tariff, std::move(flatRate)) : std::move(flatRate);
  const toll::CallReport made =
      toll::buildCallReport(report.tracker->takeLog(),
                            {report.lastYear, reportPeriod(run.settings), std::move(pricer), scan});
  report.notice = toll::stoppedScanNotice(scan);
  toll::ChartLook look;
  look.charts = !run.settings.chartsOff;
  look.glyphs = run.settings.asciiCharts || !run.platform.utf8Locale ? toll::BarGlyphs::kAscii
                                                                     : toll::BarGlyphs::kBlocks;
  if (report.tariff) {
    look.bands = toll::hourBandsOf(*report.tariff);
  }
  if (report.toOutput) {
    report.output = toll::formatReport(made, *report.format, look);
  } else if (report.replaced) {
    replaceReportFile(run, made, *report.format, look);
  } else if (report.file.isOpen()) {
    writeReportTo(run, report.file.get(), made, *report.format, look);
    if (const int error = report.file.close(); error != 0) {
      throw text::Failure(text::failureNumberForErrno(error), error, run.settings.reportPath);
    }
  } else {
    report.output = toll::formatReport(made, *report.format, look);
  }
}

}  // namespace vortelin::run
