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

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/session_detector.h"
#include "run/extract_writer.h"
#include "text/file_io.h"
#include "toll/call_report.h"
#include "toll/report_format.h"
#include "toll/tariff.h"

namespace vortelin::run {

struct RunState;

// The largest tariff file read: a national table of prefixes fits many times over.
inline constexpr std::size_t kTariffFileLimit = std::size_t{64} << 20;

struct ReportRun {
  std::optional<toll::ReportFormat> format;  // none: no report
  std::optional<toll::Tariff> tariff;        // from --tariff
  std::optional<toll::Tariff> secondTariff;  // from a second --tariff
  // Follows the sessions while the scan runs; set only when a report is asked for.
  std::unique_ptr<toll::CallTracker> tracker;
  int lastYear = 0;  // the year of the log's last line
  toll::YearSource yearSource = toll::YearSource::kOption;
  // Several logs: each one's year, where it came from and where its records begin.
  std::vector<toll::ScanFacts::Log> logs;
  // The report file: a FIFO or a device is opened before the extract file and written directly;
  // a regular file (or none yet) is replaced whole at the end, through a new file beside it.
  text::FileDescriptor file;
  bool replaced = false;     // the report file is replaced through a new file beside it
  std::string replacedPath;  // the path that is replaced: a symbolic link's target
  bool existed = false;      // a report file was there before the run
  bool toOutput = false;  // the report file is standard output's file: written as standard output
  bool scanStopped = false;  // Escape ended the scan before the end of the log
  // For the program's entry, once the terminal is restored: the report for standard output, and
  // the notice of a stopped scan for standard error.
  std::string output;
  std::string notice;
};

// True when the report goes to standard output (no report file, or one that is standard output's
// file), so that the final screen text goes to standard error.
bool reportToStandardOutput(const RunState& run);

// Reads and checks the tariff files of --tariff, if any (the second one too when it is given). A
// file that cannot be opened throws OpenFailure; one that is no usable tariff ends the run with
// "vortelin: PATH:LINE:COLUMN: REASON" (RunEnded, exit status 1).
void readTariffFile(RunState& run);

// Makes the report ready once the log is open: the format, the year of the log's last line
// (--year, else the year of a regular log file's modification time, else the clock's year), the
// report file looked at (refused, with OpenFailure, when it is one of the run's files opened
// before; a FIFO or a device opened), and the tracker. A report on standard output takes its file
// for the report's part, so that an extract file that is it is refused before it is emptied.
void prepareReport(RunState& run, const struct stat& logInfo);

// Follows one mailer line of the scan through the step the detector took on it and the marks
// it found; the session it ended was finished by finishCall before.
inline void followMailerLine(ReportRun& report, const extract::DetectStep& step,
                             const extract::LineMarks& marks, std::string_view line) {
  if (!report.tracker) {
    return;
  }
  report.tracker->follow(line, {step.emptied, step.stored, step.begin, step.connect && !step.begin,
                                marks.end, marks.noConnect});
}

// Ends the session being followed, as the detector's session is flushed.
inline void finishCall(ReportRun& report, bool extracted) {
  if (report.tracker) {
    report.tracker->finish(extracted);
  }
}

// Once the extract file is open: a report file that was not there before the extract file was
// made and is there now is that file, and refused with OpenFailure before anything is written.
void confirmReportFile(RunState& run);

// The wrap-up's part: the report made from every session followed and the scan's counts, then
// written to the report file or kept for standard output. A regular report file is replaced
// atomically: the report goes to a new file beside it, which is synced and renamed over it, so
// that a failed write (Failure) or a signal (SignalEnded) leaves the previous report as it was
// and no new file behind.
void writeReport(RunState& run);

}  // namespace vortelin::run
