#include "extract/session_buffer.h"

namespace vortelin::extract {

std::string_view timeColumns(std::string_view line) {
  return line.size() > 9 ? line.substr(9, 8) : std::string_view();
}

void emptyBuffer(SessionBuffer& buffer) {
  if (buffer.lineCount == 0) {
    return;
  }
  text::clearSpool(buffer.lines);
  buffer.unsettled = {};
  buffer.lineCount = 0;
  buffer.mentionsNode = false;
  buffer.connected = false;
}

void storeLine(SessionBuffer& buffer, std::string_view rawLine, const NodeKeys& keys,
               bool holdsConnect, CommonText common, text::Spool* wholeLine) {
  settleBuffer(buffer);
  if (buffer.lineCount == 0) {
    buffer.firstLine.assign(rawLine);
  }
  ++buffer.lineCount;
  buffer.lastTime.assign(timeColumns(rawLine));
  buffer.connected = buffer.connected || holdsConnect;
  if (!buffer.mentionsNode && common != CommonText::kAbsent) {
    buffer.mentionsNode = wholeLine != nullptr ? spooledLineMentionsNode(*wholeLine, keys)
                          : common == CommonText::kMentionsNode ? true
                          : common == CommonText::kHeld ? commonLineMentionsNode(rawLine, keys)
                                                        : lineMentionsNode(rawLine, keys);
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

void storeFollowingLine(SessionBuffer& buffer, std::string_view stored, std::string_view rawLine,
                        const NodeKeys& keys, bool holdsConnect, CommonText common) {
  ++buffer.lineCount;
  buffer.connected = buffer.connected || holdsConnect;
  buffer.lastTime.assign(timeColumns(rawLine));
  if (!buffer.mentionsNode && common != CommonText::kAbsent) {
    buffer.mentionsNode = common == CommonText::kMentionsNode ? true
                          : common == CommonText::kHeld ? commonLineMentionsNode(rawLine, keys)
                                                        : lineMentionsNode(rawLine, keys);
  }
  if (!buffer.unsettled.empty() &&
      buffer.unsettled.data() + buffer.unsettled.size() != stored.data()) {
    settleBuffer(buffer);
  }
  buffer.unsettled =
      buffer.unsettled.empty()
          ? stored
          : std::string_view(buffer.unsettled.data(), buffer.unsettled.size() + stored.size());
}

void copyUnsettled(SessionBuffer& buffer) {
  const std::string_view bytes = buffer.unsettled;
  buffer.unsettled = {};
  text::appendToSpool(buffer.lines, bytes);
}

}  // namespace vortelin::extract
