// The program's entry: sets up the terminal, hands the arguments to the run driver, leaves the
// final screen and returns the driver's exit status.
#include "extract/extract_file.h"
#include "run/command_line.h"
#include "run/platform.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "text/clock.h"

int main(int argc, char** argv) {
  using namespace vortelin;
  run::RunState state;
  state.clock = text::systemClock();
  state.appendBlock = extract::appendBlockToFile;
  state.pendingSignal = run::pendingSignal;
  run::TerminalSession session(state.console);
  run::ScanHooks hooks;
  hooks.frameDue = [&session] { return run::frameDue(session); };
  hooks.paintFrame = [&session](const screen::Console& console) {
    run::paintFrame(session, console);
  };
  int status = run::runProgram(state, run::commandTextFromArguments(argc, argv), hooks);
  run::finishTerminal(session, state.console, status);
  return status;
}
