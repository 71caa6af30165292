// The message screens that end a run early: the usage (help) screen, the missing-markers screen,
// the bad-node screen and the joke screen, which start from a cleared screen, and the two failure
// screens, which print where the cursor stands.
//
// The screens only draw, on a Console. A step that refuses the run returns a Refusal: which
// screen, the exit status, the reason line and what the screen shows. The run driver draws it
// with drawRefusal, closes what is open and returns its exit status from main. Nothing here
// throws or exits the process.
//
// Every run that fails or is refused also ends with one reason line on standard error, after
// the screen: "vortelin: SUBJECT: REASON", the subject being the file or the argument concerned,
// or "vortelin: REASON" when there is none. main writes it.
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

// The screen a refusal is shown on.
enum class RefusalScreen {
  kUsage,           // the help screen, asked for or after a refused argument
  kBadNode,         // the node address refused or never given
  kMissingMarkers,  // a marker missing from the configuration file
  kJoke,            // the log path HIT
  kRunFailure,      // the general failure message, with its number
  kVersionLine,     // no screen: --version, whose one line main writes instead
  kNone,            // no screen: the reason line tells all (a tariff file that is no tariff)
};

// A step's refusal to go on with the run, as a value: the driver draws it and ends the run.
struct Refusal {
  RefusalScreen screen = RefusalScreen::kUsage;
  int exitStatus = 0;
  std::string reasonLine;  // empty for help or the version asked for
  // What the screen shows of the run: the node text of the bad-node screen, the configuration
  // file of the missing-markers screen as written.
  std::string shownText;
  SessionMarkers markers;  // the missing-markers screen's four rows
  int failureNumber = 0;   // the general failure message's number
  // Plain text for standard output after the screen, once the terminal is restored: the long
  // options that --help adds to the usage screen.
  std::string followingText;
};

// The refusals the steps make: one on a screen that shows nothing of the run, and the others.
Refusal refusalOn(RefusalScreen screen, int exitStatus, std::string reasonLine = {});
Refusal badNodeRefusal(std::string_view nodeText, std::string reasonLine);
Refusal missingMarkersRefusal(const SessionMarkers& markers, std::string_view configPath);
Refusal runFailureRefusal(int failureNumber, std::string reasonLine);

// The long options and the report, tariff and log options, as plain text of at most 80 columns,
// that --help writes below the usage screen.
std::string longHelpText();

// Draws the screen of a refusal; the version line has none.
void drawRefusal(screen::Console& console, const Refusal& refusal);

// The reason line without its line end: "vortelin: " and the subject and ": " when there is
// one, then the reason.
std::string reasonLine(std::string_view subject, std::string_view reason);

// The reason lines of the failures: the file and the system's text for its error where they
// are known, else the failure's name and number.
std::string failureLine(const text::Failure& failure);

// The one line --version prints, without its line end: "vortelin 1.30".
std::string versionLine();

// Clears the screen in the colours in force and writes the title block on rows 3 and 4; the
// cursor is left at row 6, column 1.
void showBanner(screen::Console& console);

// The help screen.
void showUsage(screen::Console& console);

// The screen for a configuration that lacks a marker, naming the file as written and all four
// markers as they stand.
void showMissingMarkers(screen::Console& console, const SessionMarkers& markers,
                        std::string_view configPath);

// The screen for a node address that was refused or never given, showing nodeText.
void showBadNode(screen::Console& console, std::string_view nodeText);

// The answer to the log path HIT: three beeps and one line.
void showJokeScreen(screen::Console& console);

// The open-failure message at the cursor, naming the file that could not be opened. Only draws.
void showOpenFailure(screen::Console& console, std::string_view path);

// The general failure message at the cursor, with the failure number. Only draws.
void showRunFailure(screen::Console& console, int failureNumber);

}  // namespace vortelin::run
