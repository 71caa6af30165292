#include "extract/session_buffer.h"

#include <algorithm>

namespace vortelin::extract {

std::string_view timeColumns(std::string_view line) {
  return line.size() > 9 ? line.substr(9, 8) : std::string_view();
}

void emptyBuffer(SessionBuffer& buffer) {
  if (buffer.lineCount == 0) {
    return;
  }
  text::clearSpool(buffer.lines);
  buffer.lineCount = 0;
  buffer.mentionsNode = false;
  buffer.connected = false;
}

void storeLine(SessionBuffer& buffer, std::string_view rawLine, const NodeKeys& keys,
               bool holdsConnect, CommonText common) {
  if (buffer.lineCount == 0) {
    buffer.firstLine.assign(rawLine);
  }
  ++buffer.lineCount;
  buffer.lastTime.assign(timeColumns(rawLine));
  buffer.connected = buffer.connected || holdsConnect;
  if (!buffer.mentionsNode && common != CommonText::kAbsent) {
    buffer.mentionsNode = common == CommonText::kHeld ? commonLineMentionsNode(rawLine, keys)
                                                      : lineMentionsNode(rawLine, keys);
  }
  text::appendToSpool(buffer.lines, rawLine);
  text::appendToSpool(buffer.lines, "\r\n");
}

void forEachStoredLine(const SessionBuffer& buffer,
                       const std::function<void(std::string_view line)>& take) {
  // A line never holds a carriage return (the line reader ends lines there), so the stored
  // bytes split at each CR LF. A piece of the spool may end inside a line, whose start then
  // waits in partial, or between the CR and the LF of a line end.
  std::string partial;
  bool feedPending = false;
  text::readSpool(buffer.lines, [&](std::string_view piece) {
    if (feedPending && !piece.empty()) {
      piece.remove_prefix(1);
      feedPending = false;
    }
    while (!piece.empty()) {
      const std::size_t end = piece.find('\r');
      if (end == std::string_view::npos) {
        partial.append(piece);
        return;
      }
      if (partial.empty()) {
        take(piece.substr(0, end));
      } else {
        partial.append(piece.substr(0, end));
        take(partial);
        partial.clear();
      }
      feedPending = end + 1 == piece.size();
      piece.remove_prefix(std::min(end + 2, piece.size()));
    }
  });
}

}  // namespace vortelin::extract
