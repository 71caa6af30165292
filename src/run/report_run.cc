#include "run/report_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
#include <utility>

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
int lastLogYear(const RunSettings& settings, const struct stat& logInfo, int clockYear) {
  if (!settings.reportYear.empty()) {
    return digitsValue(settings.reportYear);
  }
  if (S_ISREG(logInfo.st_mode)) {
    std::tm changed{};
    if (::localtime_r(&logInfo.st_mtime, &changed) != nullptr) {
      return changed.tm_year + 1900;
    }
  }
  return clockYear;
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

// Opens the report file for writing without emptying it, which waits until the report is made,
// so that a run that fails leaves the last report as it was.
void openReportFile(ReportRun& report, RunFiles& files, const std::string& path) {
  OpenedFile opened = openRunFile(files, FileRole::kReport, path, O_WRONLY | O_CREAT);
  report.fileRegular = opened.regular();
  report.file = std::move(opened.descriptor);
}

// Reads a whole file that is at most kTariffFileLimit bytes long; empty when it is longer.
std::optional<std::string> readWholeFile(const RunFiles& files, int fd, const std::string& path) {
  std::string bytes;
  char block[1 << 14];
  while (true) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) {
      return bytes;
    }
    if (got < 0) {
      if (errno == EINTR) {
        if (const int signalNumber = files.pendingSignal ? files.pendingSignal() : 0;
            signalNumber != 0) {
          throw text::SignalEnded{signalNumber};
        }
        continue;
      }
      throw text::Failure(text::failureNumberForErrno(errno), errno, path);
    }
    if (bytes.size() + static_cast<std::size_t>(got) > kTariffFileLimit) {
      return std::nullopt;
    }
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

// Writes the report to the report file in place of what it held, piece by piece as it is made,
// and closes the file. On a failed write the file is emptied, so that it never holds part of a
// report.
void writeReportFile(ReportRun& report, Files& files, const std::string& path,
                     const toll::CallReport& made, toll::ReportFormat format,
                     const toll::ChartLook& look) {
  const int fd = report.file.get();
  if (report.fileRegular) {
    if (const int error = files.truncate(fd, 0); error != 0) {
      throw text::Failure(text::failureNumberForErrno(-error), -error, path);
    }
  }
  toll::formatReport(
      made, format,
      [&files, &report, fd, &path](std::string_view piece) {
        const text::WriteOutcome outcome = files.write(fd, piece);
        if (outcome.error != 0) {
          if (report.fileRegular) {
            files.truncate(fd, 0);  // best effort: the write's failure is the one told
          }
          throw text::Failure(text::failureNumberForErrno(outcome.error), outcome.error, path);
        }
      },
      look);
  if (const int error = report.file.close(); error != 0) {
    throw text::Failure(text::failureNumberForErrno(error), error, path);
  }
}

}  // namespace

bool reportAsked(const RunSettings& settings) {
  return !settings.reportFormat.empty() || !settings.reportPath.empty();
}

std::optional<Refusal> readTariffFile(ReportRun& report, RunFiles& files, const std::string& path) {
  if (path.empty()) {
    return std::nullopt;
  }
  const OpenedFile file = openFile(files, path, O_RDONLY);
  const std::optional<std::string> text = readWholeFile(files, file.descriptor.get(), path);
  if (!text) {
    return refusalOn(RefusalScreen::kNone, kExitFailed,
                     reasonLine(path, "larger than 1 MiB, which no tariff file is"));
  }
  try {
    report.tariff = toll::parseTariff(*text, path);
  } catch (const toll::TariffError& error) {
    return refusalOn(RefusalScreen::kNone, kExitFailed, reasonLine({}, error.what()));
  }
  claimFile(files, FileRole::kTariff, path, file);
  return std::nullopt;
}

void prepareReport(ReportRun& report, RunFiles& files, const RunSettings& settings,
                   const struct stat& logInfo, int clockYear) {
  if (!reportAsked(settings)) {
    return;
  }
  report.format = settings.reportFormat.empty() ? toll::ReportFormat::kText
                                                : toll::reportFormatNamed(settings.reportFormat);
  report.lastYear = lastLogYear(settings, logInfo, clockYear);
  if (!settings.reportPath.empty()) {
    openReportFile(report, files, settings.reportPath);
  }
}

void writeReport(ReportRun& report, Files& files, const RunSettings& settings, Scan& scan) {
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
  toll::CallPricer flatRate = toll::flatRatePricer(text::numericValue(settings.costText));
  toll::CallPricer pricer =
      report.tariff ? tariffPricer(*report.tariff, std::move(flatRate)) : std::move(flatRate);
  const toll::CallReport made = toll::buildCallReport(
      scan.tracker->takeLog(), {report.lastYear, reportPeriod(settings), std::move(pricer), facts});
  report.notice = toll::stoppedScanNotice(facts);
  toll::ChartLook look;
  look.charts = !settings.chartsOff;
  look.glyphs = settings.asciiCharts || !report.utf8Locale ? toll::BarGlyphs::kAscii
                                                           : toll::BarGlyphs::kBlocks;
  if (report.tariff) {
    look.bands = toll::hourBandsOf(*report.tariff);
  }
  if (report.file.isOpen()) {
    writeReportFile(report, files, settings.reportPath, made, *report.format, look);
  } else {
    report.output = toll::formatReport(made, *report.format, look);
  }
}

}  // namespace vortelin::run
