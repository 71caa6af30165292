#include "extract/session_filter.h"

namespace vortelin::extract {

SessionVerdict judgeSession(const SessionBuffer& buffer, const LineNeedles& needles) {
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

std::string_view sessionHeadLines(bool toll) {
  return toll ? "Xtracting Outgoing (TOLL) Call\r\n\r\n" : "Xtracting Incoming Call\r\n\r\n";
}

}  // namespace vortelin::extract
