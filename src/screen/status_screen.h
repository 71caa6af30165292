// The status display: the status screen drawn before the scan, the progress panel and the view
// window that change during it, and the closing lines after it.
#pragma once

#include <string_view>

#include "run/run_state.h"

namespace vortelin::screen {

// The second line of the status screen.
inline constexpr const char* kCreditLine = "Session extractor and toll calculator for mailer logs";

// Clears the screen and draws the labels, the settings and, in view mode, the window frame.
void drawStatusScreen(run::RunState& run);

// The closing lines: how many extracts were written and how long the processing took.
void showClosingScreen(run::RunState& run);

// The column at which a text starts when centred on the 80 columns.
int centredColumn(std::string_view text);

// Redraws the values of the progress panel. The values themselves reach the screen's cells at
// the next drawPendingProgress; the print window, the colours and the cursor are left at once as
// if they had been written.
void updateProgress(run::RunState& run);

// Writes the view lines that showViewLine held back and the panel values that updateProgress
// took and did not yet write, leaving the cursor, colours and print window as they are. Call it
// before the screen is shown or read and before anything else writes on it.
void drawPendingProgress(run::RunState& run);

// Adds one line at the bottom of the view window in the given colour (view mode only). A plain
// line of at most 80 characters reaches the cells at the next drawPendingProgress; the print
// window, the colours and the cursor are left at once as if it had been written.
void showViewLine(run::RunState& run, std::string_view line, int colour);

}  // namespace vortelin::screen
