// The program's entry: reads what must be known before the terminal is set up, sets up the
// terminal, hands the arguments to the run driver, leaves the final screen, writes the reason
// line of a failed run to standard error and returns the driver's exit status.
#include <string>

#include "extract/extract_file.h"
#include "run/command_line.h"
#include "run/message_screens.h"
#include "run/platform.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "text/clock.h"

int main(int argc, char** argv) {
  using namespace vortelin;
  const run::CommandLine commandLine = run::commandLineFromArguments(argc, argv);
  const run::StartRequest request = run::startRequest(commandLine);
  if (request.versionOnly) {
    run::realPlatform().writeOutput(run::versionLine() + "\n");
    return run::kExitCompleted;
  }
  run::RunState state;
  state.clock = text::systemClock();
  state.appendBlock = extract::appendBlockToFile;
  state.pendingSignal = run::pendingSignal;
  run::Platform platform = run::realPlatform();
  if (request.quiet) {
    // Quiet: no display on a terminal either; only a failure's screen, on standard error.
    platform.outputIsTerminal = false;
  }
  run::TerminalSession session(state.console, std::move(platform));
  run::ScanHooks hooks;
  hooks.frameDue = [&session] { return run::frameDue(session); };
  hooks.paintFrame = [&session](const screen::Console& console) {
    run::paintFrame(session, console);
  };
  int status = run::runProgram(state, commandLine, hooks);
  if (request.quiet && status == run::kExitCompleted) {
    run::restoreTerminal(session);
  } else {
    run::finishTerminal(session, state.console, status);
  }
  if (!state.reasonLine.empty()) {
    session.platform.writeError(state.reasonLine + "\n");
  }
  return status;
}
