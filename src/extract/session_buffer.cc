/*
 * Collects a session's lines in a spool and notes, as they arrive, the first line, the latest time
 * and whether the node or a connection appeared. Lines stored in place stay outside the spool
 * until copyUnsettled moves them in, which must happen before a later line is appended.
 */
#include "extract/session_buffer.h"

namespace vortelin::extract {

void storeLine(SessionBuffer& buffer, std::string_view rawLine, const NodeKeys& keys,
               bool holdsConnect, CommonText common, text::Spool* wholeLine) {
  settleBuffer(buffer);
  if (buffer.lineCount == 0) {
    buffer.firstLine.assign(rawLine);
    buffer.first = buffer.firstLine;
    buffer.firstInPlace = false;
  }
  ++buffer.lineCount;
  buffer.lastTime.assign(timeColumns(rawLine));
  buffer.lastInPlace = false;
  buffer.connected = buffer.connected || holdsConnect;
  if (!buffer.mentionsNode && common != CommonText::kAbsent) {
    // Must run before the drain below empties the spool; rawLine is only the line's beginning, so
    // a key further on would be missed.
    if (wholeLine != nullptr) {
      buffer.mentionsNode = spooledLineMentionsNode(*wholeLine, keys);
    } else {
      testStoredLine(buffer, rawLine, keys, common);
    }
  }
  if (wholeLine != nullptr) {
    text::drainSpool(*wholeLine, [&buffer](std::string_view piece) {
      text::appendToSpool(buffer.lines, piece);
    });
  } else {
    text::appendToSpool(buffer.lines, rawLine);
  }
  text::appendToSpool(buffer.lines, "\r\n");
}

void testStoredLine(SessionBuffer& buffer, std::string_view rawLine, const NodeKeys& keys,
                    CommonText common) {
  // Assigns rather than ors, so callers ask only while mentionsNode is still false.
  buffer.mentionsNode = common == CommonText::kMentionsNode ? true
                        : common == CommonText::kHeld       ? commonLineMentionsNode(rawLine, keys)
                                                            : lineMentionsNode(rawLine, keys);
}

void copyUnsettled(SessionBuffer& buffer) {
  const std::string_view bytes = buffer.unsettled;
  buffer.unsettled = {};
  // The first line may view the same in-place bytes, so it needs its own copy too.
  if (buffer.firstInPlace) {
    buffer.firstLine.assign(buffer.first);
    buffer.first = buffer.firstLine;
    buffer.firstInPlace = false;
  }
  if (buffer.lastInPlace) {
    buffer.lastTime.assign(timeColumns(buffer.lastLine));
    buffer.lastInPlace = false;
  }
  text::appendToSpool(buffer.lines, bytes);
}

}  // namespace vortelin::extract
