#include "run/terminal_session.h"

#include <algorithm>
#include <array>
#include <optional>

#include "run/message_screens.h"
#include "screen/render.h"
#include "text/letters.h"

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
      while (next < reply.size() && text::isDigit(reply[next]) && digits < 5) {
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

// The next key of the keyboard, for pollKey.
std::string pollKeyboard(TerminalSession& session) {
  Platform& platform = session.platform;
  if (session.background) {
    return {};
  }
  bool readNow = false;
  if (--session.pollsUntilRead == 0) {
    session.pollsUntilRead = kPollsPerRead;
    readNow = !session.inputEnded && static_cast<bool>(platform.readInput);
    if (readNow && platform.monotonicNanos) {
      session.lastKeyReadNanos = platform.monotonicNanos();
    }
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

// The model's rows the terminal has room for below the row offset: 24 on an 80x24 terminal.
int visibleRows(const TerminalSession& session) {
  if (session.size.rows <= 0) {
    return screen::kRows;
  }
  return std::clamp(session.size.rows - session.rowOffset, 1, screen::kRows);
}

// Measures the terminal: too small for frames, or (again) large enough, which repaints the whole
// screen, with the model's rows kept on the terminal.
void measureTerminal(TerminalSession& session) {
  if (!session.terminalMode || !session.platform.terminalSize) {
    return;
  }
  const TerminalSize size = session.platform.terminalSize();
  if (size.columns <= 0 || size.rows <= 0) {
    return;
  }
  session.size = size;
  session.tooSmall = size.columns < kLeastColumns || size.rows < kLeastRows;
  if (!session.tooSmall) {
    session.rowOffset = std::clamp(session.rowOffset, 0, std::max(0, size.rows - screen::kRows));
    session.repaintAll = true;
  }
}

// Gives the terminal back for a stop: colours reset, the cursor shown on the model's bottom row
// for the shell's lines, the keyboard in its own mode. Then stops.
void suspend(TerminalSession& session) {
  Platform& platform = session.platform;
  if (drawing(session) && session.painted) {
    platform.writeOutput("\x1b[0m\x1b[?25h\x1b[" +
                         std::to_string(session.rowOffset + screen::kRows) + ";1H");
  }
  if (session.rawMode && platform.restoreKeyboard) {
    platform.restoreKeyboard();
  }
  if (platform.stopProcess) {
    platform.stopProcess();
  }
}

// Takes the terminal up again after the program was continued: in the foreground the keyboard
// mode comes back and the whole screen is painted anew; in the background nothing is touched.
void resume(TerminalSession& session) {
  Platform& platform = session.platform;
  session.background = platform.inForeground && !platform.inForeground();
  if (session.background) {
    return;
  }
  if (session.rawMode && platform.enterRawMode) {
    platform.enterRawMode();
  }
  session.repaintAll = true;
  measureTerminal(session);
}

// Acts on the terminal's events since the last look.
void followTerminalEvents(TerminalSession& session) {
  if (!session.platform.takeTerminalEvents) {
    return;
  }
  const unsigned events = session.platform.takeTerminalEvents();
  if ((events & kTerminalStop) != 0) {
    suspend(session);
  }
  if ((events & (kTerminalStop | kTerminalContinued)) != 0) {
    resume(session);
  } else if ((events & kTerminalResized) != 0 && !session.background) {
    measureTerminal(session);
  }
}

}  // namespace

TerminalSession::TerminalSession(screen::Console& target, Platform given)
    : platform(std::move(given)), bellsSounded(target.bells) {
  terminalMode = platform.outputIsTerminal && platform.terminalType != "dumb";
  measureTerminal(*this);
  repaintAll = false;
  if (platform.inputIsTerminal) {
    // The keyboard is the program's only while the status display is drawn on the terminal:
    // else (-q, or the output redirected, a pager such as less reading the keys) its mode stays
    // as it is and no key is read from it.
    if (terminalMode && platform.enterRawMode) {
      rawMode = platform.enterRawMode();
    } else if (!terminalMode) {
      keysOff = true;
    }
  }
  if (platform.catchSignals) {
    platform.catchSignals();
  }
  if ((terminalMode || rawMode) && platform.catchTerminalSignals) {
    platform.catchTerminalSignals();
  }
  if (drawing(*this)) {
    placeAtShellCursor(*this, target);
  } else {
    target.cursorRow = 1;
    target.cursorColumn = 1;
  }
}

TerminalSession::~TerminalSession() {
  restoreTerminal(*this);
  if (platform.releaseSignals) {
    platform.releaseSignals();
  }
}

std::string pollKey(TerminalSession& session) {
  if (session.restored || session.keysOff) {
    return {};
  }
  return pollKeyboard(session);
}

bool drawing(const TerminalSession& session) {
  return session.terminalMode && !session.tooSmall && !session.background && !session.restored;
}

bool frameDue(TerminalSession& session) {
  if (session.restored) {
    return false;
  }
  if (--session.callsUntilClockLook != 0) {
    return false;
  }
  session.callsUntilClockLook = kCallsPerClockLook;
  followTerminalEvents(session);
  if (!drawing(session)) {
    return false;
  }
  if (session.repaintAll || !session.painted) {
    return true;
  }
  const std::int64_t now = session.platform.monotonicNanos();
  if (now - session.lastKeyReadNanos >= kKeyReadNanos) {
    session.pollsUntilRead = 1;
  }
  return screen::repaintDue(session.lastPaintNanos, now);
}

void waitingForInput(TerminalSession& session, bool idle) {
  if (session.restored) {
    return;
  }
  session.callsUntilClockLook = 1;
  if (idle || !session.platform.monotonicNanos ||
      session.platform.monotonicNanos() - session.lastKeyReadNanos >= kKeyReadNanos) {
    session.pollsUntilRead = 1;
  }
}

void keysFromControllingTerminal(TerminalSession& session) {
  Platform& platform = session.platform;
  if (platform.inputIsTerminal) {
    // The log is typed at the keyboard: it keeps its line editing, and no key is read.
    if (session.rawMode && platform.restoreKeyboard) {
      platform.restoreKeyboard();
    }
    session.rawMode = false;
  } else if (session.terminalMode && platform.keysFromControllingTerminal &&
             platform.keysFromControllingTerminal()) {
    // Only while the status display is drawn: else the controlling terminal is left alone.
    platform.inputIsTerminal = true;
    session.rawMode = platform.enterRawMode && platform.enterRawMode();
    session.inputEnded = false;
    session.pollsUntilRead = 1;
    if (!session.terminalMode && session.rawMode && platform.catchTerminalSignals) {
      platform.catchTerminalSignals();
    }
    return;
  }
  session.keysOff = true;
}

void paintFrame(TerminalSession& session, const screen::Console& console) {
  if (!drawing(session)) {
    return;
  }
  if (session.repaintAll && session.painted) {
    // Nothing on the terminal is known any more: every written cell is painted, and the scrolls
    // so far count as done.
    session.shown.cells = {};
    session.shown.cursorRow = 0;
    session.shown.scrolledLines = console.scrolledLines;
  }
  std::string frame =
      screen::renderFrame(console, session.painted ? &session.shown : nullptr, session.rowOffset,
                          session.platform.colour, visibleRows(session));
  if (console.bells != session.bellsSounded) {
    frame += '\a';
    session.bellsSounded = console.bells;
  }
  if (!frame.empty()) {
    session.platform.writeOutput(frame);
  }
  screen::rememberFrame(console, session.shown);
  session.painted = true;
  session.repaintAll = false;
  session.lastPaintNanos = session.platform.monotonicNanos();
}

void showProgress(TerminalSession& session, const screen::ProgressCounts& counts, bool force) {
  Platform& platform = session.platform;
  const bool onBottomRow = !session.progressToError && session.terminalMode && session.tooSmall &&
                           session.size.rows > 0 && session.size.columns > 1;
  if (session.restored || session.background || (!session.progressToError && !onBottomRow)) {
    return;
  }
  const std::int64_t now = platform.monotonicNanos ? platform.monotonicNanos() : 0;
  if (!force && session.progressShown && now - session.lastProgressNanos < kProgressNanos) {
    return;
  }
  session.lastProgressNanos = now;
  session.progressShown = true;
  std::string line = screen::progressLine(counts);
  if (session.progressToError) {
    // Blanks over what is left of a longer line before.
    const std::size_t width = line.size();
    line.resize(std::max(width, session.progressWidth), ' ');
    session.progressWidth = width;
    if (platform.writeError) {
      platform.writeError("\r" + line);
    }
    return;
  }
  line.resize(std::min(line.size(), static_cast<std::size_t>(session.size.columns - 1)));
  if (platform.writeOutput) {
    platform.writeOutput("\x1b[" + std::to_string(session.size.rows) + ";1H\x1b[0m" + line +
                         "\x1b[K");
  }
}

void finishTerminal(TerminalSession& session, const screen::Console& console, int exitStatus) {
  if (session.restored) {
    return;
  }
  if (drawing(session)) {
    paintFrame(session, console);
    if (console.cursorRow > visibleRows(session) && session.platform.writeOutput) {
      // The model's cursor is on a row the terminal has not got (row 25 of 24): the shell goes
      // on below the last row, which scrolls up.
      session.platform.writeOutput("\n");
    }
    restoreTerminal(session);
    return;
  }
  const bool small = session.terminalMode && session.tooSmall && !session.background;
  const bool paintedBefore = small && (session.painted || session.progressShown);
  restoreTerminal(session);
  std::string text = screen::plainText(console);
  if (text.empty()) {
    return;
  }
  Platform& platform = session.platform;
  if (paintedBefore) {
    // Below what the frames left, on the terminal's last row.
    platform.writeOutput("\x1b[" + std::to_string(session.size.rows) + ";1H\n");
  }
  if (small && platform.writeError) {
    platform.writeError(reasonLine({}, "terminal is " + std::to_string(session.size.columns) + "x" +
                                           std::to_string(session.size.rows) +
                                           ", needs 80x24: screen written as text") +
                        "\n");
  }
  auto& write = exitStatus == 0 ? platform.writeOutput : platform.writeError;
  if (write) {
    write(text);
  }
}

void restoreTerminal(TerminalSession& session) {
  if (session.restored) {
    return;
  }
  Platform& platform = session.platform;
  if (session.terminalMode && !session.background && platform.writeOutput) {
    platform.writeOutput("\x1b[0m\x1b[?25h");
  }
  if (session.progressToError && session.progressShown && platform.writeError) {
    // What follows the progress line starts on a line of its own.
    platform.writeError("\n");
  }
  session.restored = true;
  if (session.rawMode && platform.restoreKeyboard) {
    platform.restoreKeyboard();
  }
}

}  // namespace vortelin::run
