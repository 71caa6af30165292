// The message screens that end a run early: the usage (help) screen, the missing-markers screen,
// the bad-node screen and the joke screen, which start from a cleared screen, and the two failure
// screens, which print where the cursor stands.
//
// The screens draw on a Console only. The ones that end the run throw RunEnded after drawing;
// the run driver catches it, closes what is open and returns its exit status from main. Nothing
// here exits the process.
#pragma once

#include <string_view>

#include "run/settings.h"
#include "screen/console.h"

namespace vortelin::run {

// Exit statuses of the program.
inline constexpr int kExitCompleted = 0;  // a completed run, or the help that was asked for
inline constexpr int kExitFailed = 1;     // missing markers, a file not opened, a run failure
inline constexpr int kExitRefused = 2;    // the command line was refused

// Thrown by a screen that ends the run, once it is drawn; carries the exit status.
struct RunEnded {
  int exitStatus;
};

// Clears the screen in the colours in force and writes the title block on rows 3 and 4; the
// cursor is left at row 6, column 1.
void showBanner(screen::Console& console);

// The help screen; ends the run with the exit status given (help asked for, or a refusal).
[[noreturn]] void showUsage(screen::Console& console, int exitStatus);

// The screen for a configuration that lacks a marker: all four markers as they stand. Ends the
// run with kExitFailed.
[[noreturn]] void showMissingMarkers(screen::Console& console, const SessionMarkers& markers);

// The screen for a node address that was refused or never given, showing nodeText. Ends the run
// with kExitRefused.
[[noreturn]] void showBadNode(screen::Console& console, std::string_view nodeText);

// The answer to the log path HIT: three beeps and one line. It returns; the caller ends the run.
void showJokeScreen(screen::Console& console);

// The open-failure message at the cursor, naming the file that could not be opened. Only draws.
void showOpenFailure(screen::Console& console, std::string_view path);

// The general failure message at the cursor, with the failure number. Only draws.
void showRunFailure(screen::Console& console, int failureNumber);

}  // namespace vortelin::run
