// The program's entry: reads the command line once, answers --version before the terminal is
// set up, sets up the terminal around the run driver, leaves the final screen, writes the calls
// report asked for on standard output, the reason line of a failed run to standard error, and
// returns the driver's exit status.
#include "run/command_line.h"
#include "run/message_screens.h"
#include "run/platform.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "run/terminal_session.h"

int main(int argc, char** argv) {
  using namespace vortelin;
  const run::Parsed commandLine = run::readCommandLine(run::commandLineFromArguments(argc, argv));
  if (run::versionAsked(commandLine)) {
    run::realPlatform().writeOutput(run::versionLine() + "\n");
    return run::kExitCompleted;
  }
  // Quiet: no display on a terminal either; only a failure's screen, on standard error.
  const bool quiet = run::quietRun(commandLine);
  run::RunState state;
  state.platform = run::realPlatform();
  run::Platform terminal = state.platform;
  if (quiet) {
    terminal.outputIsTerminal = false;
  }
  run::TerminalSession session(state.display.console(), std::move(terminal));
  run::ScanHooks hooks;
  hooks.frameDue = [&session] { return run::frameDue(session); };
  hooks.paintFrame = [&session](const screen::Console& console) {
    run::paintFrame(session, console);
  };
  hooks.waiting = [&session](bool idle) { run::waitingForInput(session, idle); };
  hooks.pollKey = [&session] { return run::pollKey(session); };
  hooks.logTakesInput = [&session] { run::keysFromControllingTerminal(session); };
  int status = run::runProgram(state, commandLine, hooks);
  session.screenTextToError = state.extractIsOutput;
  if (run::reportToStandardOutput(state) && !session.terminalMode) {
    // The report takes standard output, so the final screen text goes to standard error.
    session.platform.writeOutput = session.platform.writeError;
  }
  if (quiet && status == run::kExitCompleted) {
    run::restoreTerminal(session);
  } else {
    run::finishTerminal(session, state.display.console(), status);
  }
  // The report and the notice of a stopped scan come after the terminal is restored, below the
  // status display.
  if (!state.report.output.empty()) {
    state.platform.writeOutput(state.report.output);
  }
  if (!state.report.notice.empty()) {
    session.platform.writeError(state.report.notice);
  }
  if (!state.reasonLine.empty()) {
    session.platform.writeError(state.reasonLine + "\n");
  }
  return status;
}
