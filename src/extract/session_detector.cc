#include "extract/session_detector.h"

#include "extract/session_filter.h"
#include "extract/text_search.h"

namespace vortelin::extract {

namespace {

// Empties the buffer; the slot strings stay allocated for the next session.
void emptyBuffer(SessionBuffer& buffer) { buffer.nextSlot = 1; }

// Stores a raw line in the next free slot, reusing the slot's string once the buffer has grown
// that far; the buffer grows without limit.
void storeLine(SessionBuffer& buffer, std::string_view rawLine) {
  const auto index = static_cast<std::size_t>(buffer.nextSlot - 1);
  if (index < buffer.slots.size()) {
    buffer.slots[index].assign(rawLine);
  } else {
    buffer.slots.emplace_back(rawLine);
  }
  ++buffer.nextSlot;
}

}  // namespace

LineNeedles lineNeedles(const run::RunState& run) {
  const run::SessionMarkers& markers = run.markers;
  return LineNeedles{foldedNeedle("BINK"), foldedNeedle(markers.beginText),
                     foldedNeedle(markers.connectText), foldedNeedle(markers.endText),
                     foldedNeedle(markers.noConnectText)};
}

void detectLine(run::RunState& run, std::string_view rawLine, const LineNeedles& needles) {
  DetectorState& state = run.detector;
  SessionBuffer& buffer = run.buffer;

  if (state.endSeen) {
    state.endSeen = false;
    state.inSession = false;
    flushSession(run);
  }
  const bool begin = containsFolded(rawLine, needles.begin);
  // A line with the begin marker acts as a begin line whether or not it holds the connect
  // marker too (the buffer is emptied and the session marked as begun either way), so the
  // connect marker is looked for only in lines without it.
  const bool connect = !begin && containsFolded(rawLine, needles.connect);
  if (!state.inSession) {
    emptyBuffer(buffer);
    state.beginSeen = false;
  } else {
    // A restart drops the lines collected so far, unwritten and unshown.
    if (begin) {
      emptyBuffer(buffer);
    }
    if (connect && !state.beginSeen) {
      emptyBuffer(buffer);
    }
  }
  if (begin) {
    state.inSession = true;
    state.beginSeen = true;
  }
  if (connect) {
    state.inSession = true;
  }
  if (containsFolded(rawLine, needles.end) || containsFolded(rawLine, needles.noConnect)) {
    state.endSeen = true;
  }
  if (state.inSession) {
    storeLine(buffer, rawLine);
  }
}

}  // namespace vortelin::extract
