// The status display: the status screen drawn before the scan, the progress panel and the view
// window that change during it, and the closing lines after it.
#pragma once

#include <string_view>

#include "run/run_state.h"

namespace vortelin::screen {

// Clears the screen and draws the labels, the settings and, in view mode, the window frame.
void drawStatusScreen(run::RunState& run);

// The closing lines: how many extracts were written and how long the processing took.
void showClosingScreen(run::RunState& run);

// The column at which a text starts when centred on the 80 columns.
int centredColumn(std::string_view text);

// Redraws the values of the progress panel.
void updateProgress(run::RunState& run);

// Adds one line at the bottom of the view window in the given colour (view mode only).
void showViewLine(run::RunState& run, std::string_view line, int colour);

}  // namespace vortelin::screen
