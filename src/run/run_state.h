// Everything one run owns, from start to end. The run driver holds one RunState and hands its
// parts the values they need; the parts return what they computed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract/session_markers.h"
#include "run/extract_writer.h"
#include "run/report_run.h"
#include "run/run_files.h"
#include "run/scan.h"
#include "run/settings.h"
#include "screen/status_screen.h"
#include "text/file_io.h"

namespace vortelin::run {

struct RunState {
  // A run whose files go through files, which outlives it.
  explicit RunState(Files& given) : files(given) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  // The run's files, each with its path and identity once it was opened.
  RunFiles files;
  RunSettings settings;
  SessionMarkers markers;
  // The scan, from the first log line to the wrap-up.
  Scan scan;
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
  // Each log's offset where the scan left it.
  std::vector<std::uint64_t> logEnds;
  // The signal that ended a followed log (--follow), which the wrap-up then finishes as usual.
  int followSignal = 0;
  // The lock of the state file (--state), held from before the state file is read to the end.
  text::FileDescriptor stateLock;
};

}  // namespace vortelin::run
