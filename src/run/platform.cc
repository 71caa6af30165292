#include "run/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "text/file_io.h"
#include "toll/report_charts.h"

namespace vortelin::run {
namespace {

// The first of the caught signals, for caughtSignal; written only by the handler (and cleared
// before handlers are set). Atomic, lock-free: a thread that writes the extract asks it too.
std::atomic<int> firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The terminal events since they were last taken; lock-free, so a handler may set them.
std::atomic<unsigned> terminalEvents{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// The signals that end a run, those the program ignores so that their writes fail instead, and
// the terminal's signals.
constexpr std::array<int, 4> kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::array<int, 2> kIgnoredSignals = {SIGPIPE, SIGXFSZ};
constexpr std::array<int, 3> kTerminalSignals = {SIGTSTP, SIGCONT, SIGWINCH};

// Notes a signal; everything else happens in the run driver, which asks caughtSignal.
void noteSignal(int number) {
  if (firstSignal.load() == 0) {
    firstSignal.store(number);
  }
}

// Notes a terminal event for takeTerminalEvents; the terminal session acts on it.
void noteTerminalSignal(int number) {
  terminalEvents.fetch_or(number == SIGTSTP   ? kTerminalStop
                          : number == SIGCONT ? kTerminalContinued
                                              : kTerminalResized);
}

// The handling of one signal before the program changed it.
struct SavedAction {
  int number = 0;
  struct sigaction action {};
};

// What the real platform changes and must give back.
struct RealState {
  int keyboardFd = STDIN_FILENO;
  text::FileDescriptor controllingTerminal;  // the keyboard when the log takes standard input
  bool keyboardSaved = false;
  termios keyboard{};
  std::vector<SavedAction> signalActions;
  int outputError = 0;  // of the first write to standard output that failed
};

// Sets the handling of a signal and keeps the former one in state.
void setAction(RealState& state, int number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  SavedAction saved{number, {}};
  ::sigaction(number, &action, &saved.action);
  state.signalActions.push_back(saved);
}

// True when a signal is ignored, as nohup leaves SIGHUP for the program it starts.
bool ignoredAtStart(int number) {
  struct sigaction current {};
  return ::sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// True when the program is in the foreground process group of the terminal on fd, or fd is no
// controlling terminal of it, whose job control could stop it.
bool foregroundOn(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

// Reads what is waiting on a descriptor without waiting: bytes read, 0 when none, -1 at the end
// of input or on an error.
long readWaiting(int fd, char* buffer, std::size_t size) {
  pollfd wait{fd, POLLIN, 0};
  int ready = ::poll(&wait, 1, 0);
  if (ready < 0) {
    return errno == EINTR ? 0 : -1;
  }
  if (ready == 0) {
    return 0;
  }
  if ((wait.revents & POLLNVAL) != 0) {
    return -1;
  }
  ssize_t got = ::read(fd, buffer, size);
  if (got > 0) {
    return static_cast<long>(got);
  }
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    return 0;
  }
  return -1;
}

// The raw keyboard mode made from a terminal's current mode.
termios rawMode(termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// Monotonic nanoseconds as a number.
std::int64_t steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Writes a request to the terminal and reads its reply from fd until 'R' or the time is up.
std::string readReply(int fd, std::string_view request, int timeoutMillis) {
  text::writeAll(STDOUT_FILENO, request);
  std::string reply;
  std::int64_t deadline = steadyNanos() + std::int64_t{timeoutMillis} * 1'000'000;
  while (reply.find('R') == std::string::npos && reply.size() < 256) {
    std::int64_t left = (deadline - steadyNanos()) / 1'000'000;
    if (left <= 0) {
      break;
    }
    pollfd wait{fd, POLLIN, 0};
    int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0 || (wait.revents & POLLIN) == 0) {
      break;
    }
    std::array<char, 64> buffer{};
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) {
      break;
    }
    reply.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return reply;
}

// Asks the terminal: through standard input when it is the terminal (already in raw mode),
// else through the controlling terminal, in raw mode just for the question.
std::string askRealTerminal(std::string_view request, int timeoutMillis) {
  if (::isatty(STDIN_FILENO) != 0) {
    return readReply(STDIN_FILENO, request, timeoutMillis);
  }
  const text::FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty.isOpen()) {
    return {};
  }
  const int fd = tty.get();
  std::string reply;
  termios saved{};
  if (::tcgetattr(fd, &saved) == 0) {
    termios raw = rawMode(saved);
    if (::tcsetattr(fd, TCSANOW, &raw) == 0) {
      reply = readReply(fd, request, timeoutMillis);
      ::tcsetattr(fd, TCSANOW, &saved);
    }
  }
  return reply;
}

}  // namespace

int caughtSignal() { return firstSignal.load(); }

bool endingSignalCaught() { return firstSignal.load() != 0; }

bool utf8Locale() {
  const auto variable = [](const char* name) -> std::string_view {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  };
  return toll::localeIsUtf8(variable("LC_ALL"), variable("LC_CTYPE"), variable("LANG"));
}

Terminal realTerminal() {
  auto state = std::make_shared<RealState>();
  Terminal terminal;
  const bool inputTerminal = ::isatty(STDIN_FILENO) != 0;
  terminal.inputIsTerminal = inputTerminal && foregroundOn(STDIN_FILENO);
  terminal.outputIsTerminal = ::isatty(STDOUT_FILENO) != 0 && foregroundOn(STDOUT_FILENO);
  if (const char* type = std::getenv("TERM")) {
    terminal.terminalType = type;
  }
  const char* noColour = std::getenv("NO_COLOR");
  terminal.colour = noColour == nullptr || *noColour == '\0';
  terminal.monotonicNanos = steadyNanos;
  if (!inputTerminal || terminal.inputIsTerminal) {
    // A keyboard of a terminal whose foreground is another job is not read: the read would
    // stop the program.
    terminal.readInput = [state](char* buffer, std::size_t size) {
      return readWaiting(state->keyboardFd, buffer, size);
    };
  }
  terminal.writeOutput = [state](std::string_view bytes) {
    const text::WriteOutcome outcome = text::writeAll(STDOUT_FILENO, bytes, endingSignalCaught);
    if (outcome.error != 0 && state->outputError == 0) {
      state->outputError = outcome.error;
    }
  };
  terminal.outputError = [state] { return state->outputError; };
  terminal.writeError = [](std::string_view bytes) {
    text::writeAll(STDERR_FILENO, bytes, endingSignalCaught);
  };
  terminal.enterRawMode = [state] {
    if (!state->keyboardSaved) {
      if (::tcgetattr(state->keyboardFd, &state->keyboard) != 0) {
        return false;
      }
    }
    termios raw = rawMode(state->keyboard);
    if (::tcsetattr(state->keyboardFd, TCSANOW, &raw) != 0) {
      return state->keyboardSaved;
    }
    state->keyboardSaved = true;
    return true;
  };
  terminal.restoreKeyboard = [state] {
    if (state->keyboardSaved) {
      // From the background too: with SIGTTOU blocked the terminal takes the mode instead of
      // stopping the program.
      sigset_t stopOnOutput;
      sigset_t before;
      sigemptyset(&stopOnOutput);
      sigaddset(&stopOnOutput, SIGTTOU);
      ::sigprocmask(SIG_BLOCK, &stopOnOutput, &before);
      ::tcsetattr(state->keyboardFd, TCSANOW, &state->keyboard);
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      state->keyboardSaved = false;
    }
  };
  terminal.keysFromControllingTerminal = [state] {
    text::FileDescriptor tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty.isOpen() || !foregroundOn(tty.get())) {
      return false;
    }
    state->keyboardFd = tty.get();
    state->controllingTerminal = std::move(tty);
    return true;
  };
  terminal.askTerminal = askRealTerminal;
  terminal.catchSignals = [state] {
    firstSignal.store(0);
    for (int number : kEndingSignals) {
      if (!ignoredAtStart(number)) {
        // No restart: a read or an open that waits (a log on a pipe) returns, so that the run
        // ends at once instead of at its next line. The handler stays for a second signal.
        setAction(*state, number, noteSignal, 0);
      }
    }
    for (int number : kIgnoredSignals) {
      setAction(*state, number, SIG_IGN, 0);
    }
  };
  terminal.catchTerminalSignals = [state] {
    terminalEvents = 0;
    for (int number : kTerminalSignals) {
      if (number != SIGTSTP || !ignoredAtStart(number)) {
        setAction(*state, number, noteTerminalSignal, SA_RESTART);
      }
    }
  };
  terminal.releaseSignals = [state] {
    // The latest change first, so that a signal changed twice gets its first handling back.
    for (auto saved = state->signalActions.rbegin(); saved != state->signalActions.rend();
         ++saved) {
      ::sigaction(saved->number, &saved->action, nullptr);
    }
    state->signalActions.clear();
    firstSignal.store(0);
    terminalEvents = 0;
  };
  terminal.takeTerminalEvents = [] { return terminalEvents.exchange(0); };
  terminal.stopProcess = [] {
    // SIGTSTP with its default handling stops the program at once; the handler comes back
    // once it runs again.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stop, &ours);
    ::raise(SIGTSTP);
    ::sigaction(SIGTSTP, &ours, nullptr);
  };
  terminal.terminalSize = [] {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
      return TerminalSize{};
    }
    return TerminalSize{size.ws_col, size.ws_row};
  };
  terminal.inForeground = [state] {
    return foregroundOn(::isatty(STDOUT_FILENO) != 0 ? STDOUT_FILENO : state->keyboardFd);
  };
  return terminal;
}

}  // namespace vortelin::run
