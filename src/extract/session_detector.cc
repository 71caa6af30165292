#include "extract/session_detector.h"

namespace vortelin::extract {

LineNeedles lineNeedles(const SessionMarkers& markers) {
  return LineNeedles{foldedNeedle("BINK"), foldedNeedle(markers.beginText),
                     foldedNeedle(markers.connectText), foldedNeedle(markers.endText),
                     foldedNeedle(markers.noConnectText)};
}

LineMarks marksInLine(std::string_view rawLine, const LineNeedles& needles) {
  return LineMarks{containsFolded(rawLine, needles.begin), containsFolded(rawLine, needles.connect),
                   containsFolded(rawLine, needles.end),
                   containsFolded(rawLine, needles.noConnect)};
}

WatchedNeedles watchNeedles(text::LineReader& reader, const LineNeedles& needles) {
  WatchedNeedles watched;
  watched.tag = text::watchFor(reader, needles.tag.pattern.text);
  watched.begin = text::watchFor(reader, needles.begin.pattern.text);
  watched.connect = text::watchFor(reader, needles.connect.pattern.text);
  watched.end = text::watchFor(reader, needles.end.pattern.text);
  watched.noConnect = text::watchFor(reader, needles.noConnect.pattern.text);
  return watched;
}

namespace {

// Whether the line holds a needle: its bit when it has one, else a search.
bool holdsNeedle(const text::ReadLine& line, std::uint32_t bit, const FoldedNeedle& needle) {
  return bit != 0 ? (line.holds & bit) != 0 : containsFolded(line.text, needle);
}

}  // namespace

LineMarks marksOfLine(const text::ReadLine& line, const WatchedNeedles& watched,
                      const LineNeedles& needles) {
  return LineMarks{holdsNeedle(line, watched.begin, needles.begin),
                   holdsNeedle(line, watched.connect, needles.connect),
                   holdsNeedle(line, watched.end, needles.end),
                   holdsNeedle(line, watched.noConnect, needles.noConnect)};
}

DetectStep detectMarks(DetectorState& state, const LineMarks& marks) {
  DetectStep step;
  if (state.endSeen) {
    state.endSeen = false;
    state.inSession = false;
    step.flushed = true;
  }
  step.begin = marks.begin;
  // A line with the begin marker acts as a begin line whether or not it holds the connect
  // marker too, so for the detector the connect marker matters only in lines without it; the
  // caller learns of it in begin lines as well.
  step.connect = marks.connect;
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
  if (marks.end || marks.noConnect) {
    state.endSeen = true;
  }
  step.stored = state.inSession;
  return step;
}

}  // namespace vortelin::extract
