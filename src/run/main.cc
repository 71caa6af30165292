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
#include "run/run_files.h"
#include "run/run_state.h"
#include "run/scan.h"
#include "run/terminal_session.h"
#include "text/clock.h"
#include "text/failure.h"
#include "text/file_io.h"

namespace {

// The reason line of a write to standard output that failed with error: a standard output that
// was closed at start says so.
std::string outputFailureLine(int error, const std::array<vortelin::run::FileIdentity, 3>& closed) {
  using namespace vortelin;
  text::Failure failure(text::failureNumberForErrno(error), error, "standard output");
  if (error == EBADF && closed[STDOUT_FILENO].known) {
    failure.reason = "is closed";
  }
  return run::failureLine(failure);
}

// What the scan asks of the world outside its files: the system's clock and signals, and the
// terminal session.
vortelin::run::ScanPorts portsOf(vortelin::run::TerminalSession& session) {
  using namespace vortelin;
  run::ScanPorts ports;
  ports.clock = text::systemClock();
  ports.pendingSignal = run::caughtSignal;
  ports.monotonicNanos = session.terminal.monotonicNanos;
  ports.frameDue = [&session] { return run::frameDue(session); };
  ports.paint = [&session](const screen::Console& console) { run::paintFrame(session, console); };
  ports.waiting = [&session](bool idle) { run::waitingForInput(session, idle); };
  ports.pollKey = [&session] { return run::pollKey(session); };
  ports.logTakesInput = [&session] { run::keysFromControllingTerminal(session); };
  return ports;
}

// The screen text and the reason lines never go into the extract file or the report: a standard
// stream that is one of them (or that the report takes) gives its text to the other one when
// that is free, else to nobody.
void keepScreenTextOutOfTheFiles(vortelin::run::TerminalSession& session,
                                 const vortelin::run::RunOutcome& outcome) {
  vortelin::run::Terminal& streams = session.terminal;
  const bool outputFree = !outcome.outputTaken && (session.terminalMode || !outcome.reportOnOutput);
  const bool errorFree = !outcome.errorTaken;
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

}  // namespace

int main(int argc, char** argv) {
  using namespace vortelin;
  const auto closedStreams = run::holdClosedStandardStreams();
  const run::Parsed commandLine = run::readCommandLine(run::commandLineFromArguments(argc, argv));
  if (run::versionAsked(commandLine)) {
    if (const text::WriteOutcome written = text::writeAll(STDOUT_FILENO, run::versionLine() + "\n");
        written.error != 0) {
      text::writeAll(STDERR_FILENO, outputFailureLine(written.error, closedStreams) + "\n");
      return run::kExitFailed;
    }
    return run::kExitCompleted;
  }
  // Quiet: no display on a terminal either; only a failure's screen, on standard error.
  const bool quiet = run::quietRun(commandLine);
  run::RunState state(run::diskFiles());
  state.files.closedStreams = closedStreams;
  state.report.utf8Locale = run::utf8Locale();
  run::Terminal terminal = run::realTerminal();
  if (quiet) {
    terminal.outputIsTerminal = false;
  }
  run::TerminalSession session(state.display.console(), std::move(terminal));
  run::ScanPorts ports = portsOf(session);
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
  ports.showProgress = [&session, &state](const screen::ProgressCounts& counts) {
    if (!state.errorTaken) {
      run::showProgress(session, counts);
    }
  };
  run::RunOutcome outcome = run::runProgram(state, commandLine, ports);
  if (session.progressShown && !outcome.errorTaken) {
    // The last counts, as the closing screen shows them.
    run::showProgress(session, run::progressCounts(state.scan), true);
  }
  keepScreenTextOutOfTheFiles(session, outcome);
  if (quiet && outcome.status == run::kExitCompleted) {
    run::restoreTerminal(session);
  } else {
    run::finishTerminal(session, state.display.console(), outcome.status);
  }
  const run::Terminal& streams = session.terminal;
  if (!outcome.followingText.empty()) {
    streams.writeOutput(outcome.followingText);
  }
  // The report and the notice of a stopped scan come after the terminal is restored, below the
  // status display.
  int outputError = 0;
  if (outcome.report && outcome.status == run::kExitCompleted) {
    outputError = run::writeOutputReport(*state.files.files, STDOUT_FILENO, *outcome.report);
  }
  if (outputError == 0 && outcome.status == run::kExitCompleted && outcome.reasonLine.empty() &&
      streams.outputError) {
    outputError = streams.outputError();
  }
  if (outputError != 0 && run::caughtSignal() == 0) {
    // A cut report is no report, and a closing screen that did not reach standard output is an
    // output that failed: the run failed, though the extract file is complete.
    outcome.status = run::kExitFailed;
    outcome.reasonLine = outputFailureLine(outputError, closedStreams);
  }
  if (!outcome.notice.empty()) {
    streams.writeError(outcome.notice);
  }
  if (!outcome.reasonLine.empty()) {
    streams.writeError(outcome.reasonLine + "\n");
  }
  if (outcome.status == run::kExitCompleted && run::caughtSignal() != 0) {
    // A signal during the final screen or the report ends the run as one in the scan does.
    outcome.status = 128 + run::caughtSignal();
  }
  return outcome.status;
}
