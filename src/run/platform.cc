#include "run/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

#include "screen/render.h"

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

// Writes every byte to a file descriptor, waiting while it is full; errors end the write.
void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd wait{fd, POLLOUT, 0};
      if (::poll(&wait, 1, 1000) <= 0) {
        return;
      }
    } else {
      return;
    }
  }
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
  writeAll(STDOUT_FILENO, request);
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
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return {};
  }
  std::string reply;
  termios saved{};
  if (::tcgetattr(fd, &saved) == 0) {
    termios raw = rawMode(saved);
    if (::tcsetattr(fd, TCSANOW, &raw) == 0) {
      reply = readReply(fd, request, timeoutMillis);
      ::tcsetattr(fd, TCSANOW, &saved);
    }
  }
  ::close(fd);
  return reply;
}

// The cursor position in the last cursor position report (27 '[' row ';' column 'R') of a reply.
std::optional<std::pair<int, int>> cursorReport(std::string_view reply) {
  std::optional<std::pair<int, int>> found;
  for (std::size_t at = reply.find("\x1b["); at != std::string_view::npos;
       at = reply.find("\x1b[", at + 1)) {
    std::size_t next = at + 2;
    std::array<int, 2> numbers{};
    bool complete = false;
    for (int& number : numbers) {
      std::size_t digits = 0;
      while (next < reply.size() && reply[next] >= '0' && reply[next] <= '9' && digits < 5) {
        number = number * 10 + (reply[next] - '0');
        ++next;
        ++digits;
      }
      char wanted = &number == &numbers[0] ? ';' : 'R';
      if (digits == 0 || next >= reply.size() || reply[next] != wanted) {
        break;
      }
      ++next;
      complete = &number == &numbers[1];
    }
    if (complete && numbers[0] >= 1 && numbers[1] >= 1) {
      found = std::pair{numbers[0], numbers[1]};
    }
  }
  return found;
}

// Takes the next key for Console::pollKey.
std::string pollKeyboard(TerminalSession& session) {
  Platform& platform = session.platform;
  bool readNow = false;
  if (--session.pollsUntilRead == 0) {
    session.pollsUntilRead = kPollsPerRead;
    readNow = !session.inputEnded && static_cast<bool>(platform.readInput);
  }
  if (!platform.inputIsTerminal) {
    // Not a keyboard: each read takes one byte; its end, or a 0 byte, ends the keys for good.
    if (!readNow) {
      return {};
    }
    char byte = 0;
    long got = platform.readInput(&byte, 1);
    if (got == 0) {
      return {};
    }
    if (got < 0 || byte == 0) {
      session.inputEnded = true;
      return {};
    }
    return std::string(1, byte);
  }
  if (readNow) {
    std::array<char, 64> buffer{};
    long got = platform.readInput(buffer.data(), buffer.size());
    if (got < 0) {
      session.inputEnded = true;
    } else if (got > 0) {
      screen::feedKeyBytes(session.keys,
                           std::string_view(buffer.data(), static_cast<std::size_t>(got)),
                           platform.monotonicNanos());
    }
  }
  if (session.keys.pending.empty()) {
    return {};
  }
  return screen::nextKey(session.keys, platform.monotonicNanos());
}

// Sets the console's start state in terminal mode: the cursor where the shell left it.
void placeAtShellCursor(TerminalSession& session, screen::Console& console) {
  int row = screen::kRows;  // without an answer: the bottom row, as after a command
  int column = 1;
  if (session.platform.askTerminal && (!session.platform.inputIsTerminal || session.rawMode)) {
    if (auto report = cursorReport(session.platform.askTerminal("\x1b[6n", kCursorReportMillis))) {
      row = report->first;
      column = report->second;
    }
  }
  session.rowOffset = std::max(0, row - screen::kRows);
  row -= session.rowOffset;
  console.cursorRow = row;
  console.cursorColumn = std::clamp(column, 1, screen::kColumns);
  if (row == screen::kRows) {
    console.cursorRow = screen::kRows - 1;
    console.scrollBeforeFirstOutput = true;
  }
}

}  // namespace

Platform realPlatform() {
  auto state = std::make_shared<RealState>();
  Platform platform;
  platform.inputIsTerminal = ::isatty(STDIN_FILENO) != 0;
  platform.outputIsTerminal = ::isatty(STDOUT_FILENO) != 0;
  if (const char* type = std::getenv("TERM")) {
    platform.terminalType = type;
  }
  platform.monotonicNanos = steadyNanos;
  platform.readInput = [](char* buffer, std::size_t size) {
    return readWaiting(STDIN_FILENO, buffer, size);
  };
  platform.writeOutput = [](std::string_view bytes) { writeAll(STDOUT_FILENO, bytes); };
  platform.writeError = [](std::string_view bytes) { writeAll(STDERR_FILENO, bytes); };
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
  };
  return platform;
}

TerminalSession::TerminalSession(screen::Console& target, Platform given)
    : platform(std::move(given)), console(&target) {
  terminalMode = platform.outputIsTerminal && platform.terminalType != "dumb";
  if (platform.inputIsTerminal && platform.enterRawMode) {
    rawMode = platform.enterRawMode();
  }
  if (platform.catchSignals) {
    platform.catchSignals();
  }
  target.keySource = [this] { return pollKeyboard(*this); };
  if (terminalMode) {
    target.bellSink = [this] { platform.writeOutput("\a"); };
    placeAtShellCursor(*this, target);
  } else {
    target.bellSink = nullptr;
    target.cursorRow = 1;
    target.cursorColumn = 1;
  }
}

TerminalSession::~TerminalSession() { restoreTerminal(*this); }

bool frameDue(TerminalSession& session) {
  if (!session.terminalMode || session.restored) {
    return false;
  }
  if (--session.callsUntilClockLook != 0) {
    return false;
  }
  session.callsUntilClockLook = kCallsPerClockLook;
  return !session.painted ||
         screen::repaintDue(session.lastPaintNanos, session.platform.monotonicNanos());
}

void paintFrame(TerminalSession& session, const screen::Console& console) {
  if (!session.terminalMode || session.restored) {
    return;
  }
  std::string frame =
      screen::renderFrame(console, session.painted ? &session.shown : nullptr, session.rowOffset);
  if (!frame.empty()) {
    session.platform.writeOutput(frame);
  }
  screen::rememberFrame(console, session.shown);
  session.painted = true;
  session.lastPaintNanos = session.platform.monotonicNanos();
}

int pendingSignal() { return caughtSignal; }

void finishTerminal(TerminalSession& session, const screen::Console& console, int exitStatus) {
  if (session.restored) {
    return;
  }
  if (session.terminalMode) {
    paintFrame(session, console);
    restoreTerminal(session);
    return;
  }
  restoreTerminal(session);
  std::string text = screen::plainText(console);
  if (text.empty()) {
    return;
  }
  auto& write = exitStatus == 0 ? session.platform.writeOutput : session.platform.writeError;
  if (write) {
    write(text);
  }
}

void restoreTerminal(TerminalSession& session) {
  if (session.restored) {
    return;
  }
  session.restored = true;
  Platform& platform = session.platform;
  if (session.terminalMode && platform.writeOutput) {
    platform.writeOutput("\x1b[0m\x1b[?25h");
  }
  if (session.rawMode && platform.restoreKeyboard) {
    platform.restoreKeyboard();
  }
  if (platform.releaseSignals) {
    platform.releaseSignals();
  }
  session.console->keySource = nullptr;
  session.console->bellSink = nullptr;
}

}  // namespace vortelin::run
