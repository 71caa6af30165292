// The run driver: the whole run from the command text to the closing screen, in one pass over
// the log.
#pragma once

#include <functional>
#include <string_view>

#include "run/command_line.h"
#include "run/run_state.h"
#include "text/line_reader.h"

namespace vortelin::run {

// What the scan asks of the platform once per log line. The defaults do nothing, so a run can
// be driven in-process with only a console and a clock.
struct ScanHooks {
  // True when a frame of the screen should be painted now.
  std::function<bool()> frameDue;
  // Paints the console's current state.
  std::function<void(const screen::Console&)> paintFrame;
};

// Runs the program for one command line and returns the exit status: 0 for a completed run or
// help asked for, 1 for a failure, 2 for a refused command line, 128 + n after signal n. A failed
// or refused run leaves its reason line in run.reasonLine.
// run.console, run.clock and run.appendBlock must be set up by the caller; run.pendingSignal
// may be, for signals to end the run.
int runProgram(RunState& run, const CommandLine& commandLine, const ScanHooks& hooks = {});

// Thrown by the scan when a signal asks the run to end.
struct Interrupted {
  int signalNumber;
};

// The scan: reads every line of the log, hands mailer lines to the session detector and shows
// the others, until the log's last line or Escape. Returns false when the log held no line. A
// signal that run.pendingSignal reports ends the scan with Interrupted.
bool scanLines(RunState& run, text::LineReader& reader, const ScanHooks& hooks);

}  // namespace vortelin::run
