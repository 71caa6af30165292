#include "extract/session_filter.h"

namespace vortelin::extract {

SessionVerdict judgeSession(const SessionBuffer& buffer, const LineNeedles& needles) {
  SessionVerdict verdict;
  verdict.startTime = timeColumns(buffer.firstLine);
  verdict.endTime = buffer.lastTime;
  verdict.toll = containsFolded(buffer.firstLine, needles.begin);
  verdict.connected = buffer.connected;
  verdict.extracted = buffer.mentionsNode;
  verdict.lineCount = buffer.lineCount;
  verdict.firstLine = buffer.firstLine;
  return verdict;
}

std::string sessionHeadText(std::string_view stamp, bool toll) {
  std::string head(stamp);
  head += toll ? "Xtracting Outgoing (TOLL) Call\r\n" : "Xtracting Incoming Call\r\n";
  head += "\r\n";
  return head;
}

}  // namespace vortelin::extract
