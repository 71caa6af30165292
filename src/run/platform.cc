#include "run/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace vortelin::run {
namespace {

// The first of the caught signals, for pendingSignal; written only by the handler.
volatile std::sig_atomic_t caughtSignal = 0;

// The signals that end a run.
constexpr std::array<int, 3> kEndingSignals = {SIGINT, SIGTERM, SIGHUP};

// Notes a signal; everything else happens in the run driver, which asks pendingSignal.
void noteSignal(int number) {
  if (caughtSignal == 0) {
    caughtSignal = number;
  }
}

// What the real platform changes and must give back.
struct RealState {
  bool keyboardSaved = false;
  termios keyboard{};
  bool signalsSaved = false;
  std::array<struct sigaction, kEndingSignals.size()> signalActions{};
};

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

void throwIfInterrupted(const Platform& platform, int error) {
  if ((error == EINTR || error == -EINTR) && platform.pendingSignal) {
    if (const int signalNumber = platform.pendingSignal(); signalNumber != 0) {
      throw Interrupted{signalNumber};
    }
  }
}

Platform realPlatform() {
  auto state = std::make_shared<RealState>();
  Platform platform;
  platform.clock = text::systemClock();
  platform.pendingSignal = [] { return static_cast<int>(caughtSignal); };
  platform.inputIsTerminal = ::isatty(STDIN_FILENO) != 0;
  platform.outputIsTerminal = ::isatty(STDOUT_FILENO) != 0;
  if (const char* type = std::getenv("TERM")) {
    platform.terminalType = type;
  }
  platform.monotonicNanos = steadyNanos;
  platform.readInput = [](char* buffer, std::size_t size) {
    return readWaiting(STDIN_FILENO, buffer, size);
  };
  platform.writeOutput = [](std::string_view bytes) { text::writeAll(STDOUT_FILENO, bytes); };
  platform.writeError = [](std::string_view bytes) { text::writeAll(STDERR_FILENO, bytes); };
  platform.enterRawMode = [state] {
    if (::tcgetattr(STDIN_FILENO, &state->keyboard) != 0) {
      return false;
    }
    termios raw = rawMode(state->keyboard);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      return false;
    }
    state->keyboardSaved = true;
    return true;
  };
  platform.restoreKeyboard = [state] {
    if (state->keyboardSaved) {
      ::tcsetattr(STDIN_FILENO, TCSANOW, &state->keyboard);
      state->keyboardSaved = false;
    }
  };
  platform.askTerminal = askRealTerminal;
  platform.catchSignals = [state] {
    caughtSignal = 0;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // No restart: a read or an open that waits (a log on a pipe) returns, so that the run ends
    // at once instead of at its next line.
    action.sa_flags = 0;
    for (std::size_t index = 0; index < kEndingSignals.size(); ++index) {
      ::sigaction(kEndingSignals[index], &action, &state->signalActions[index]);
    }
    state->signalsSaved = true;
  };
  platform.releaseSignals = [state] {
    if (state->signalsSaved) {
      for (std::size_t index = 0; index < kEndingSignals.size(); ++index) {
        ::sigaction(kEndingSignals[index], &state->signalActions[index], nullptr);
      }
      state->signalsSaved = false;
    }
    caughtSignal = 0;
  };
  platform.openFile = [](const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    return fd >= 0 ? fd : -errno;
  };
  platform.statFile = [](int fd, struct stat& info) {
    return ::fstat(fd, &info) == 0 ? 0 : -errno;
  };
  platform.writeFile = text::writeAll;
  platform.truncateFile = [](int fd, std::int64_t size) {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : -errno;
  };
  return platform;
}

}  // namespace vortelin::run
