// The terminal session: everything between the console model and the operating system.
//
// This is the only part of the program that touches the terminal, the keyboard mode and the
// signals, all through its Terminal. The program's entry creates one TerminalSession for the
// console before any drawing and keeps it until the end, and the run driver paints through it:
//
//   RunState run(diskFiles());                        // the console outlives the session
//   TerminalSession session(run.display.console(), realTerminal());  // mode, keyboard, signals
//   runProgram(...): every few log lines, if (frameDue(session)) paintFrame(session, console);
//                    and pollKey(session) for Escape
//   finishTerminal(session, console, exitStatus);
//
// Terminal mode (standard output a terminal and TERM set and not "dumb"): the model is painted
// at most about 30 times a second and once at the end, only what changed, with the terminal's
// cursor where the model's cursor is; the final screen stays on the normal screen. A terminal
// of 80x24 gets the model's rows 1 to 24 (nothing is drawn on row 25 there); a smaller one gets
// no frames while it is that small but the progress as one line on its bottom row, and at the
// end the screen as plain text after a line on standard error that says why. Plain mode: nothing is
// drawn while the program runs; at the end the screen goes out once as plain UTF-8 text, to
// standard output when the exit status is 0 and to standard error otherwise. A keyboard on standard
// input (or the controlling terminal, for a log on standard input) is put into raw mode and read
// only in terminal mode: in plain mode (-q, the output redirected or piped into a pager) the
// terminal's mode is never changed and no key is taken from it; a standard input that is no
// terminal still gives its bytes as keys.
//
// The session also follows the terminal's job control: Ctrl-Z gives the terminal back and stops
// the program; when it is continued in the foreground the keyboard mode comes back and the whole
// screen is painted anew; a resize to 80x24 or more paints it anew too.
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
#include "screen/status_screen.h"

namespace vortelin::run {

// How many key polls share one read of standard input; the polls between find only keys that
// were read before. The first poll always reads. At some ten million lines a second and a poll
// every kLinesPerLook lines, 1024 polls take some seven milliseconds, below what a key press can
// tell apart. Lines that come slowly do not hold the keys back: waitingForInput has the
// keyboard read by time.
inline constexpr std::uint32_t kPollsPerRead = 1024;

// How many frameDue calls share one look at the clock and at the terminal's events. The first
// call always looks.
inline constexpr std::uint32_t kCallsPerClockLook = 64;

// The longest time between two reads of the keyboard while the log is being read.
inline constexpr std::int64_t kKeyReadNanos = 20'000'000;

// The smallest terminal the screen is drawn on.
inline constexpr int kLeastColumns = 80;
inline constexpr int kLeastRows = 24;

// The shortest time between two progress lines: ten a second.
inline constexpr std::int64_t kProgressNanos = 100'000'000;

// How long the terminal may take to report its cursor position at start.
inline constexpr int kCursorReportMillis = 250;

// The run's terminal, keyboard and signals from start to finish.
struct TerminalSession {
  // Decides the mode, sets up keyboard and signals and gives the console its start state: in
  // terminal mode the cursor where the shell left it (on a terminal taller than 25 rows, the
  // model's 25 rows are the 25 rows ending at that cursor); in plain mode the cursor at row 1,
  // column 1. The session keeps no hold on the console: each frame is handed the console.
  TerminalSession(screen::Console& console, Terminal terminal);
  // Restores the terminal, as restoreTerminal, and gives the signals their former handling.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  Terminal terminal;
  bool terminalMode = false;
  bool rawMode = false;
  bool restored = false;
  // The terminal's size as last measured, and whether it is smaller than 80x24 (no frames then).
  TerminalSize size;
  bool tooSmall = false;
  // Continued outside the terminal's foreground: nothing is drawn, the keyboard is left alone.
  bool background = false;
  // The next frame paints every cell, whatever the terminal is thought to show.
  bool repaintAll = false;
  // The console's bell count as of the last frame: a frame after more bells sounds one.
  std::uint64_t bellsSounded = 0;
  // No key is read (any more): the log takes standard input and no other keyboard is at hand, or
  // the keyboard is a terminal that nothing is drawn on.
  bool keysOff = false;
  // The one-line progress goes to standard error (--progress, or by default for an output
  // redirected to a file from a terminal); else a terminal too small for the status screen gets
  // it on its bottom row. When it was last written, how long it was, and whether it was.
  bool progressToError = false;
  std::int64_t lastProgressNanos = 0;
  std::size_t progressWidth = 0;
  bool progressShown = false;
  // The model's row 1 is terminal row rowOffset + 1.
  int rowOffset = 0;
  // What the terminal shows, and whether anything was painted yet.
  screen::Console shown;
  bool painted = false;
  std::int64_t lastPaintNanos = 0;
  std::uint32_t callsUntilClockLook = 1;
  // The keyboard: bytes waiting for decoding, polls until the next read, end of input seen, and
  // when it was read last.
  screen::KeyDecoder keys;
  std::uint32_t pollsUntilRead = 1;
  bool inputEnded = false;
  std::int64_t lastKeyReadNanos = 0;
};

// The next key without waiting: empty when none, one byte for an ordinary key (27 for Escape),
// or a 0 byte and a scan code for a key without a character. Always empty once the terminal is
// restored, in the background, or when no keyboard is at hand.
std::string pollKey(TerminalSession& session);

// True while frames reach the terminal: terminal mode, 80x24 or more, in the foreground.
bool drawing(const TerminalSession& session);

// Whether a repaint is due: while drawing, when about a thirtieth of a second has passed since
// the last one, or at once after a stop, a continue or a resize asked for the whole screen.
// Cheap enough to ask for every log line: the clock and the terminal's events are looked at
// only on every kCallsPerClockLook-th call, where a Ctrl-Z also stops the program. Never in
// plain mode.
bool frameDue(TerminalSession& session);

// Told by the scan while it waits for its log (idle) and before each read of it: the next
// frameDue looks at the clock and the terminal's events, and the next key poll reads the
// keyboard when it is idle or was last read kKeyReadNanos ago.
void waitingForInput(TerminalSession& session, bool idle);

// Told that the log comes through standard input, whose bytes are then no keys: the keys come
// from the controlling terminal when there is one, in raw mode; else pollKey reads none.
void keysFromControllingTerminal(TerminalSession& session);

// Shows the panel's counts as one line (screen::progressLine), at most once every
// kProgressNanos unless forced: on standard error when progressToError, redrawn in place after a
// carriage return; else, in terminal mode on a terminal too small for the status screen, on its
// bottom row, cut to its width. Nothing otherwise, nor after the terminal was restored.
void showProgress(TerminalSession& session, const screen::ProgressCounts& counts,
                  bool force = false);

// Paints what changed in the console since the last frame (terminal mode only).
void paintFrame(TerminalSession& session, const screen::Console& console);

// Ends the session: while drawing, paints the final frame, leaves the cursor where the model's
// cursor is and restores the terminal; otherwise restores it and writes plainText(console) to
// standard output when exitStatus is 0, to standard error
// otherwise, after the line that says why on a terminal too small. A second call does nothing.
void finishTerminal(TerminalSession& session, const screen::Console& console, int exitStatus);

// Restores the terminal without a final frame: colours reset, cursor shown, keyboard mode as
// before, no key read from then on. Safe to call twice. The signals stay
// caught until the session goes, so that a second one cannot cut the final screen short.
void restoreTerminal(TerminalSession& session);

}  // namespace vortelin::run
