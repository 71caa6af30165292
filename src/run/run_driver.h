// The run driver: the whole run from the command text to the closing screen, in one pass over
// the log.
#pragma once

#include <functional>
#include <string_view>

#include "run/run_state.h"

namespace vortelin::run {

// What the scan asks of the platform once per log line. The defaults do nothing, so a run can
// be driven in-process with only a console and a clock.
struct ScanHooks {
  // True when a frame of the screen should be painted now.
  std::function<bool()> frameDue;
  // Paints the console's current state.
  std::function<void(const screen::Console&)> paintFrame;
  // The number of a signal that asks the run to end, or 0.
  std::function<int()> pendingSignal;
};

// Runs the program for one command text and returns the exit status: 0 for a completed run or
// help asked for, 1 for a failure, 2 for a refused command line, 128 + n after signal n.
// run.console, run.clock and run.appendBlock must be set up by the caller.
int runProgram(RunState& run, std::string_view commandText, const ScanHooks& hooks = {});

// True when the text contains "BINK" in any mix of cases.
bool containsMailerTag(std::string_view line);

}  // namespace vortelin::run
