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

#include "run/command_line.h"
#include "run/log_inputs.h"
#include "run/message_screens.h"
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
// change, else (a pipe, a device) the clock's; and where it came from.
std::pair<int, toll::YearSource> lastLogYear(const RunSettings& settings,
                                             const struct stat& logInfo, int clockYear) {
  if (!settings.reportYear.empty()) {
    return {digitsValue(settings.reportYear), toll::YearSource::kOption};
  }
  if (S_ISREG(logInfo.st_mode)) {
    std::tm changed{};
    if (::localtime_r(&logInfo.st_mtime, &changed) != nullptr) {
      return {changed.tm_year + 1900, toll::YearSource::kFileDate};
    }
  }
  return {clockYear, toll::YearSource::kClock};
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

// What the text and the HTML report take from the command line.
toll::TextOptions textOptions(const RunSettings& settings, bool utf8Locale) {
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
  options.look.charts = !settings.chartsOff;
  options.look.glyphs =
      settings.asciiCharts || !utf8Locale ? toll::BarGlyphs::kAscii : toll::BarGlyphs::kBlocks;
  return options;
}

// Looks at the report file before anything is written: it must be none of the run's files
// opened before. A regular file, or a path where none is yet, is replaced at the end and not
// touched before, so that a run that fails leaves the last report as it was and creates none; a
// FIFO or a device is opened now and written directly.
void openReportFile(ReportRun& report, RunFiles& files, const std::string& path,
                    const std::string& extractPath) {
  OpenedFile seen;
  const int missing = files.files->statPath(path, seen.info);
  if (missing != 0 && missing != -ENOENT) {
    throw text::openFailureForErrno(path, -missing);
  }
  if (missing == 0 && S_ISDIR(seen.info.st_mode)) {
    throw text::openFailureForErrno(path, EISDIR);
  }
  struct stat output {};
  if (missing == 0 && files.files->status(STDOUT_FILENO, output) == 0 &&
      sameFile(identityOf(output), seen.identity())) {
    // --report-file=/dev/stdout and the like: the report goes to standard output as it is.
    report.toOutput = true;
    return;
  }
  if (missing == 0 && !seen.regular()) {
    OpenedFile opened = openRunFile(files, FileRole::kReport, path, O_WRONLY | O_NOCTTY);
    report.file = std::move(opened.descriptor);
    return;
  }
  report.replaced = true;
  report.existed = missing == 0;
  struct stat extract {};
  if (!report.existed && files.files->statPath(extractPath, extract) != 0 &&
      samePlace(path, extractPath)) {
    // Neither is there yet, so no identity tells them apart: the paths do, before the extract
    // file is made.
    throw text::OpenFailure(path, text::kPermissionDenied, 0, "is the extract file");
  }
  if (report.existed) {
    claimFile(files, FileRole::kReport, path, seen);
  }
  // The new report is made beside it at the end: a place where none can be made is refused now.
  confirmReplaceable(files, path);
}

// Reads a whole file that is at most kTariffFileLimit bytes long; empty when it is longer.
std::optional<std::string> readWholeFile(const RunFiles& files, int fd, const std::string& path) {
  SmallRead read = readAtMost(files, fd, kTariffFileLimit);
  if (read.error != 0) {
    throw text::Failure(text::failureNumberForErrno(read.error), read.error, path);
  }
  if (read.tooLong) {
    return std::nullopt;
  }
  return std::move(read.bytes);
}

// Writes the report to a descriptor piece by piece as it is made; a failed write throws Failure
// naming the report file, or SignalEnded when a signal ended it.
void writeReportTo(const RunFiles& files, const std::string& reportPath, int fd,
                   const toll::CallReport& made, toll::ReportFormat format,
                   const toll::TextOptions& options, std::size_t threads) {
  toll::formatReport(made, format,
                     [&files, &reportPath, fd](std::string_view piece) {
                       const text::WriteOutcome outcome = files.files->write(fd, piece);
                       if (outcome.error != 0) {
                         throwIfSignalEnded(files.pendingSignal, outcome.error);
                         throw text::Failure(text::failureNumberForErrno(outcome.error),
                                             outcome.error, reportPath);
                       }
                     },
                     options, {threads});
}

}  // namespace

bool reportToStandardOutput(const ReportRun& report, const RunSettings& settings) {
  return report.format.has_value() && (settings.reportPath.empty() || report.toOutput);
}

bool reportAsked(const RunSettings& settings) {
  return !settings.reportFormat.empty() || !settings.reportPath.empty();
}

std::optional<Refusal> readTariffFile(ReportRun& report, RunFiles& files, const std::string& path,
                                      bool second) {
  if (path.empty()) {
    return std::nullopt;
  }
  const OpenedFile file = openFile(files, path, O_RDONLY);
  const std::optional<std::string> text = readWholeFile(files, file.descriptor.get(), path);
  if (!text) {
    return refusalOn(RefusalScreen::kNone, kExitFailed,
                     reasonLine(path, "larger than 64 MiB, the limit of a tariff file"));
  }
  try {
    (second ? report.secondTariff : report.tariff) = toll::parseTariff(*text, path);
  } catch (const toll::TariffError& error) {
    return refusalOn(RefusalScreen::kNone, kExitFailed, reasonLine({}, error.what()));
  }
  claimFile(files, second ? FileRole::kSecondTariff : FileRole::kTariff, path, file);
  return std::nullopt;
}

void prepareReport(ReportRun& report, RunFiles& files, const RunSettings& settings,
                   const struct stat& logInfo, const text::ClockReading& today) {
  if (!reportAsked(settings)) {
    return;
  }
  report.format = settings.reportFormat.empty() ? toll::ReportFormat::kText
                                                : toll::reportFormatNamed(settings.reportFormat);
  report.today = today;
  std::tie(report.lastYear, report.yearSource) = lastLogYear(settings, logInfo, today.year);
  if (!settings.reportPath.empty()) {
    openReportFile(report, files, settings.reportPath, settings.extractPath);
  }
  OpenedFile output;
  if (reportToStandardOutput(report, settings) &&
      files.files->status(STDOUT_FILENO, output.info) == 0 && !S_ISCHR(output.info.st_mode)) {
    // A terminal or /dev/null may be shared without loss; a file or a pipe may not.
    claimFile(files, FileRole::kReport, "standard output", output);
  }
}

void confirmReportFile(ReportRun& report, RunFiles& files, const std::string& path) {
  OpenedFile seen;
  if (report.replaced && !report.existed && files.files->statPath(path, seen.info) == 0) {
    claimFile(files, FileRole::kReport, path, seen);
  }
}

void writeReport(ReportRun& report, const RunFiles& files, const RunSettings& settings,
                 Scan& scan) {
  if (!report.format || !scan.tracker) {
    return;
  }
  toll::ScanFacts facts;
  facts.linesRead = scan.counters.linesRead;
  facts.bytesRead = scan.counters.bytesRead;
  if (scan.counters.logRegular) {
    facts.logSize = scan.counters.logSize;
  }
  facts.stopped = scan.counters.stopped;
  facts.logs = report.logs;
  toll::ReportRequest request;
  request.lastYear = report.lastYear;
  request.yearSource = report.yearSource;
  request.period = reportPeriod(settings, report.today);
  request.costText = settings.costText;
  request.scan = facts;
  request.threads = runJobs(settings);
  if (report.tariff) {
    request.tariffs.push_back({&*report.tariff, settings.tariffPath});
    if (report.secondTariff) {
      request.tariffs.push_back({&*report.secondTariff, settings.secondTariffPath});
    }
  }
  // The title names every log of the run.
  for (const toll::ScanFacts::Log& log : report.logs) {
    request.logs.push_back(log.path);
  }
  if (request.logs.empty()) {
    request.logs = {settings.logPath};
  }
  // The node as the report writes addresses: without a point 0.
  request.node = settings.nodeAddress.ends_with(".0") ? settings.nodeShort : settings.nodeAddress;
  toll::CallReport made = toll::buildCallReport(scan.tracker->takeLog(), request);
  report.notice = yearNotice(report) + toll::stoppedScanNotice(facts);
  toll::TextOptions options = textOptions(settings, report.utf8Locale);
  if (report.tariff) {
    options.look.bands = toll::hourBandsOf(*report.tariff);
  }
  if (report.toOutput || (!report.replaced && !report.file.isOpen())) {
    report.output =
        OutputReport{std::move(made), *report.format, std::move(options), runJobs(settings)};
  } else if (report.replaced) {
    // A whole report or none: a failed write or a signal keeps the previous one as it was.
    replaceWhole(files, settings.reportPath, [&](int fd) {
      writeReportTo(files, settings.reportPath, fd, made, *report.format, options,
                    runJobs(settings));
    });
  } else if (report.file.isOpen()) {
    writeReportTo(files, settings.reportPath, report.file.get(), made, *report.format, options,
                  runJobs(settings));
    if (const int error = report.file.close(); error != 0) {
      throw text::Failure(text::failureNumberForErrno(error), error, settings.reportPath);
    }
  }
}

int writeOutputReport(Files& files, int fd, const OutputReport& report) {
  // Thrown by the first write that fails, so that the rest of the report is not made.
  struct WriteFailed {
    int error;
  };
  try {
    toll::formatReport(report.made, report.format,
                       [&files, fd](std::string_view piece) {
                         if (const int error = files.write(fd, piece).error; error != 0) {
                           throw WriteFailed{error};
                         }
                       },
                       report.options, {report.threads});
  } catch (const WriteFailed& failed) {
    return failed.error;
  }
  return 0;
}

}  // namespace vortelin::run
