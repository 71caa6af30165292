#include "run/terminal_session.h"

#include <algorithm>
#include <array>
#include <optional>

#include "screen/render.h"

namespace vortelin::run {
namespace {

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
