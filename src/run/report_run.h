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
  text::FileDescriptor file;  // the report file, open from before the extract file on
  bool fileRegular = false;
  bool scanStopped = false;  // Escape ended the scan before the end of the log
  // For the program's entry, once the terminal is restored: the report for standard output, and
  // the notice of a stopped scan for standard error.
  std::string output;
  std::string notice;
};

// True when the report goes to standard output, so that the final screen text goes to standard
// error.
bool reportToStandardOutput(const RunState& run);

// Reads and checks the tariff files of --tariff, if any (the second one too when it is given). A
// file that cannot be opened throws OpenFailure; one that is no usable tariff ends the run with
// "vortelin: PATH:LINE:COLUMN: REASON" (RunEnded, exit status 1).
void readTariffFile(RunState& run);

// Makes the report ready once the log is open: the format, the year of the log's last line
// (--year, else the year of a regular log file's modification time, else the clock's year), the
// report file opened (refused, with OpenFailure, when it is one of the run's files opened
// before), and the tracker.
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

// The wrap-up's part: the report made from every session followed and the scan's counts, then
// written to the report file or kept for standard output. A failed write throws Failure.
void writeReport(RunState& run);

}  // namespace vortelin::run
