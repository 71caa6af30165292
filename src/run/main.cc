// The program's entry: the real platform, the terminal set up around the run driver, the final
// screen left, and the driver's exit status returned.
#include "run/command_line.h"
#include "run/platform.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "run/terminal_session.h"

int main(int argc, char** argv) {
  using namespace vortelin;
  run::RunState state;
  state.platform = run::realPlatform();
  run::TerminalSession session(state.display.console, state.platform);
  run::ScanHooks hooks;
  hooks.frameDue = [&session] { return run::frameDue(session); };
  hooks.paintFrame = [&session](const screen::Console& console) {
    run::paintFrame(session, console);
  };
  int status = run::runProgram(state, run::commandTextFromArguments(argc, argv), hooks);
  run::finishTerminal(session, screen::settledConsole(state.display), status);
  return status;
}
