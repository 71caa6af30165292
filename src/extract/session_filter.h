// The session filter: the verdict on a finished session, and the head of its block in the
// extract file.
//
// The driver judges every session the detector finishes, whatever it holds, and acts on the
// verdict: an extracted session's block goes to the extract file and its call to the toll
// totals; its lines, or those of a session that is not extracted, pass through the view window.
// The verdict is also all that a list of the calls needs of a session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extract/session_buffer.h"
#include "extract/session_detector.h"

namespace vortelin::extract {

// Its texts are views into the buffer, or into the reader's memory for lines the buffer stores
// in place: valid until the buffer is emptied or the reader reads on.
struct SessionVerdict {
  std::string_view startTime;  // characters 10 to 17 of the first line (0 to 8 of them)
  std::string_view endTime;    // characters 10 to 17 of the last line
  bool toll = false;           // the first line holds the begin marker: an outgoing call
  bool connected = false;      // a line of the session holds the connect marker
  bool extracted = false;      // a line holds one of the search keys
  std::int64_t lineCount = 0;
  std::string_view firstLine;  // the first line as read; the dialled number follows the marker

  // "TOLL" for an outgoing call, "FREE" for any other.
  std::string_view kind() const { return toll ? "TOLL" : "FREE"; }
};

// The verdict on the session in a buffer that holds at least one line. Inline: every session
// is judged.
inline SessionVerdict judgeSession(const SessionBuffer& buffer, const LineNeedles& needles) {
  SessionVerdict verdict;
  verdict.startTime = timeColumns(buffer.first);
  verdict.endTime = lastTimeColumns(buffer);
  verdict.toll =
      buffer.firstBeginKnown ? buffer.firstBegins : containsFolded(buffer.first, needles.begin);
  verdict.connected = buffer.connected;
  verdict.extracted = buffer.mentionsNode;
  verdict.lineCount = buffer.lineCount;
  verdict.firstLine = buffer.first;
  return verdict;
}

// The first two lines of an extracted session's block, CR LF ended, but the stamp that begins
// them: "Xtracting Outgoing (TOLL) Call" or "Xtracting Incoming Call", then an empty line. The
// session's lines and one more empty line complete the block.
std::string_view sessionHeadLines(bool toll);

}  // namespace vortelin::extract
