// Drawing the console model on a terminal, and as plain text.
//
// The terminal output is made of the cells' glyphs and a few ECMA-48 / VT100 sequences the
// renderer writes itself: cursor position (CSI row;col H), colours (CSI ... m), scrolling margins
// (CSI top;bottom r), cursor hide and show (CSI ?25 l/h). No byte of a cell ever goes out as it
// is: every cell is written as its code page 437 glyph in UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "screen/console.h"

namespace vortelin::screen {

// The shortest time between two repaints: about 30 a second.
inline constexpr std::int64_t kFrameNanos = 33'333'333;

// Whether a repaint is due at monotonic time now when the last one was at last (nanoseconds).
bool repaintDue(std::int64_t lastNanos, std::int64_t nowNanos);

// The bytes that bring a terminal showing shown (nullptr: nothing painted yet, the terminal as
// it was at start) to show now: the scrolls since then are repeated on the terminal, then every
// written cell that differs is painted in its palette colours, and the cursor is put where the
// model's cursor is. Cells the program never wrote are left to the terminal. Model row 1 is
// terminal row rowOffset + 1. Empty when nothing changed.
//
// Without colour (NO_COLOR) no colour sequence is written: every cell is in the terminal's own
// colours, and only the lines of extracted sessions in the view window (the highlight colour on
// the window's background) stand out, in bold; blinking stays.
//
// Only the model's rows 1 to rows reach the terminal (an 80x24 terminal has no room for row 25):
// the rows below are never painted, a scroll keeps above them, and a cursor below them is put on
// the last row shown.
std::string renderFrame(const Console& now, const Console* shown, int rowOffset = 0,
                        bool colour = true, int rows = kRows);

// Makes shown what the terminal shows after the frame renderFrame(now, &shown) was written:
// the cells, the cursor and the scroll record of now, without its key source and bell.
void rememberFrame(const Console& now, Console& shown);

// The screen as plain UTF-8 text: each row as its glyphs without trailing blanks, followed by
// a line feed; trailing empty rows are left out.
std::string plainText(const Console& console);

}  // namespace vortelin::screen
