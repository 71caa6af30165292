// The message screens that end a run early: the usage (help) screen, the missing-markers screen,
// the bad-node screen and the joke screen, which start from a cleared screen, and the two failure
// screens, which print where the cursor stands.
//
// The screens draw on a Console only. The ones that end the run throw RunEnded after drawing;
// the run driver catches it, closes what is open and returns its exit status from main. Nothing
// here exits the process.
//
// Every run that fails or is refused also ends with one reason line on standard error, after
// the screen: "vortelin: SUBJECT: REASON", the subject being the file or the argument concerned,
// or "vortelin: REASON" when there is none. RunEnded carries it; main writes it.
#pragma once

#include <string>
#include <string_view>

#include "run/settings.h"
#include "screen/console.h"
#include "text/failure.h"

namespace vortelin::run {

// Exit statuses of the program.
inline constexpr int kExitCompleted = 0;  // a completed run, or the help that was asked for
inline constexpr int kExitFailed = 1;     // missing markers, a file not opened, a run failure
inline constexpr int kExitRefused = 2;    // the command line was refused

// Thrown by a screen that ends the run, once it is drawn; carries the exit status and the
// reason line (empty for help asked for).
struct RunEnded {
  int exitStatus;
  std::string reasonLine;
};

// The reason line without its line end: "vortelin: " and the subject and ": " when there is
// one, then the reason.
std::string reasonLine(std::string_view subject, std::string_view reason);

// The reason lines of the failures: the file and the system's text for its error where they
// are known, else the failure's name and number.
std::string failureLine(const text::Failure& failure);
std::string failureLine(const text::OpenFailure& failure);

// The one line --version prints, without its line end: "vortelin 1.30".
std::string versionLine();

// Clears the screen in the colours in force and writes the title block on rows 3 and 4; the
// cursor is left at row 6, column 1.
void showBanner(screen::Console& console);

// The help screen; ends the run with the exit status given (help asked for, or a refusal) and
// the reason line of a refusal.
[[noreturn]] void showUsage(screen::Console& console, int exitStatus, std::string line = {});

// The screen for a configuration that lacks a marker, naming the file as written and all four
// markers as they stand. Ends the run with kExitFailed; the reason line names the empty ones.
[[noreturn]] void showMissingMarkers(screen::Console& console, const SessionMarkers& markers,
                                     std::string_view configPath);

// The screen for a node address that was refused or never given, showing nodeText. Ends the run
// with kExitRefused and the reason line given.
[[noreturn]] void showBadNode(screen::Console& console, std::string_view nodeText,
                              std::string line = {});

// The answer to the log path HIT: three beeps and one line. It returns; the caller ends the run.
void showJokeScreen(screen::Console& console);

// The open-failure message at the cursor, naming the file that could not be opened. Only draws.
void showOpenFailure(screen::Console& console, std::string_view path);

// The general failure message at the cursor, with the failure number. Only draws.
void showRunFailure(screen::Console& console, int failureNumber);

}  // namespace vortelin::run
