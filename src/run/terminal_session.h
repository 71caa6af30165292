// The terminal session: everything between the console model and the operating system.
//
// This is the only part of the program that touches the terminal, the keyboard mode and the
// signals, all through its Platform. The program's entry creates one TerminalSession for the
// console before any drawing and keeps it until the end, and the run driver paints through it:
//
//   RunState run;                                       // the console outlives the session
//   TerminalSession session(run.display.console, run.platform);  // mode, keyboard, signals
//   runProgram(...): every few log lines, if (frameDue(session)) paintFrame(session, console);
//   finishTerminal(session, console, exitStatus);
//
// Terminal mode (standard output a terminal and TERM set and not "dumb"): the model is painted
// at most about 30 times a second and once at the end, only what changed, with the terminal's
// cursor where the model's cursor is; the final screen stays on the normal screen. Plain mode:
// nothing is drawn while the program runs; at the end the screen goes out once as plain UTF-8
// text, to standard output when the exit status is 0 and to standard error otherwise.
//
// When the session goes away without finishTerminal (an exception unwinding the driver), its
// destructor still restores the terminal; restoring twice is harmless.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "run/platform.h"
#include "screen/console.h"
#include "screen/keys.h"

namespace vortelin::run {

// How many key polls share one read of standard input; the polls between find only keys that
// were read before. The first poll always reads. At some ten million lines a second, 1024 polls
// take about a tenth of a millisecond, far below what a key press can tell apart.
inline constexpr std::uint32_t kPollsPerRead = 1024;

// How many frameDue calls share one look at the clock. The first call always looks.
inline constexpr std::uint32_t kCallsPerClockLook = 64;

// How long the terminal may take to report its cursor position at start.
inline constexpr int kCursorReportMillis = 250;

// The run's terminal, keyboard and signals from start to finish.
struct TerminalSession {
  // Decides the mode, sets up keyboard and signals, wires console.keySource and
  // console.bellSink and gives the console its start state: in terminal mode the cursor where
  // the shell left it (on a terminal taller than 25 rows, the model's 25 rows are the 25 rows
  // ending at that cursor); in plain mode the cursor at row 1, column 1.
  TerminalSession(screen::Console& console, Platform platform = realPlatform());
  // Restores the terminal, as restoreTerminal.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  Platform platform;
  screen::Console* console;
  bool terminalMode = false;
  bool rawMode = false;
  bool restored = false;
  // The model's row 1 is terminal row rowOffset + 1.
  int rowOffset = 0;
  // What the terminal shows, and whether anything was painted yet.
  screen::Console shown;
  bool painted = false;
  std::int64_t lastPaintNanos = 0;
  std::uint32_t callsUntilClockLook = 1;
  // The keyboard: bytes waiting for decoding, polls until the next read, end of input seen.
  screen::KeyDecoder keys;
  std::uint32_t pollsUntilRead = 1;
  bool inputEnded = false;
};

// Whether a repaint is due: in terminal mode when about a thirtieth of a second has passed since
// the last one. Cheap enough to ask for every log line: the clock is read only on every
// kCallsPerClockLook-th call. Never in plain mode.
bool frameDue(TerminalSession& session);

// Paints what changed in the console since the last frame (terminal mode only).
void paintFrame(TerminalSession& session, const screen::Console& console);

// Ends the session: terminal mode paints the final frame, leaves the cursor where the model's
// cursor is and restores the terminal; plain mode writes plainText(console) to standard output
// when exitStatus is 0, to standard error otherwise. A second call does nothing.
void finishTerminal(TerminalSession& session, const screen::Console& console, int exitStatus);

// Restores the terminal without a final frame: colours reset, cursor shown, keyboard mode and
// signal handling as before, the console's key source and bell unhooked. Safe to call twice.
void restoreTerminal(TerminalSession& session);

}  // namespace vortelin::run
