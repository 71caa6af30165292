// Everything one run owns, from start to end. The run driver holds one RunState; the session
// detector, the extract writer, the toll totals and the status display work on it.
#pragma once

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

inline constexpr const char* kVersionText = "1.30";
inline constexpr const char* kNoticeLine = "Copyright (C) 2026 The Vortelin developers";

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
  // Appends one whole block to a file, creating it when missing; throws Failure with the number
  // of the error. Tests replace it to simulate a full disk.
  std::function<void(const std::string& path, std::string_view block)> appendBlock;
  // The counters as the progress panel last took them, and whether they still wait to be written
  // onto the screen (screen::drawPendingProgress writes them).
  RunCounters progressShown;
  bool progressPending = false;
};

}  // namespace vortelin::run
