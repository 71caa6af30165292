#include "screen/render.h"

#include <algorithm>
#include <string>

#include "screen/status_screen.h"
#include "text/cp437.h"

namespace vortelin::screen {
namespace {

using Cells = std::array<std::array<Cell, kColumns>, kRows>;

// The terminal's colour index for each palette colour 0 to 7 (the palette has blue where the
// terminal has red).
constexpr std::array<int, 8> kTerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

// A cell no model cell equals: what a row scrolled in on the terminal holds until it is painted.
constexpr Cell kUnknownCell{0, 0xFF, 0xFF, false};

// Appends a number in decimal.
void appendNumber(std::string& out, int number) { out += std::to_string(number); }

// Appends the sequence that puts the cursor on a terminal row and column.
void appendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
}

// Appends the sequence that selects a palette colour pair: a fresh set of attributes, so that
// whatever the terminal had before does not mix in.
void appendColours(std::string& out, int foreground, int background) {
  int colour = foreground % 16;
  out += "\x1b[0;";
  appendNumber(out, colour < 8 ? 30 + kTerminalColour[colour] : 90 + kTerminalColour[colour - 8]);
  out += ';';
  appendNumber(out, 40 + kTerminalColour[background & 7]);
  if (foreground >= 16) {
    out += ";5";
  }
  out += 'm';
}

// How a cell looks without colour: bold for the highlight on the window's background, and
// blinking; as a number, so that cells that look alike compare equal.
int monochromeLook(const Cell& cell) {
  const bool bold =
      cell.foreground % 16 == kHighlightColour && cell.background == kWindowBackground;
  return (bold ? 1 : 0) | (cell.foreground >= 16 ? 2 : 0);
}

// Appends the sequence of a monochrome look: attributes reset, then bold and blink as asked.
void appendMonochrome(std::string& out, int look) {
  out += "\x1b[0";
  if ((look & 1) != 0) {
    out += ";1";
  }
  if ((look & 2) != 0) {
    out += ";5";
  }
  out += 'm';
}

// Repeats on the terminal count scrolls of the model rows top to bottom, and on cells, the copy
// of what the terminal shows.
void replayScroll(std::string& out, Cells& cells, int top, int bottom, std::uint64_t count,
                  int rowOffset) {
  int height = bottom - top + 1;
  int rows = static_cast<int>(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(height)));
  std::move(cells.begin() + top - 1 + rows, cells.begin() + bottom, cells.begin() + top - 1);
  for (int row = bottom - rows + 1; row <= bottom; ++row) {
    cells[row - 1].fill(kUnknownCell);
  }
  // A band of one row is simply painted anew; terminals ignore margins of a single row.
  if (height == 1) {
    return;
  }
  out += "\x1b[0m\x1b[";
  appendNumber(out, top + rowOffset);
  out += ';';
  appendNumber(out, bottom + rowOffset);
  out += 'r';
  appendCursorTo(out, bottom + rowOffset, 1);
  out.append(static_cast<std::size_t>(rows), '\n');
  out += "\x1b[r";
}

// Repeats the scrolls of now that came after fromLine; none when some of them are no longer
// recorded (then only written cells can be put right).
void replayScrolls(std::string& out, Cells& cells, const Console& now, std::uint64_t fromLine,
                   int rowOffset, int rows) {
  if (now.scrolledLines <= fromLine) {
    return;
  }
  std::uint64_t firstKept =
      now.scrollRunCount > kScrollRunsKept ? now.scrollRunCount - kScrollRunsKept : 0;
  if (now.scrollRuns[firstKept % kScrollRunsKept].firstLine > fromLine) {
    return;
  }
  for (std::uint64_t serial = firstKept; serial < now.scrollRunCount; ++serial) {
    const ScrollRun& run = now.scrollRuns[serial % kScrollRunsKept];
    std::uint64_t end = run.firstLine + run.count;
    if (end <= fromLine) {
      continue;
    }
    std::uint64_t count = end - std::max(run.firstLine, fromLine);
    if (run.top <= rows) {
      // Rows below the terminal's are never shown: the scroll keeps above them.
      replayScroll(out, cells, run.top, std::min(run.bottom, rows), count, rowOffset);
    }
  }
}

}  // namespace

bool repaintDue(std::int64_t lastNanos, std::int64_t nowNanos) {
  return nowNanos - lastNanos >= kFrameNanos;
}

std::string renderFrame(const Console& now, const Console* shown, int rowOffset, bool colour,
                        int rows) {
  static const Console kStart;
  const Console& before = shown != nullptr ? *shown : kStart;
  Cells cells = before.cells;
  std::string out;
  rows = std::clamp(rows, 1, kRows);
  replayScrolls(out, cells, now, before.scrolledLines, rowOffset, rows);

  int terminalRow = -1;  // where the terminal's cursor is after the last glyph; -1: not known
  int terminalColumn = -1;
  int pen = -1;  // the look the terminal writes in: colours or monochrome look; -1 not known
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const Cell& cell = now.cells[row][column];
      if (!cell.written || cell == cells[row][column]) {
        continue;
      }
      if (terminalRow != row || terminalColumn != column) {
        appendCursorTo(out, row + 1 + rowOffset, column + 1);
      }
      const int look = colour ? cell.foreground * 16 + cell.background : monochromeLook(cell);
      if (look != pen) {
        if (colour) {
          appendColours(out, cell.foreground, cell.background);
        } else {
          appendMonochrome(out, look);
        }
        pen = look;
      }
      out += text::cp437Glyph(cell.ch);
      terminalRow = row;
      terminalColumn = column + 1;
      // After the last column terminals differ in where the cursor is: place it anew.
      if (terminalColumn == kColumns) {
        terminalRow = -1;
      }
    }
  }

  int cursorColumn = std::min(now.cursorColumn, kColumns);
  const int cursorRow = std::min(now.cursorRow, rows);
  bool cursorMoved = shown == nullptr || std::min(shown->cursorRow, rows) != cursorRow ||
                     std::min(shown->cursorColumn, kColumns) != cursorColumn;
  if (out.empty() && !cursorMoved) {
    return out;
  }
  std::string frame = "\x1b[?25l";
  frame += out;
  if (pen >= 0) {
    frame += "\x1b[0m";
  }
  appendCursorTo(frame, cursorRow + rowOffset, cursorColumn);
  frame += "\x1b[?25h";
  return frame;
}

void rememberFrame(const Console& now, Console& shown) {
  shown.cells = now.cells;
  shown.cursorRow = now.cursorRow;
  shown.cursorColumn = now.cursorColumn;
  shown.foreground = now.foreground;
  shown.background = now.background;
  shown.windowTop = now.windowTop;
  shown.windowBottom = now.windowBottom;
  shown.scrollBeforeFirstOutput = now.scrollBeforeFirstOutput;
  shown.scrolledLines = now.scrolledLines;
  shown.scrollRunCount = now.scrollRunCount;
  shown.scrollRuns = now.scrollRuns;
}

std::string plainText(const Console& console) {
  std::string out;
  std::size_t keep = 0;  // the length of out up to the last row that is not empty
  for (const auto& row : console.cells) {
    std::string line;
    for (const Cell& cell : row) {
      line += text::cp437Glyph(cell.ch);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line;
    out += '\n';
    if (!line.empty()) {
      keep = out.size();
    }
  }
  out.resize(keep);
  return out;
}

}  // namespace vortelin::screen
