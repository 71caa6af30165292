// The run driver: the whole run from the command line as read to the closing screen, in one pass
// over the log. The parts compute; the driver reads the files, hands the parts what they need, and
// writes and draws what they give back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "extract/log_stamp.h"
#include "run/command_line.h"
#include "run/extract_writer.h"
#include "run/report_run.h"
#include "run/run_state.h"
#include "run/scan.h"
#include "run/settings.h"

namespace vortelin::run {

// How a run ended, for the program's entry to write once the terminal is restored: below the
// status display, the report on standard output and the notice of a stopped scan and the reason
// line on standard error.
struct RunOutcome {
  // 0 for a completed run, or help or the version asked for (no screen for the version: main
  // writes its line), 1 for a failure, 2 for a refused command line, 128 + n after signal n.
  int status = 0;
  std::optional<OutputReport> report;  // the calls report for standard output, if one goes there
  std::string notice;      // the notice of a scan that Escape stopped, line end included
  std::string reasonLine;  // why a run failed or was refused, without its line end
  // Plain text for standard output once the terminal is restored (the long options of --help).
  std::string followingText;
  // Standard output and standard error are the extract file or the report's file: the screen
  // text and the reason lines must not go there.
  bool outputTaken = false;
  bool errorTaken = false;
  // The report goes to standard output: in plain mode the screen text goes elsewhere.
  bool reportOnOutput = false;
};

// Runs the program for the command line as readCommandLine gave it. A refusal is drawn on the
// display's console; so are the failure screens. The files go through run.files, the clock, the
// signals and the terminal through ports.
RunOutcome runProgram(RunState& run, const Parsed& commandLine, const ScanPorts& ports);

// The steps of the wrap-up and the header around the scan, as runProgram takes them; tests and
// the fuzz target take them the same way.

// Adds the header block of a log to the extract file and writes it at once.
void writeHeaderBlock(ExtractWriter& writer, extract::LogStamper& stamper,
                      std::string_view nodeAddress, std::string_view logPath);

// The wrap-up's end of the extract file: the summary block, then the file closed. A cost too
// large for its forms throws Failure 6 before the block is added.
void writeSummary(ExtractWriter& writer, Scan& scan, const std::string& costText);

}  // namespace vortelin::run
