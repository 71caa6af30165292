// The text console: a model of an 80x25 screen of character cells.
//
// Rows and columns count from 1; row 1 is the top row, column 1 the leftmost. The cursor column
// runs from 1 to 81: 81 is the pending-wrap state after a character was written into column 80,
// in which the cursor stays on its row until the next byte or line end moves output on. Line
// ends and wraps move the cursor and scroll only inside the print window; row 25 lies outside
// the start-up window of rows 1 to 24.
//
// Each cell holds a code page 437 byte and the colour pair it was written in. The model knows
// nothing of terminals or keyboards: it is a plain value, which the terminal layer draws and
// tests read and copy. What a terminal must repeat of its history, the scrolls and the bells,
// it keeps as counts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vortelin::screen {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;

// One character cell. A cell the program never wrote or blanked keeps the terminal's own look.
struct Cell {
  unsigned char ch = ' ';
  std::uint8_t foreground = 7;  // 0 to 31 as set; 16 to 31 blink
  std::uint8_t background = 0;  // 0 to 15 as set; shown by its low three bits
  bool written = false;

  bool operator==(const Cell&) const = default;
};

// A run of scrolls of one band of rows, kept so that the terminal layer can repeat on the terminal
// what happened to rows the program never wrote.
struct ScrollRun {
  int top = 0;
  int bottom = 0;
  std::uint64_t firstLine = 0;  // Console::scrolledLines when the run began
  std::uint64_t count = 0;
};

// How many of the latest scroll runs a console remembers.
inline constexpr int kScrollRunsKept = 16;

struct Console {
  // Blanks the print window's rows and row 25 in the current colours; cursor to the window's
  // top row, column 1.
  void clear();
  // Cursor to a cell; failure 5 when the row is neither in the print window nor row 25, or
  // the column is outside 1 to 80.
  void moveTo(int row, int column);
  // The colour pair of later writing; failure 5 outside foreground 0-31, background 0-15.
  void setColour(int foreground, int background);
  // Writes a text at the cursor, without a line end.
  void print(std::string_view text);
  // Writes a text, then a line end.
  void printLine(std::string_view text);
  // Blanks up to column n of this row, or of the next row when the cursor is past it.
  void tabTo(int column);
  // The print window becomes rows top to bottom; cursor to row top, column 1. Failure 5 unless
  // 1 <= top <= bottom <= 25.
  void setWindow(int top, int bottom);
  // Scrolls the print window up by count rows, exactly as count line ends on its bottom row
  // would, moving each row once; the rows that come in are blank in the current colours. The
  // cursor stays where it is.
  void scrollWindow(std::uint64_t count);
  // Asks for the bell, as character 7 does: counted in bells for the terminal layer.
  void beep();

  // The cell at a row and column (both from 1).
  const Cell& cell(int row, int column) const;

  int cursorRow = 1;
  int cursorColumn = 1;  // 81: pending wrap
  int foreground = 7;
  int background = 0;
  int windowTop = 1;
  int windowBottom = 24;

  // How many times the bell was asked for so far.
  std::uint64_t bells = 0;

  // The cells, row by row; read them through cell().
  std::array<std::array<Cell, kColumns>, kRows> cells{};

  // Set when the program started with the shell's cursor on row 25 (the cursor then starts on
  // row 24): the first operation that writes, clears, places the cursor, sets the window or sets
  // the colours first scrolls rows 1 to 24 up by one row.
  bool scrollBeforeFirstOutput = false;

  // Every row scroll so far, as a count and as the latest runs of scrolls of one band (the
  // run with serial s sits at scrollRuns[s % kScrollRunsKept]; scrollRunCount runs were begun).
  std::uint64_t scrolledLines = 0;
  std::uint64_t scrollRunCount = 0;
  std::array<ScrollRun, kScrollRunsKept> scrollRuns{};
};

}  // namespace vortelin::screen
