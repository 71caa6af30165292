// The session buffer: the raw mailer lines of the session being collected, and what the filter
// needs to know of them, gathered as they are stored.
//
// The lines are kept in the form the extract file takes them, each followed by CR LF, in a
// spool: a session of any length fits, the memory it takes stays bounded, and an extracted
// session's lines go into the file as they stand.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "extract/node_keys.h"
#include "text/spool.h"

namespace vortelin::extract {

struct SessionBuffer {
  text::Spool lines;           // every stored line followed by CR LF
  std::int64_t lineCount = 0;  // 0: empty
  // The session's first line as read: in firstLine, or (firstInPlace) where storeFollowingLine
  // found it, until settleBuffer copies it.
  std::string_view first;
  std::string firstLine;
  bool firstInPlace = false;
  // Characters 10 to 17 of its latest line; of a latest line stored in place, the line itself
  // instead (lastInPlace), whose columns settleBuffer copies before its bytes may change.
  std::string lastTime;
  std::string_view lastLine;
  bool lastInPlace = false;
  bool mentionsNode = false;  // a stored line holds one of the search keys
  bool connected = false;     // a stored line holds the connect marker
  // Whether the first line holds the begin marker, when its storer could tell (firstBeginKnown)
  // from the marks it found; else the filter searches the first line.
  bool firstBeginKnown = false;
  bool firstBegins = false;
  // Stored lines that follow those in lines, still where storeFollowingLine found them.
  std::string_view unsettled;
};

// Empties the buffer; its memory stays for the next session. Inline: the scan empties it for
// every session of the log.
inline void emptyBuffer(SessionBuffer& buffer) {
  if (buffer.lineCount == 0) {
    return;
  }
  text::clearSpool(buffer.lines);
  buffer.unsettled = {};
  buffer.lastInPlace = false;
  buffer.firstInPlace = false;
  buffer.lineCount = 0;
  buffer.mentionsNode = false;
  buffer.connected = false;
  buffer.firstBeginKnown = false;
}

// What the caller knows of whether a line holds the keys' common text.
enum class CommonText {
  kUnknown,  // storeLine searches for it
  kHeld,
  kAbsent,        // then the line mentions not the node
  kMentionsNode,  // the line is known to mention the node (see lineMentionsNode)
};

// Stores a raw line at the end of the buffer and tests it against the keys unless an earlier
// line held one. holdsConnect tells whether the line holds the connect marker. A line too long
// to be held whole comes as its beginning and the spool that holds all of it, which the buffer
// empties as it takes the bytes over.
void storeLine(SessionBuffer& buffer, std::string_view rawLine, const NodeKeys& keys,
               bool holdsConnect, CommonText common = CommonText::kUnknown,
               text::Spool* wholeLine = nullptr);

// Copies the lines that storeFollowingLine stored but did not copy into the buffer's own
// memory. Done before the bytes they stand in change, and before the stored lines are read.
// Inline, since the scan asks before every line it reads itself, mostly of a settled buffer.
void copyUnsettled(SessionBuffer& buffer);
inline void settleBuffer(SessionBuffer& buffer) {
  if (!buffer.unsettled.empty()) {
    copyUnsettled(buffer);
  }
}

// The part of storeFollowingLine that tests the line against the keys.
void testStoredLine(SessionBuffer& buffer, std::string_view rawLine, const NodeKeys& keys,
                    CommonText common);

// Stores a line as storeLine does, given as it stands in the log followed by CR LF (stored, the
// form the buffer keeps): the buffer keeps no copy of it yet (but of a first line's text), only
// the place of the stored bytes, which run on from those of the line before when the line
// follows it there. Those bytes must stay as they are until settleBuffer or emptyBuffer. Inline:
// the scan stores most lines of a session this way, one after the other.
inline void storeFollowingLine(SessionBuffer& buffer, std::string_view stored,
                               std::string_view rawLine, const NodeKeys& keys, bool holdsConnect,
                               CommonText common) {
  if (buffer.lineCount == 0) {
    buffer.first = rawLine;
    buffer.firstInPlace = true;
  }
  ++buffer.lineCount;
  buffer.connected = buffer.connected || holdsConnect;
  if (!buffer.mentionsNode && common != CommonText::kAbsent) {
    testStoredLine(buffer, rawLine, keys, common);
  }
  if (!buffer.unsettled.empty() &&
      buffer.unsettled.data() + buffer.unsettled.size() != stored.data()) {
    copyUnsettled(buffer);
  }
  buffer.lastLine = rawLine;
  buffer.lastInPlace = true;
  buffer.unsettled =
      buffer.unsettled.empty()
          ? stored
          : std::string_view(buffer.unsettled.data(), buffer.unsettled.size() + stored.size());
}

// Characters 10 to 17 of a line, as many of them as it has: the mailer's time of day. Inline,
// as the next one: every session is timed by them.
inline std::string_view timeColumns(std::string_view line) {
  return line.size() > 9 ? line.substr(9, 8) : std::string_view();
}

// Characters 10 to 17 of the latest stored line.
inline std::string_view lastTimeColumns(const SessionBuffer& buffer) {
  return buffer.lastInPlace ? timeColumns(buffer.lastLine) : std::string_view(buffer.lastTime);
}

// The longest line that forEachStoredLine hands out; a longer one comes as its beginning.
inline constexpr std::size_t kLongestHandedLine = text::kSpoolMemoryBytes;

// Hands the stored lines, in order and without their line ends, to take(std::string_view), each
// cut to kLongestHandedLine. A template, so that the call for each line is made straight.
template <typename Take>
void forEachStoredLine(const SessionBuffer& buffer, Take&& take) {
  // A line never holds a carriage return (the line reader ends lines there), so the stored
  // bytes split at each CR LF. A piece of the spool may end inside a line, whose start then
  // waits in partial, or between the CR and the LF of a line end. The pieces' function takes
  // one reference, small enough for std::function to hold without a heap allocation.
  struct Split {
    Take& take;
    std::string partial;
    bool feedPending = false;
  } split{take, {}, false};
  text::readSpool(buffer.lines, [&split](std::string_view piece) {
    if (split.feedPending && !piece.empty()) {
      piece.remove_prefix(1);
      split.feedPending = false;
    }
    std::string& partial = split.partial;
    while (!piece.empty()) {
      const std::size_t end = piece.find('\r');
      if (end == std::string_view::npos) {
        partial.append(
            piece.substr(0, kLongestHandedLine - std::min(kLongestHandedLine, partial.size())));
        return;
      }
      if (partial.empty()) {
        split.take(piece.substr(0, std::min(end, kLongestHandedLine)));
      } else {
        partial.append(piece.substr(
            0, std::min(end, kLongestHandedLine - std::min(kLongestHandedLine, partial.size()))));
        split.take(std::string_view(partial));
        partial.clear();
      }
      split.feedPending = end + 1 == piece.size();
      piece.remove_prefix(std::min(end + 2, piece.size()));
    }
  });
}

}  // namespace vortelin::extract
