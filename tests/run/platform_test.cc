// The real terminal's signals and standard input, driven through a terminal session that leaves
// the test's own terminal alone.
#include "run/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "run/terminal_session.h"
#include "screen/console.h"

namespace vortelin::run {
namespace {

// The real terminal, with the terminal checks turned off so that a test run from a terminal
// leaves that terminal alone.
Terminal quietRealTerminal() {
  Terminal terminal = realTerminal();
  terminal.inputIsTerminal = false;
  terminal.outputIsTerminal = false;
  return terminal;
}

TEST(RealTerminal, EndingSignalsAreNotedAndTheirHandlingGivenBack) {
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  screen::Console console;
  {
    TerminalSession session(console, quietRealTerminal());
    EXPECT_EQ(caughtSignal(), 0);
    ::raise(SIGTERM);
    ::raise(SIGHUP);
    EXPECT_EQ(caughtSignal(), SIGTERM);
  }
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// The handler of a signal now.
void (*handlerOf(int number))(int) {
  struct sigaction action {};
  ::sigaction(number, nullptr, &action);
  return action.sa_handler;
}

TEST(RealTerminal, WritesFailInsteadOfSignallingAndIgnoredSignalsStayIgnored) {
  const std::vector<int> watched = {SIGPIPE, SIGXFSZ, SIGHUP, SIGQUIT, SIGTERM};
  std::vector<struct sigaction> before(watched.size());
  for (std::size_t i = 0; i < watched.size(); ++i) {
    ::sigaction(watched[i], nullptr, &before[i]);
  }
  ::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
  screen::Console console;
  {
    TerminalSession session(console, quietRealTerminal());
    EXPECT_EQ(handlerOf(SIGPIPE), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGXFSZ), SIG_IGN);
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
    // Ctrl-\ ends the run like SIGTERM; a burst of signals finds them still caught.
    ::raise(SIGHUP);
    ::raise(SIGQUIT);
    for (int burst = 0; burst < 5; ++burst) {
      ::raise(SIGTERM);
    }
    EXPECT_EQ(caughtSignal(), SIGQUIT);
    finishTerminal(session, console, 128 + SIGQUIT);
    ::raise(SIGTERM);  // after the end, before the program is gone
  }
  ::sigaction(SIGHUP, &before[2], nullptr);
  for (std::size_t i = 0; i < watched.size(); ++i) {
    EXPECT_EQ(handlerOf(watched[i]), before[i].sa_handler) << "signal " << watched[i];
  }
}

TEST(RealTerminal, TerminalSignalsBecomeEvents) {
  Terminal terminal = quietRealTerminal();
  const auto before = handlerOf(SIGTSTP);
  terminal.catchSignals();
  terminal.catchTerminalSignals();
  EXPECT_EQ(terminal.takeTerminalEvents(), 0u);
  ::raise(SIGWINCH);
  EXPECT_EQ(terminal.takeTerminalEvents(), kTerminalResized);
  ::raise(SIGTSTP);
  ::raise(SIGCONT);
  EXPECT_EQ(terminal.takeTerminalEvents(), kTerminalStop | kTerminalContinued);
  EXPECT_EQ(terminal.takeTerminalEvents(), 0u);
  terminal.releaseSignals();
  EXPECT_EQ(handlerOf(SIGTSTP), before);
}

TEST(RealTerminal, ReadsStandardInputWithoutWaiting) {
  int savedInput = ::dup(STDIN_FILENO);
  ASSERT_GE(savedInput, 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_GE(::dup2(ends[0], STDIN_FILENO), 0);
  ::close(ends[0]);
  Terminal terminal = realTerminal();
  char buffer[8] = {};
  EXPECT_EQ(terminal.readInput(buffer, sizeof buffer), 0);  // empty pipe: nothing, at once
  ASSERT_EQ(::write(ends[1], "ab", 2), 2);
  EXPECT_EQ(terminal.readInput(buffer, 1), 1);
  EXPECT_EQ(buffer[0], 'a');
  ::close(ends[1]);
  EXPECT_EQ(terminal.readInput(buffer, sizeof buffer), 1);
  EXPECT_EQ(buffer[0], 'b');
  EXPECT_EQ(terminal.readInput(buffer, sizeof buffer), -1);  // the writer is gone

  int devNull = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(devNull, 0);
  ::dup2(devNull, STDIN_FILENO);
  ::close(devNull);
  EXPECT_EQ(terminal.readInput(buffer, sizeof buffer), -1);
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
}

}  // namespace
}  // namespace vortelin::run
