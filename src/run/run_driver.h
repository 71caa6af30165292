// The run driver: the whole run from the command line as read to the closing screen, in one pass
// over the log. The parts compute; the driver reads the files, hands the parts what they need, and
// writes and draws what they give back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "run/command_line.h"
#include "run/run_state.h"
#include "text/line_reader.h"

namespace vortelin::run {

// How many log lines share one look outside the scan: at the signals, whether a frame is due,
// and the keys. At ten million lines a second 64 lines take a few microseconds, far below what
// a key press or a frame can tell apart.
inline constexpr std::uint32_t kLinesPerLook = 64;

// What the scan asks of the terminal at each look outside it. The defaults do nothing, so a run
// can be driven in-process with only its own record.
struct ScanHooks {
  // True when a frame of the screen should be painted now.
  std::function<bool()> frameDue;
  // Paints the console's current state.
  std::function<void(const screen::Console&)> paintFrame;
  // Told while the scan waits for its log (idle) and before each read of it, after which a due
  // frame is painted and a key polled: the screen and the keys stay live on a log that pauses.
  std::function<void(bool idle)> waiting;
  // The next key without waiting: empty when none, 27 for Escape. Without it no key is read.
  std::function<std::string()> pollKey;
  // Told that the log comes through standard input, whose bytes are then no keys. Without it
  // such a run polls no key at all.
  std::function<void()> logTakesInput;
  // Told the panel's counts at each look outside the scan and while it waits, for a progress
  // line beside (or instead of) the status display; it decides how often to show them.
  std::function<void(const screen::ProgressCounts&)> showProgress;
};

// The values the progress panel shows now.
screen::ProgressCounts progressCounts(const RunState& run);

// Runs the program for the command line as readCommandLine gave it and returns the exit status:
// 0 for a completed run, or help or the version asked for (no screen for the version: main writes
// its line), 1 for a failure, 2 for a refused command line, 128 + n after signal n. A refusal is
// drawn on the display's console. A failed or refused run leaves its reason line in
// run.reasonLine. The run uses run.platform as it stands, the real operating system unless the
// caller put its own in place.
int runProgram(RunState& run, const Parsed& commandLine, const ScanHooks& hooks = {});

// The steps of the scan and the wrap-up, as runProgram takes them once the extract file is open
// (run.extract); tests and the fuzz target take them the same way.

// Makes the scan ready: stamps from the platform's clock, the markers and the search keys made
// ready, the detector cleared.
void prepareScan(RunState& run);

// Adds the header block to the extract file and writes it at once.
void writeHeaderBlock(RunState& run);
// The same for one of several logs: the block names that log.
void writeHeaderBlock(RunState& run, std::string_view logPath);

// The scan: reads every line of the reader, hands mailer lines to the session detector and
// shows the others, until the last line or Escape. Returns false when the reader held no line.
// A signal that the platform reports ends the scan with Interrupted. The scan looks at signals,
// frames and keys after its first line and then after every kLinesPerLook-th (and, through the
// hooks' waiting, before each read of the log), so in a scan without that hook Escape taken at
// the k-th look ends it after line (k - 1) * kLinesPerLook + 1. At the input's end the byte
// count takes what follows an end-of-file character, and a log of no known size gets the bytes
// read as its size. The reader is made to watch for the tag, the markers and the node's common
// text.
bool scanLines(RunState& run, text::LineReader& reader, const ScanHooks& hooks = {});

// Finishes the session in the buffer: judges it, adds its block to the extract file and its
// call to the toll totals when it mentions the node, shows its lines, ends the call the report
// follows, tells run.sessionFinished, updates the panel, and empties the buffer. An empty buffer
// only updates the panel.
void flushSession(RunState& run);

// The wrap-up's flush: a session still in the buffer at the end of the log or on Escape is
// finished like any other.
void flushPendingSession(RunState& run);

// The wrap-up's end of the extract file: the summary block, then the file closed. A cost too
// large for its forms throws Failure 6 before the block is added.
void writeSummary(RunState& run);

}  // namespace vortelin::run
