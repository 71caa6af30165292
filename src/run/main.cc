// The program's entry: reads the command line once, answers --version before the terminal is
// set up, sets up the terminal around the run driver, leaves the final screen, writes the calls
// report asked for on standard output, the reason line of a failed run to standard error, and
// returns the driver's exit status.
#include <sys/stat.h>
#include <unistd.h>

#include "run/command_line.h"
#include "run/message_screens.h"
#include "run/platform.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "run/terminal_session.h"
#include "text/failure.h"
#include "text/file_io.h"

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
  // The one-line progress on standard error: asked for, or by default when the output goes to a
  // file from a terminal (which would otherwise show nothing while the run lasts); never into a
  // standard error that is the extract file or the report.
  struct stat output {};
  const bool outputToFile =
      state.files.files->status(STDOUT_FILENO, output) == 0 && S_ISREG(output.st_mode);
  session.progressToError =
      !session.terminalMode &&
      (commandLine.settings.progress ||
       (!quiet && outputToFile && state.files.files->isTerminal(STDERR_FILENO)));
  hooks.showProgress = [&session, &state](const screen::ProgressCounts& counts) {
    if (!state.errorTaken) {
      run::showProgress(session, counts);
    }
  };
  int status = run::runProgram(state, commandLine, hooks);
  if (session.progressShown && !state.errorTaken) {
    // The last counts, as the closing screen shows them.
    run::showProgress(session, run::progressCounts(state), true);
  }
  {
    // The screen text and the reason lines never go into the extract file or the report: a
    // standard stream that is one of them (or that the report takes) gives its text to the other
    // one when that is free, else to nobody.
    run::Platform& streams = session.platform;
    const bool outputFree =
        !state.outputTaken && (session.terminalMode || !run::reportToStandardOutput(state));
    const bool errorFree = !state.errorTaken;
    const auto toOutput = streams.writeOutput;
    const auto toError = streams.writeError;
    const auto toNobody = [](std::string_view) {};
    if (!outputFree) {
      streams.writeOutput = errorFree ? toError : toNobody;
    }
    if (!errorFree) {
      streams.writeError = outputFree ? toOutput : toNobody;
    }
  }
  if (quiet && status == run::kExitCompleted) {
    run::restoreTerminal(session);
  } else {
    run::finishTerminal(session, state.display.console(), status);
  }
  if (!state.followingText.empty()) {
    session.platform.writeOutput(state.followingText);
  }
  // The report and the notice of a stopped scan come after the terminal is restored, below the
  // status display.
  if (!state.report.output.empty() && status == run::kExitCompleted) {
    const text::WriteOutcome outcome = state.files.files->write(STDOUT_FILENO, state.report.output);
    if (outcome.error != 0 && !run::signalPending(state)) {
      // A cut report is no report: the run failed, though the extract file is complete.
      status = run::kExitFailed;
      state.reasonLine = run::failureLine(text::Failure(text::failureNumberForErrno(outcome.error),
                                                        outcome.error, "standard output"));
    }
  }
  if (!state.report.notice.empty()) {
    session.platform.writeError(state.report.notice);
  }
  if (!state.reasonLine.empty()) {
    session.platform.writeError(state.reasonLine + "\n");
  }
  if (status == run::kExitCompleted && run::signalPending(state)) {
    // A signal during the final screen or the report ends the run as one in the scan does.
    status = 128 + state.platform.pendingSignal();
  }
  return status;
}
