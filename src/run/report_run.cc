#include "run/report_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>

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

// The days of --from, --to and --month (last and this by the clock); given together, the days
// that all of them allow.
std::optional<toll::Period> reportPeriod(const RunSettings& settings,
                                         const text::ClockReading& today) {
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
    const toll::Period month =
        toll::namedMonth(settings.reportMonth, today.year, today.month).value_or(toll::Period{});
    period.from = std::max(period.from, month.from);
    period.to = std::min(period.to, month.to);
  }
  return period;
}

// The year of the log's last line when --year does not name it: that of a regular file's last
// change, else (a pipe, a device) the clock's.
std::pair<int, toll::YearSource> lastLogYear(const RunState& run, const struct stat& logInfo) {
  if (!run.settings.reportYear.empty()) {
    return {digitsValue(run.settings.reportYear), toll::YearSource::kOption};
  }
  if (S_ISREG(logInfo.st_mode)) {
    std::tm changed{};
    if (::localtime_r(&logInfo.st_mtime, &changed) != nullptr) {
      return {changed.tm_year + 1900, toll::YearSource::kFileDate};
    }
  }
  return {run.platform.clock().year, toll::YearSource::kClock};
}

// The line for standard error that says which year a tariff that prices by date took.
std::string yearNotice(const ReportRun& report) {
  if (!report.tariff || report.yearSource == toll::YearSource::kOption ||
      !toll::pricesByDate(*report.tariff)) {
    return {};
  }
  const char* source =
      report.yearSource == toll::YearSource::kFileDate ? "the log file's date" : "the clock";
  return "vortelin: the tariff prices the calls as if the log ended in " +
         std::to_string(report.lastYear) + " (" + source + "); --year=YYYY names another\n";
}

// True when two paths name one place, though no file may be there yet.
bool samePlace(const std::string& a, const std::string& b) {
  std::error_code error;
  const auto place = [&error](const std::string& path) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  };
  return place(a) == place(b) && !error;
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
      throw RunEnded{kExitFailed,
                     reasonLine(path, "larger than 64 MiB, the limit of a tariff file")};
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
                   const toll::TextOptions& options) {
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
      options);
}

// Replaces the report file whole: the report written into a new file beside it, synced, and
// renamed over it. Whatever stops it removes the new file, so that the previous report stays as
// it was.
void replaceReportFile(RunState& run, const toll::CallReport& made, toll::ReportFormat format,
                       const toll::TextOptions& options) {
  const ReportRun& report = run.report;
  auto [newPath, file] = createBeside(run, report.replacedPath);
  try {
    const auto fail = [&run](int error) {
      throw text::Failure(text::failureNumberForErrno(error), error, run.settings.reportPath);
    };
    writeReportTo(run, file.get(), made, format, options);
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

namespace {

// Reads and checks one tariff file for its role.
std::optional<toll::Tariff> tariffFile(RunState& run, const std::string& path, FileRole role) {
  if (path.empty()) {
    return std::nullopt;
  }
  const OpenedFile file = openFile(run.files, path, O_RDONLY);
  const int fd = file.descriptor.get();
  const std::string text = readWholeFile(run, fd, path);
  std::optional<toll::Tariff> tariff;
  try {
    tariff = toll::parseTariff(text, path);
  } catch (const toll::TariffError& error) {
    throw RunEnded{kExitFailed, reasonLine({}, error.what())};
  }
  claimFile(run.files, role, path, file);
  return tariff;
}

// What the text report takes from the command line.
toll::TextOptions textOptions(const RunSettings& settings) {
  toll::TextOptions options;
  if (settings.callList == "all") {
    options.calls = toll::CallList::kAll;
  } else if (settings.callList == "none") {
    options.calls = toll::CallList::kNone;
  }
  if (settings.nodeOrder == "calls") {
    options.sort = toll::NodeOrder::kCalls;
  } else if (settings.nodeOrder == "node") {
    options.sort = toll::NodeOrder::kNode;
  }
  if (!settings.topCount.empty()) {
    options.top = static_cast<std::size_t>(digitsValue(settings.topCount));
  }
  return options;
}

}  // namespace

void readTariffFile(RunState& run) {
  run.report.tariff = tariffFile(run, run.settings.tariffPath, FileRole::kTariff);
  run.report.secondTariff = tariffFile(run, run.settings.secondTariffPath, FileRole::kSecondTariff);
}

void prepareReport(RunState& run, const struct stat& logInfo) {
  const RunSettings& settings = run.settings;
  if (settings.reportFormat.empty() && settings.reportPath.empty()) {
    return;
  }
  ReportRun& report = run.report;
  report.format = settings.reportFormat.empty() ? toll::ReportFormat::kText
                                                : toll::reportFormatNamed(settings.reportFormat);
  std::tie(report.lastYear, report.yearSource) = lastLogYear(run, logInfo);
  if (!settings.reportPath.empty()) {
    openReportFile(run);
  }
  OpenedFile output;
  if (reportToStandardOutput(run) && run.files.files->status(STDOUT_FILENO, output.info) == 0 &&
      !S_ISCHR(output.info.st_mode)) {
    // A terminal or /dev/null may be shared without loss; a file or a pipe may not.
    claimFile(run.files, FileRole::kReport, "standard output", output);
  }
  report.tracker = std::make_unique<toll::CallTracker>(run.markers.beginText);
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
  toll::ReportRequest request;
  request.lastYear = report.lastYear;
  request.yearSource = report.yearSource;
  request.period = reportPeriod(run.settings, run.platform.clock());
  request.costText = run.settings.costText;
  scan.logs = report.logs;
  request.scan = scan;
  if (report.tariff) {
    request.tariffs.push_back({&*report.tariff, run.settings.tariffPath});
    if (report.secondTariff) {
      request.tariffs.push_back({&*report.secondTariff, run.settings.secondTariffPath});
    }
  }
  request.logs = {run.settings.logPath};
  // The node as the report writes addresses: without a point 0.
  request.node =
      run.settings.nodeAddress.ends_with(".0") ? run.settings.nodeShort : run.settings.nodeAddress;
  const toll::CallReport made = toll::buildCallReport(report.tracker->takeLog(), request);
  report.notice = yearNotice(report) + toll::stoppedScanNotice(scan);
  toll::TextOptions options = textOptions(run.settings);
  options.look.charts = !run.settings.chartsOff;
  options.look.glyphs = run.settings.asciiCharts || !run.platform.utf8Locale
                            ? toll::BarGlyphs::kAscii
                            : toll::BarGlyphs::kBlocks;
  if (report.tariff) {
    options.look.bands = toll::hourBandsOf(*report.tariff);
  }
  if (report.toOutput) {
    report.output = toll::formatReport(made, *report.format, options);
  } else if (report.replaced) {
    replaceReportFile(run, made, *report.format, options);
  } else if (report.file.isOpen()) {
    writeReportTo(run, report.file.get(), made, *report.format, options);
    if (const int error = report.file.close(); error != 0) {
      throw text::Failure(text::failureNumberForErrno(error), error, run.settings.reportPath);
    }
  } else {
    report.output = toll::formatReport(made, *report.format, options);
  }
}

}  // namespace vortelin::run
