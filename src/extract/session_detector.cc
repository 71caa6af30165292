#include "extract/session_detector.h"

namespace vortelin::extract {

LineNeedles lineNeedles(const SessionMarkers& markers) {
  return LineNeedles{foldedNeedle("BINK"), foldedNeedle(markers.beginText),
                     foldedNeedle(markers.connectText), foldedNeedle(markers.endText),
                     foldedNeedle(markers.noConnectText)};
}

DetectStep detectLine(DetectorState& state, std::string_view rawLine, const LineNeedles& needles) {
  DetectStep step;
  if (state.endSeen) {
    state.endSeen = false;
    state.inSession = false;
    step.flushed = true;
  }
  step.begin = containsFolded(rawLine, needles.begin);
  // A line with the begin marker acts as a begin line whether or not it holds the connect
  // marker too, so for the detector the connect marker matters only in lines without it; it is
  // still looked for in begin lines, which are few, so that the caller learns of it.
  step.connect = containsFolded(rawLine, needles.connect);
  const bool connectLine = step.connect && !step.begin;
  if (!state.inSession) {
    step.emptied = true;
    state.beginSeen = false;
  } else if (step.begin || (connectLine && !state.beginSeen)) {
    // A restart drops the lines collected so far, unwritten and unshown.
    step.emptied = true;
  }
  if (step.begin) {
    state.inSession = true;
    state.beginSeen = true;
  }
  if (connectLine) {
    state.inSession = true;
  }
  if (containsFolded(rawLine, needles.end) || containsFolded(rawLine, needles.noConnect)) {
    state.endSeen = true;
  }
  step.stored = state.inSession;
  return step;
}

}  // namespace vortelin::extract
