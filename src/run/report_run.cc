#include "run/report_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <string>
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

// Throws OpenFailure for a file that is one of the files the run reads or writes.
void refuseIfSame(const std::string& path, const FileIdentity& opened, const FileIdentity& other,
                  const char* reason) {
  if (other.known && other.device == opened.device && other.inode == opened.inode) {
    throw text::OpenFailure(path, text::kPermissionDenied, 0, reason);
  }
}

// Opens the report file for writing without emptying it, which waits until the report is made,
// so that a run that fails leaves the last report as it was.
void openReportFile(RunState& run, const struct stat& logInfo) {
  ReportRun& report = run.report;
  const std::string& path = run.settings.reportPath;
  const int fd = run.platform.openFile(path, O_WRONLY | O_CREAT);
  if (fd < 0) {
    throwIfInterrupted(run.platform, fd);
    throw text::openFailureForErrno(path, -fd);
  }
  text::FileDescriptor file(fd);
  struct stat info {};
  if (const int error = run.platform.statFile(fd, info); error != 0) {
    throw text::openFailureForErrno(path, -error);
  }
  const FileIdentity identity = identityOf(info);
  refuseIfSame(path, identity, identityOf(logInfo), "is the log");
  refuseIfSame(path, identity, run.configIdentity, "is the configuration file");
  refuseIfSame(path, identity, report.tariffIdentity, "is the tariff file");
  report.file = std::move(file);
  report.fileIdentity = identity;
  report.fileRegular = S_ISREG(info.st_mode);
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

// Writes the report to the report file in place of what it held, piece by piece as it is made,
// and closes the file. On a failed write the file is emptied, so that it never holds part of a
// report.
void writeReportFile(RunState& run, const toll::CallReport& made, toll::ReportFormat format) {
  ReportRun& report = run.report;
  const std::string& path = run.settings.reportPath;
  const int fd = report.file.get();
  if (report.fileRegular) {
    if (const int error = run.platform.truncateFile(fd, 0); error != 0) {
      throw text::Failure(text::failureNumberForErrno(-error), -error, path);
    }
  }
  toll::formatReport(made, format, [&run, &report, fd, &path](std::string_view piece) {
    const text::WriteOutcome outcome = run.platform.writeFile(fd, piece);
    if (outcome.error != 0) {
      if (report.fileRegular) {
        run.platform.truncateFile(fd, 0);  // best effort: the write's failure is the one told
      }
      throw text::Failure(text::failureNumberForErrno(outcome.error), outcome.error, path);
    }
  });
  if (const int error = report.file.close(); error != 0) {
    throw text::Failure(text::failureNumberForErrno(error), error, path);
  }
}

}  // namespace

bool reportToStandardOutput(const RunState& run) {
  return run.report.format.has_value() && run.settings.reportPath.empty();
}

void readTariffFile(RunState& run) {
  const std::string& path = run.settings.tariffPath;
  if (path.empty()) {
    return;
  }
  const int fd = run.platform.openFile(path, O_RDONLY);
  if (fd < 0) {
    throwIfInterrupted(run.platform, fd);
    throw text::openFailureForErrno(path, -fd);
  }
  const text::FileDescriptor file(fd);
  struct stat info {};
  if (const int error = run.platform.statFile(fd, info); error != 0) {
    throw text::openFailureForErrno(path, -error);
  }
  if (S_ISDIR(info.st_mode)) {
    throw text::openFailureForErrno(path, EISDIR);
  }
  const std::string text = readWholeFile(run, fd, path);
  try {
    run.report.tariff = toll::parseTariff(text, path);
  } catch (const toll::TariffError& error) {
    throw RunEnded{kExitFailed, reasonLine({}, error.what())};
  }
  run.report.tariffIdentity = identityOf(info);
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
    openReportFile(run, logInfo);
  }
  const SessionMarkers& markers = run.markers;
  report.tracker = std::make_unique<toll::CallTracker>(markers.beginText, markers.connectText,
                                                       markers.endText, markers.noConnectText);
}

void refuseExtractIdentity(const RunState& run, const FileIdentity& extract) {
  if (run.report.file.isOpen()) {
    refuseIfSame(run.settings.reportPath, extract, run.report.fileIdentity, "is the extract file");
  }
  refuseIfSame(run.settings.extractPath, extract, run.report.tariffIdentity, "is the tariff file");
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
  toll::CallPricer flatRate = toll::flatRatePricer(text::numericValue(run.settings.costText));
  toll::CallPricer pricer =
      report.tariff ? tariffPricer(*report.tariff, std::move(flatRate)) : std::move(flatRate);
  const toll::CallReport made =
      toll::buildCallReport(report.tracker->takeLog(),
                            {report.lastYear, reportPeriod(run.settings), std::move(pricer), scan});
  report.notice = toll::stoppedScanNotice(scan);
  if (report.file.isOpen()) {
    writeReportFile(run, made, *report.format);
  } else {
    report.output = toll::formatReport(made, *report.format);
  }
}

}  // namespace vortelin::run
