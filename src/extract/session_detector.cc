/*
 * Builds the needles for the tag and the markers and finds a line's markers, either by searching
 * its text or through bits the line reader sets while reading; detectMarks takes the resulting
 * marks.
 */
#include "extract/session_detector.h"

namespace vortelin::extract {

LineNeedles lineNeedles(const SessionMarkers& markers) {
  return LineNeedles{foldedNeedle("BINK"), foldedNeedle(markers.beginText),
                     foldedNeedle(markers.connectText), foldedNeedle(markers.endText),
                     foldedNeedle(markers.noConnectText)};
}

LineMarks marksInLine(std::string_view rawLine, const LineNeedles& needles) {
  // Filled by position: the four fields are all bool, so a swapped order would compile and mix up
  // the markers.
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

}  // namespace vortelin::extract
