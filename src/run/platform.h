// The terminal: standard input and output, the keyboard's mode, the terminal's signals and the
// signals that end a run, as the terminal session uses them. The real one is the operating
// system's; the terminal tests make their own, with scripted input and a clock they set. The
// run's files (run/run_files.h) and what the scan asks at each look outside (run/scan_ports.h)
// come through seams of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vortelin::run {

// A terminal's size in character cells.
struct TerminalSize {
  int columns = 0;
  int rows = 0;
};

// The terminal events of Terminal::takeTerminalEvents.
inline constexpr unsigned kTerminalStop = 1;       // SIGTSTP: Ctrl-Z
inline constexpr unsigned kTerminalContinued = 2;  // SIGCONT
inline constexpr unsigned kTerminalResized = 4;    // SIGWINCH

struct Terminal {
  // Monotonic time in nanoseconds.
  std::function<std::int64_t()> monotonicNanos;

  // Catches SIGINT, SIGTERM, SIGHUP and SIGQUIT for caughtSignal, each for as long as the
  // program runs, so that a second one finds it still caught; one that was ignored at start
  // (nohup) stays ignored. Ignores SIGPIPE and SIGXFSZ, so that a write into a pipe nobody reads
  // or past the file size limit fails (EPIPE, EFBIG) and takes the failure path. releaseSignals
  // gives back their former handling, and that of the terminal's signals.
  std::function<void()> catchSignals;
  std::function<void()> releaseSignals;
  // Catches the terminal's signals for takeTerminalEvents: SIGTSTP (unless it was ignored at
  // start), SIGCONT and SIGWINCH. Calls cut short by them go on by themselves.
  std::function<void()> catchTerminalSignals;
  // The terminal events (kTerminalStop, kTerminalContinued, kTerminalResized) that came since the
  // last call.
  std::function<unsigned()> takeTerminalEvents;
  // Stops the program as SIGTSTP does by default; returns once it is continued.
  std::function<void()> stopProcess;
  // The size of the terminal on standard output; 0 by 0 when it is not known.
  std::function<TerminalSize()> terminalSize;
  // True when the program is in the foreground process group of its terminal, where it may draw
  // and set the keyboard's mode without being stopped for it.
  std::function<bool()> inForeground;

  // The terminal and the keyboard: standard input and output each count as a terminal only
  // while the program is in that terminal's foreground process group. A program started in the
  // background neither draws nor touches the keyboard's mode, and reads no keys.
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  // The TERM variable; empty when it is not set.
  std::string terminalType;
  // False when NO_COLOR is set and not empty: the terminal is drawn without colour sequences.
  bool colour = true;
  // Reads up to size bytes of standard input that are already waiting, never waiting: the
  // number read, 0 when none is waiting, -1 at the end of input or on an error.
  std::function<long(char* buffer, std::size_t size)> readInput;
  // Write all bytes to standard output and standard error; errors are ignored. Once a signal
  // asks the run to end, they write only what goes without waiting.
  std::function<void(std::string_view bytes)> writeOutput;
  std::function<void(std::string_view bytes)> writeError;
  // The error of the first write to standard output that failed, 0 while none has. Empty: the
  // writes are not followed.
  std::function<int()> outputError;
  // Puts the keyboard (a terminal on standard input) into raw mode: no echo, no line editing,
  // no translation of Enter, reads that never wait; Ctrl-C and the other signal keys still
  // raise signals. False when that was not possible.
  std::function<bool()> enterRawMode;
  // Puts the keyboard back into the mode it had before enterRawMode, from the background as well.
  // A second enterRawMode before it only applies the raw mode again.
  std::function<void()> restoreKeyboard;
  // Takes the keys from the controlling terminal (/dev/tty) from now on, for a log that comes
  // through standard input: true when it could be opened and the program is in its foreground.
  // readInput, enterRawMode and restoreKeyboard then act on it.
  std::function<bool()> keysFromControllingTerminal;
  // Writes a request to the terminal and gathers its reply until a byte 'R' arrives or
  // timeoutMillis pass; the bytes read (empty when the terminal did not answer).
  std::function<std::string(std::string_view request, int timeoutMillis)> askTerminal;
};

// The signal number of the first SIGINT, SIGTERM, SIGHUP or SIGQUIT that the real terminal's
// catchSignals caught, or 0.
int caughtSignal();

// True once the real terminal caught a signal that asks the run to end (safe to ask from
// anywhere): a write then takes only what goes without waiting.
bool endingSignalCaught();

// True when the locale's character set is UTF-8 (LC_ALL, LC_CTYPE, LANG).
bool utf8Locale();

// The real operating system's terminal: standard input, output and error, termios, signals.
Terminal realTerminal();

}  // namespace vortelin::run
