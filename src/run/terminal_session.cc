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
  Terminal& terminal = session.terminal;
  if (session.background) {
    return {};
  }
  bool readNow = false;
  if (--session.pollsUntilRead == 0) {
    session.pollsUntilRead = kPollsPerRead;
    readNow = !session.inputEnded && static_cast<bool>(terminal.readInput);
    if (readNow && terminal.monotonicNanos) {
      session.lastKeyReadNanos = terminal.monotonicNanos();
    }
  }
  if (!terminal.inputIsTerminal) {
    // Not a keyboard: each read takes one byte; its end, or a 0 byte, ends the keys for good.
    if (!readNow) {
      return {};
    }
    char byte = 0;
    long got = terminal.readInput(&byte, 1);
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
    long got = terminal.readInput(buffer.data(), buffer.size());
    if (got < 0) {
      session.inputEnded = true;
    } else if (got > 0) {
      screen::feedKeyBytes(session.keys,
                           std::string_view(buffer.data(), static_cast<std::size_t>(got)),
                           terminal.monotonicNanos());
    }
  }
  if (session.keys.pending.empty()) {
    return {};
  }
  return screen::nextKey(session.keys, terminal.monotonicNanos());
}

// Sets the console's start state in terminal mode: the cursor where the shell left it.
void placeAtShellCursor(TerminalSession& session, screen::Console& console) {
  int row = screen::kRows;  // without an answer: the bottom row, as after a command
  int column = 1;
  if (session.terminal.askTerminal && (!session.terminal.inputIsTerminal || session.rawMode)) {
    if (auto report = cursorReport(session.terminal.askTerminal("\x1b[6n", kCursorReportMillis))) {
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
  if (!session.terminalMode || !session.terminal.terminalSize) {
    return;
  }
  const TerminalSize size = session.terminal.terminalSize();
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
  Terminal& terminal = session.terminal;
  if (drawing(session) && session.painted) {
    terminal.writeOutput("\x1b[0m\x1b[?25h\x1b[" +
                         std::to_string(session.rowOffset + screen::kRows) + ";1H");
  }
  if (session.rawMode && terminal.restoreKeyboard) {
    terminal.restoreKeyboard();
  }
  if (terminal.stopProcess) {
    terminal.stopProcess();
  }
}

// Takes the terminal up again after the program was continued: in the foreground the keyboard
// mode comes back and the whole screen is painted anew; in the background nothing is touched.
void resume(TerminalSession& session) {
  Terminal& terminal = session.terminal;
  session.background = terminal.inForeground && !terminal.inForeground();
  if (session.background) {
    return;
  }
  if (session.rawMode && terminal.enterRawMode) {
    terminal.enterRawMode();
  }
  session.repaintAll = true;
  measureTerminal(session);
}

// Acts on the terminal's events since the last look.
void followTerminalEvents(TerminalSession& session) {
  if (!session.terminal.takeTerminalEvents) {
    return;
  }
  const unsigned events = session.terminal.takeTerminalEvents();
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

TerminalSession::TerminalSession(screen::Console& target, Terminal given)
    : terminal(std::move(given)), bellsSounded(target.bells) {
  terminalMode = terminal.outputIsTerminal && terminal.terminalType != "dumb";
  measureTerminal(*this);
  repaintAll = false;
  if (terminal.inputIsTerminal) {
    // The keyboard is the program's only while the status display is drawn on the terminal:
    // else (-q, or the output redirected, a pager such as less reading the keys) its mode stays
    // as it is and no key is read from it.
    if (terminalMode && terminal.enterRawMode) {
      rawMode = terminal.enterRawMode();
    } else if (!terminalMode) {
      keysOff = true;
    }
  }
  if (terminal.catchSignals) {
    terminal.catchSignals();
  }
  if ((terminalMode || rawMode) && terminal.catchTerminalSignals) {
    terminal.catchTerminalSignals();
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
  if (terminal.releaseSignals) {
    terminal.releaseSignals();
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
  const std::int64_t now = session.terminal.monotonicNanos();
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
  if (idle || !session.terminal.monotonicNanos ||
      session.terminal.monotonicNanos() - session.lastKeyReadNanos >= kKeyReadNanos) {
    session.pollsUntilRead = 1;
  }
}

void keysFromControllingTerminal(TerminalSession& session) {
  Terminal& terminal = session.terminal;
  if (terminal.inputIsTerminal) {
    // The log is typed at the keyboard: it keeps its line editing, and no key is read.
    if (session.rawMode && terminal.restoreKeyboard) {
      terminal.restoreKeyboard();
    }
    session.rawMode = false;
  } else if (session.terminalMode && terminal.keysFromControllingTerminal &&
             terminal.keysFromControllingTerminal()) {
    // Only while the status display is drawn: else the controlling terminal is left alone.
    terminal.inputIsTerminal = true;
    session.rawMode = terminal.enterRawMode && terminal.enterRawMode();
    session.inputEnded = false;
    session.pollsUntilRead = 1;
    if (!session.terminalMode && session.rawMode && terminal.catchTerminalSignals) {
      terminal.catchTerminalSignals();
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
                          session.terminal.colour, visibleRows(session));
  if (console.bells != session.bellsSounded) {
    frame += '\a';
    session.bellsSounded = console.bells;
  }
  if (!frame.empty()) {
    session.terminal.writeOutput(frame);
  }
  screen::rememberFrame(console, session.shown);
  session.painted = true;
  session.repaintAll = false;
  session.lastPaintNanos = session.terminal.monotonicNanos();
}

void showProgress(TerminalSession& session, const screen::ProgressCounts& counts, bool force) {
  Terminal& terminal = session.terminal;
  const bool onBottomRow = !session.progressToError && session.terminalMode && session.tooSmall &&
                           session.size.rows > 0 && session.size.columns > 1;
  if (session.restored || session.background || (!session.progressToError && !onBottomRow)) {
    return;
  }
  const std::int64_t now = terminal.monotonicNanos ? terminal.monotonicNanos() : 0;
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
    if (terminal.writeError) {
      terminal.writeError("\r" + line);
    }
    return;
  }
  line.resize(std::min(line.size(), static_cast<std::size_t>(session.size.columns - 1)));
  if (terminal.writeOutput) {
    terminal.writeOutput("\x1b[" + std::to_string(session.size.rows) + ";1H\x1b[0m" + line +
                         "\x1b[K");
  }
}

void finishTerminal(TerminalSession& session, const screen::Console& console, int exitStatus) {
  if (session.restored) {
    return;
  }
  if (drawing(session)) {
    paintFrame(session, console);
    if (console.cursorRow > visibleRows(session) && session.terminal.writeOutput) {
      // The model's cursor is on a row the terminal has not got (row 25 of 24): the shell goes
      // on below the last row, which scrolls up.
      session.terminal.writeOutput("\n");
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
  Terminal& terminal = session.terminal;
  if (paintedBefore) {
    // Below what the frames left, on the terminal's last row.
    terminal.writeOutput("\x1b[" + std::to_string(session.size.rows) + ";1H\n");
  }
  if (small && terminal.writeError) {
    terminal.writeError(reasonLine({}, "terminal is " + std::to_string(session.size.columns) + "x" +
                                           std::to_string(session.size.rows) +
                                           ", needs 80x24: screen written as text") +
                        "\n");
  }
  auto& write = exitStatus == 0 ? terminal.writeOutput : terminal.writeError;
  if (write) {
    write(text);
  }
}

void restoreTerminal(TerminalSession& session) {
  if (session.restored) {
    return;
  }
  Terminal& terminal = session.terminal;
  if (session.terminalMode && !session.background && terminal.writeOutput) {
    terminal.writeOutput("\x1b[0m\x1b[?25h");
  }
  if (session.progressToError && session.progressShown && terminal.writeError) {
    // What follows the progress line starts on a line of its own.
    terminal.writeError("\n");
  }
  session.restored = true;
  if (session.rawMode && terminal.restoreKeyboard) {
    terminal.restoreKeyboard();
  }
}

}  // namespace vortelin::run
