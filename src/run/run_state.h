// Everything one run owns, from start to end. The run driver holds one RunState and hands its
// parts the values they need; the parts return what they computed.
#pragma once

#include <functional>

#include "extract/log_stamp.h"
#include "extract/node_keys.h"
#include "extract/session_buffer.h"
#include "extract/session_detector.h"
#include "extract/session_filter.h"
#include "run/counters.h"
#include "run/extract_writer.h"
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
  // The extract file is the file standard output writes to: the screen text must go elsewhere.
  bool extractIsOutput = false;
  float runStartSeconds = 0;
  // Told of every session the detector finishes, extracted or not, after it was handled.
  std::function<void(const extract::SessionVerdict&)> sessionFinished;
  // The decoder of a compressed log while it is scanned: the byte count follows its compressed
  // bytes. None for a log read as it stands.
  const text::DecodingPipe* decoder = nullptr;
  // The line a failed or refused run ends with on standard error; empty after a completed run.
  std::string reasonLine;
};

// True when a signal has asked the run to end.
inline bool signalPending(const RunState& run) {
  return run.platform.pendingSignal && run.platform.pendingSignal() != 0;
}

}  // namespace vortelin::run
