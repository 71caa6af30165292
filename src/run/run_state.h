// Everything one run owns, from start to end. The run driver holds one RunState; the session
// detector, the extract writer, the toll totals and the status display work on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "extract/session_state.h"
#include "run/counters.h"
#include "run/settings.h"
#include "screen/console.h"
#include "text/clock.h"

namespace vortelin::run {

// The colours of the view window: normal lines, lines of extracted sessions, the background.
inline constexpr int kNormalColour = 7;
inline constexpr int kHighlightColour = 14;
inline constexpr int kWindowBackground = 12;

// The version is the build's project version.
inline constexpr const char* kVersionText = VORTELIN_VERSION;
inline constexpr const char* kNoticeLine = "Copyright (C) 2026 The Vortelin developers";

// How many rows the view window has (rows 12 to 23).
inline constexpr int kViewRows = 12;

// View lines shown but not yet written into the console's cells: plain lines of at most 80
// characters, each of which scrolls the window once and fills its bottom row. Of a run of them
// only the latest kViewRows decide the cells, so they are written when the screen is next
// shown or read (screen::drawPendingProgress writes them).
struct PendingViewLines {
  // A ring of sixteen slots (a power of two, so that finding a slot takes no division); line n
  // (from 0) is in slot n % 16, and the latest kViewRows are kept.
  static constexpr std::size_t kSlots = 16;
  std::array<std::array<char, screen::kColumns>, kSlots> texts{};
  std::array<std::uint8_t, kSlots> lengths{};
  std::array<std::uint8_t, kSlots> colours{};
  std::uint64_t count = 0;  // lines held back since the last write
};

struct RunState {
  RunSettings settings;
  SessionMarkers markers;
  RunCounters counters;
  extract::SearchKeys searchKeys;
  extract::DetectorState detector;
  extract::SessionBuffer buffer;
  extract::SessionTable table;
  screen::Console console;
  text::Clock clock;
  float runStartSeconds = 0;
  // The path the open-failure screen names: the file opened last, or about to be opened.
  std::string openTarget;
  // The line a failed or refused run ends with on standard error; empty after a completed run.
  std::string reasonLine;
  // Appends one whole block to a file, creating it when missing; throws Failure with the number
  // of the error. Tests replace it to simulate a full disk.
  std::function<void(const std::string& path, std::string_view block)> appendBlock;
  // The number of a signal that asks the run to end, or 0; empty when nothing can ask.
  std::function<int()> pendingSignal;
  // The counters as the progress panel last took them, and whether they still wait to be written
  // onto the screen (screen::drawPendingProgress writes them).
  RunCounters progressShown;
  bool progressPending = false;
  PendingViewLines pendingView;
};

// True when a signal has asked the run to end.
inline bool signalPending(const RunState& run) {
  return run.pendingSignal && run.pendingSignal() != 0;
}

}  // namespace vortelin::run
