// The session detector: cuts the mailer's lines into sessions with the four markers.
//
// A begin or connect line starts a session; a begin line always restarts the one being
// collected, a connect line only one that a connect line started. An end or no-connect line is
// stored as the session's last line, and the next mailer line flushes the session before it is
// looked at itself. Only mailer lines (those holding "BINK" in any case) reach the detector.
//
// The detector keeps only its flags; it tells the caller, line by line, what becomes of the
// session being collected, and the caller keeps the lines (see session_buffer.h):
//
//   DetectStep step = detectMarks(state, marks);   (marks: marksOfLine with the reader's bits)
//   if (step.flushed) -> the session collected so far is finished: judge it, write or show it,
//                        then empty the buffer
//   if (step.emptied) -> empty the buffer (a session starts or restarts here, or none is open)
//   if (step.stored)  -> store the line at the end of the buffer
#pragma once

#include <cstdint>
#include <string_view>

#include "extract/session_markers.h"
#include "extract/text_search.h"
#include "text/line_reader.h"

namespace vortelin::extract {

// The mailer's tag "BINK" and the four markers, made ready for the searches of every line.
struct LineNeedles {
  FoldedNeedle tag;
  FoldedNeedle begin;
  FoldedNeedle connect;
  FoldedNeedle end;
  FoldedNeedle noConnect;
};

// Makes the tag and the markers ready.
LineNeedles lineNeedles(const SessionMarkers& markers);

// The detector's flags, all clear at start.
struct DetectorState {
  bool inSession = false;  // a session is being collected
  bool endSeen = false;    // its end or no-connect line has been stored
  bool beginSeen = false;  // its begin line has been seen
};

// What one mailer line did, in the order the caller acts on it.
struct DetectStep {
  bool flushed = false;  // the session that had ended is finished, before this line counts
  bool emptied = false;  // then the buffer is emptied: no session, or one starts or restarts
  bool stored = false;   // then the line is stored as the session's latest line
  bool begin = false;    // the line holds the begin marker
  bool connect = false;  // the line holds the connect marker
};

// Which of the four markers a mailer line holds, in its upper-case form.
struct LineMarks {
  bool begin = false;
  bool connect = false;
  bool end = false;
  bool noConnect = false;
};

// The marks of a line, searched for in it.
LineMarks marksInLine(std::string_view rawLine, const LineNeedles& needles);

// The bits of text::ReadLine::holds that tell, for a reader that watches for them, whether a line
// holds the tag and each marker. A bit of 0 stands for a needle the reader does not watch for,
// which is then searched for in the line.
struct WatchedNeedles {
  std::uint32_t tag = 0;
  std::uint32_t begin = 0;
  std::uint32_t connect = 0;
  std::uint32_t end = 0;
  std::uint32_t noConnect = 0;
};

// Makes the reader watch for the tag and the markers: the pass over the bytes that finds the line
// ends then answers for them, and no line needs a search of its own.
WatchedNeedles watchNeedles(text::LineReader& reader, const LineNeedles& needles);

// Whether the line holds a needle: its watched bit when it has one, else a search.
inline bool holdsNeedle(const text::ReadLine& line, std::uint32_t bit, const FoldedNeedle& needle) {
  return bit != 0 ? (line.holds & bit) != 0 : containsFolded(line.text, needle);
}

// True when the line holds the tag, from its watched bits.
inline bool holdsTag(const text::ReadLine& line, const WatchedNeedles& watched,
                     const LineNeedles& needles) {
  return holdsNeedle(line, watched.tag, needles.tag);
}

// The marks of a line from its watched bits, the same as marksInLine gives.
inline LineMarks marksOfLine(const text::ReadLine& line, const WatchedNeedles& watched,
                             const LineNeedles& needles) {
  return LineMarks{holdsNeedle(line, watched.begin, needles.begin),
                   holdsNeedle(line, watched.connect, needles.connect),
                   holdsNeedle(line, watched.end, needles.end),
                   holdsNeedle(line, watched.noConnect, needles.noConnect)};
}

// Moves the flags on for one mailer line with the given marks. Here, so that the scan of every
// line makes no call for it.
inline DetectStep detectMarks(DetectorState& state, const LineMarks& marks) {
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
