// The driver's side of the calls report and the tariff: the tariff file read before anything is
// written, the report file opened and checked before the extract file, every session followed
// during the scan, and the report made and written at the wrap-up.
//
// A report is asked for with --report=FORMAT or --report-file=PATH (text when no format is
// named). Without one, no session is followed and nothing here costs the scan anything.
//
// The report goes to the report file, or else to standard output, where the program's entry
// writes it once the terminal is restored; the final screen text then goes to standard error.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "run/message_screens.h"
#include "run/run_files.h"
#include "run/scan.h"
#include "run/settings.h"
#include "text/clock.h"
#include "text/file_io.h"
#include "toll/report_format.h"
#include "toll/tariff.h"

namespace vortelin::run {

// The largest tariff file read: a national table of prefixes fits many times over.
inline constexpr std::size_t kTariffFileLimit = std::size_t{64} << 20;

// A report made for standard output, written piece by piece once the terminal is restored, so
// that its text is never held whole.
struct OutputReport {
  toll::CallReport made;
  toll::ReportFormat format = toll::ReportFormat::kText;
  toll::TextOptions options;
  std::size_t threads = 1;  // the threads that make its rows
};

// Writes a report for standard output to fd as it is made: 0, or the error number of the first
// write that failed, after which nothing more is written.
int writeOutputReport(Files& files, int fd, const OutputReport& report);

struct ReportRun {
  std::optional<toll::ReportFormat> format;  // none: no report
  std::optional<toll::Tariff> tariff;        // from --tariff
  std::optional<toll::Tariff> secondTariff;  // from a second --tariff
  int lastYear = 0;                          // the year of the log's last line
  toll::YearSource yearSource = toll::YearSource::kOption;
  text::ClockReading today;  // the clock at the start, for --month=last and this
  // Several logs: each one's year, where it came from and where its records begin.
  std::vector<toll::ScanFacts::Log> logs;
  // The report file: a FIFO or a device is opened before the extract file and written directly;
  // a regular file (or none yet) is replaced whole at the end, through a new file beside it.
  text::FileDescriptor file;
  bool replaced = false;  // the report file is replaced through a new file beside it
  bool existed = false;   // a report file was there before the run
  bool toOutput = false;  // the report file is standard output's file: written as standard output
  // The locale's character set is UTF-8: the text report's charts are drawn with block
  // characters, else with '#'.
  bool utf8Locale = true;
  // For the program's entry, once the terminal is restored: the report for standard output, and
  // the notice of a stopped scan for standard error.
  std::optional<OutputReport> output;
  std::string notice;
};

// True when the settings ask for a report: the scan then follows the sessions for it.
bool reportAsked(const RunSettings& settings);

// True when the report, once made ready, goes to standard output (no report file, or one that is
// standard output's file), so that the final screen text goes to standard error.
bool reportToStandardOutput(const ReportRun& report, const RunSettings& settings);

// Reads and checks the tariff file at path, if any, into report.tariff (the second tariff's into
// report.secondTariff). A file that cannot be opened throws OpenFailure; one that is no usable
// tariff is refused without a screen, with "vortelin: PATH:LINE:COLUMN: REASON" and exit
// status 1.
std::optional<Refusal> readTariffFile(ReportRun& report, RunFiles& files, const std::string& path,
                                      bool second = false);

// Makes the report ready once the log is open, when one is asked for: the format, the year of
// the log's last line (--year, else the year of a regular log file's modification time, else
// today's), and the report file looked at (refused, with OpenFailure, when it is one of the
// run's files opened before; a FIFO or a device opened). A report on standard output takes its
// file for the report's part, so that an extract file that is it is refused before it is emptied.
void prepareReport(ReportRun& report, RunFiles& files, const RunSettings& settings,
                   const struct stat& logInfo, const text::ClockReading& today);

// Once the extract file is open: a report file at path that was not there before the extract
// file was made and is there now is that file, and refused with OpenFailure before anything is
// written.
void confirmReportFile(ReportRun& report, RunFiles& files, const std::string& path);

// The wrap-up's part: the report made from every session the scan's tracker followed and the
// scan's counts, then written to the report file or kept, unformatted, for standard output. A
// regular report file is replaced atomically: the report goes to a new file beside it, which is
// synced and renamed over it, so that a failed write (Failure) or a signal (SignalEnded) leaves the
// previous report as it was and no new file behind.
void writeReport(ReportRun& report, const RunFiles& files, const RunSettings& settings, Scan& scan);

}  // namespace vortelin::run
