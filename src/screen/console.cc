#include "screen/console.h"

#include <cstring>
#include <string>

#include "text/failure.h"
#include "text/scan_kernels.h"

namespace vortelin::screen {
namespace {

using text::kControlBytes;

// A blank in the current colours.
Cell blankCell(const Console& console) {
  return Cell{' ', static_cast<std::uint8_t>(console.foreground),
              static_cast<std::uint8_t>(console.background), true};
}

// Blanks one row (from 1) in the current colours.
void blankRow(Console& console, int row) { console.cells[row - 1].fill(blankCell(console)); }

// Notes count scrolls of rows top to bottom for the terminal layer.
void recordScroll(Console& console, int top, int bottom, std::uint64_t count = 1) {
  if (console.scrollRunCount > 0) {
    ScrollRun& last = console.scrollRuns[(console.scrollRunCount - 1) % kScrollRunsKept];
    if (last.top == top && last.bottom == bottom) {
      last.count += count;
      console.scrolledLines += count;
      return;
    }
  }
  console.scrollRuns[console.scrollRunCount % kScrollRunsKept] =
      ScrollRun{top, bottom, console.scrolledLines, count};
  ++console.scrollRunCount;
  console.scrolledLines += count;
}

// Scrolls rows top to bottom up by one; the bottom row becomes blank in the current colours.
void scrollRows(Console& console, int top, int bottom) {
  if (bottom > top) {
    std::memmove(&console.cells[top - 1], &console.cells[top],
                 sizeof(console.cells[0]) * static_cast<std::size_t>(bottom - top));
  }
  blankRow(console, bottom);
  recordScroll(console, top, bottom);
}

// Performs the scroll owed from a start on row 25, once, before the first output.
void settle(Console& console) {
  if (console.scrollBeforeFirstOutput) {
    console.scrollBeforeFirstOutput = false;
    scrollRows(console, 1, 24);
  }
}

// Cursor to column 1 of the next row of the print window, scrolling the window at its bottom.
void lineEnd(Console& console) {
  console.cursorColumn = 1;
  // Row 25 (or any row below the window) first joins the window at its bottom row.
  if (console.cursorRow > console.windowBottom) {
    console.cursorRow = console.windowBottom;
  }
  if (console.cursorRow == console.windowBottom) {
    scrollRows(console, console.windowTop, console.windowBottom);
  } else {
    ++console.cursorRow;
  }
}

// Writes one glyph at the cursor, moving on to the next row first in the pending-wrap state.
void putGlyph(Console& console, unsigned char byte) {
  if (console.cursorColumn > kColumns) {
    lineEnd(console);
  }
  Cell& target = console.cells[console.cursorRow - 1][console.cursorColumn - 1];
  target = blankCell(console);
  target.ch = byte;
  ++console.cursorColumn;
}

// Whether the cursor's row lies inside the print window.
bool cursorInWindow(const Console& console) {
  return console.cursorRow >= console.windowTop && console.cursorRow <= console.windowBottom;
}

// The effect of one control byte.
void control(Console& console, unsigned char byte) {
  int shownColumn = console.cursorColumn > kColumns ? kColumns : console.cursorColumn;
  switch (byte) {
    case 7:
      console.beep();
      break;
    case 9:
      do {
        putGlyph(console, ' ');
      } while ((console.cursorColumn - 1) % 8 != 0);
      break;
    case 10:
    case 13:
      lineEnd(console);
      break;
    case 12:
      for (int row = console.windowTop; row <= console.windowBottom; ++row) {
        blankRow(console, row);
      }
      [[fallthrough]];
    case 11:
      console.cursorRow = console.windowTop;
      console.cursorColumn = 1;
      break;
    case 28:  // right
      if (shownColumn < kColumns) {
        console.cursorColumn = shownColumn + 1;
      } else if (cursorInWindow(console) && console.cursorRow < console.windowBottom) {
        ++console.cursorRow;
        console.cursorColumn = 1;
      }
      break;
    case 29:  // left
      if (shownColumn > 1) {
        console.cursorColumn = shownColumn - 1;
      } else if (cursorInWindow(console) && console.cursorRow > console.windowTop) {
        --console.cursorRow;
        console.cursorColumn = kColumns;
      }
      break;
    case 30:  // up
      if (cursorInWindow(console) && console.cursorRow > console.windowTop) {
        --console.cursorRow;
      }
      break;
    case 31:  // down
      if (cursorInWindow(console) && console.cursorRow < console.windowBottom) {
        ++console.cursorRow;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void Console::scrollWindow(std::uint64_t count) {
  settle(*this);
  if (count == 0) {
    return;
  }
  const auto height = static_cast<std::uint64_t>(windowBottom - windowTop + 1);
  const int moved = count < height ? static_cast<int>(height - count) : 0;
  for (int row = windowTop; row < windowTop + moved; ++row) {
    cells[row - 1] = cells[row - 1 + static_cast<int>(count)];
  }
  for (int row = windowTop + moved; row <= windowBottom; ++row) {
    blankRow(*this, row);
  }
  recordScroll(*this, windowTop, windowBottom, count);
}

void Console::clear() {
  settle(*this);
  for (int row = windowTop; row <= windowBottom; ++row) {
    blankRow(*this, row);
  }
  if (windowBottom < kRows) {
    blankRow(*this, kRows);
  }
  cursorRow = windowTop;
  cursorColumn = 1;
}

void Console::moveTo(int row, int column) {
  bool rowAllowed = (row >= windowTop && row <= windowBottom) || row == kRows;
  if (!rowAllowed || column < 1 || column > kColumns) {
    throw text::Failure{text::kIllegalFunctionCall};
  }
  settle(*this);
  cursorRow = row;
  cursorColumn = column;
}

void Console::setColour(int newForeground, int newBackground) {
  if (newForeground < 0 || newForeground > 31 || newBackground < 0 || newBackground > 15) {
    throw text::Failure{text::kIllegalFunctionCall};
  }
  settle(*this);
  foreground = newForeground;
  background = newBackground;
}

void Console::print(std::string_view text) {
  if (text.empty()) {
    return;
  }
  settle(*this);
  int room = kColumns + 1 - cursorColumn;
  if (text.size() > static_cast<std::size_t>(room) && cursorColumn != 1) {
    lineEnd(*this);
  }
  const Cell pen = blankCell(*this);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = 0;
  while (at < size) {
    if (kControlBytes[bytes[at]]) {
      control(*this, bytes[at]);
      ++at;
      continue;
    }
    if (cursorColumn > kColumns) {
      lineEnd(*this);
    }
    // Copy the glyphs up to the next control byte or the end of the row in one go.
    std::size_t limit = at + static_cast<std::size_t>(kColumns + 1 - cursorColumn);
    if (limit > size) {
      limit = size;
    }
    Cell* target = &cells[cursorRow - 1][cursorColumn - 1];
    std::size_t from = at;
    while (at < limit && !kControlBytes[bytes[at]]) {
      *target = pen;
      target->ch = bytes[at];
      ++target;
      ++at;
    }
    cursorColumn += static_cast<int>(at - from);
  }
}

void Console::printLine(std::string_view text) {
  print(text);
  settle(*this);
  lineEnd(*this);
}

void Console::tabTo(int column) {
  settle(*this);
  int target = column < 1 ? 1 : (column - 1) % kColumns + 1;
  if (cursorColumn > target) {
    lineEnd(*this);
  }
  const Cell blank = blankCell(*this);
  for (; cursorColumn < target; ++cursorColumn) {
    cells[cursorRow - 1][cursorColumn - 1] = blank;
  }
}

void Console::setWindow(int top, int bottom) {
  if (top < 1 || top > bottom || bottom > kRows) {
    throw text::Failure{text::kIllegalFunctionCall};
  }
  settle(*this);
  windowTop = top;
  windowBottom = bottom;
  cursorRow = top;
  cursorColumn = 1;
}

void Console::beep() { ++bells; }

const Cell& Console::cell(int row, int column) const { return cells.at(row - 1).at(column - 1); }

}  // namespace vortelin::screen
