// Everything one run owns, from start to end. The run driver holds one RunState and hands its
// parts the values they need; the parts return what they computed.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "extract/log_stamp.h"
#include "extract/node_keys.h"
#include "extract/session_buffer.h"
#include "extract/session_detector.h"
#include "extract/session_filter.h"
#include "run/counters.h"
#include "run/extract_writer.h"
#include "run/log_state.h"
#include "run/platform.h"
#include "run/report_run.h"
#include "run/run_files.h"
#include "run/settings.h"
#include "screen/console.h"
#include "screen/status_screen.h"
#include "text/compressed_input.h"
#include "text/version.h"
#include "toll/toll_totals.h"

namespace vortelin::run {

// The program's version and notice, and the colours of the view window, under the names the
// run's screens know them by.
using screen::kHighlightColour;
using screen::kNormalColour;
using screen::kWindowBackground;
using text::kNoticeLine;
using text::kVersionText;

struct RunState {
  RunState() = default;
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // What comes from outside: clock, keys, signals, terminal, files. The real operating system
  // unless a test or the fuzz target puts its own in place.
  Platform platform = realPlatform();
  // The run's files, each with its path and identity once it was opened.
  RunFiles files{diskFiles()};
  RunSettings settings;
  SessionMarkers markers;
  RunCounters counters;
  toll::TollTotals totals;
  extract::NodeKeys searchKeys;
  extract::LineNeedles needles;
  extract::DetectorState detector;
  extract::SessionBuffer buffer;
  extract::LogStamper stamper;
  // The status display, which owns the console every screen of the run draws on.
  screen::StatusDisplay display;
  ExtractWriter extract;
  // The calls report and the tariff, when asked for.
  ReportRun report;
  // Standard output and standard error are the extract file or the report's file: the screen
  // text and the reason lines must not go there.
  bool outputTaken = false;
  bool errorTaken = false;
  float runStartSeconds = 0;
  // Told of every session the detector finishes, extracted or not, after it was handled.
  std::function<void(const extract::SessionVerdict&)> sessionFinished;
  // The decoder of a compressed log while it is scanned: the byte count follows its compressed
  // bytes. None for a log read as it stands.
  const text::DecodingPipe* decoder = nullptr;
  std::int64_t bytesBefore = 0;  // the bytes of the logs before the one being decoded
  // Where the scan stands: the log being read (from 0), the offset in its text after the last
  // line and before it, and the log and offset where the session being collected began.
  std::size_t logNumber = 0;
  std::uint64_t logOffset = 0;
  std::uint64_t lineStart = 0;
  std::size_t sessionLog = 0;
  std::uint64_t sessionOffset = 0;
  // The files a followed log's path named before rotation put a new one there, oldest first,
  // each with where the scan left it; the session being collected began in the one of them its
  // count of rotations names, or in the file followed now when it names none.
  std::vector<LogMark> rotatedLogs;
  std::size_t sessionRotations = 0;
  // Each log's offset where the scan left it, and where its sessions begin among the report's.
  std::vector<std::uint64_t> logEnds;
  std::vector<std::size_t> logFirstRecords;
  // The signal that ended a followed log (--follow), which the wrap-up then finishes as usual.
  int followSignal = 0;
  // Plain text for standard output once the terminal is restored (the long options of --help).
  std::string followingText;
  // The line a failed or refused run ends with on standard error; empty after a completed run.
  std::string reasonLine;
};

// True when a signal has asked the run to end.
inline bool signalPending(const RunState& run) {
  return run.platform.pendingSignal && run.platform.pendingSignal() != 0;
}

}  // namespace vortelin::run
