#include "extract/session_filter.h"

#include <string>
#include <string_view>

#include "extract/log_stamp.h"
#include "extract/node_keys.h"
#include "extract/text_search.h"
#include "screen/status_screen.h"
#include "text/failure.h"

namespace vortelin::extract {

namespace {

// Characters 10 to 17 of a line, as many of them as it has: the mailer's time of day.
std::string timeColumns(const std::string& line) {
  return line.size() > 9 ? line.substr(9, 8) : std::string();
}

// True when any buffered line mentions the node.
bool mentionsNode(const run::RunState& run, std::size_t lineCount) {
  const NodeKeys keys = nodeKeys(run.settings.nodeAddress, run.settings.nodeShort);
  for (std::size_t i = 0; i < lineCount; ++i) {
    if (lineMentionsNode(run.buffer.slots[i], keys)) {
      return true;
    }
  }
  return false;
}

// Appends the session as one block, then counts it and records it in the table.
void extractSession(run::RunState& run, std::size_t lineCount) {
  SessionBuffer& buffer = run.buffer;
  const bool toll = containsFolded(buffer.slots[0], run.markers.beginText);

  std::string block = makeLogStamp(run, '!');
  block += toll ? "Xtracting Outgoing (TOLL) Call\r\n" : "Xtracting Incoming Call\r\n";
  block += "\r\n";
  for (std::size_t i = 0; i < lineCount; ++i) {
    block += buffer.slots[i];
    block += "\r\n";
  }
  block += "\r\n";
  try {
    run.appendBlock(run.settings.extractPath, block);
  } catch (const text::OpenFailure& failure) {
    // Only the summary block's open shows the open-failure screen.
    throw text::Failure(failure.number, failure.errorNumber, failure.path);
  }

  ++run.counters.sessionsExtracted;
  if (toll) {
    ++run.counters.tollCalls;
  }
  run.table.rows.push_back(SessionRow{timeColumns(buffer.slots[0]),
                                      timeColumns(buffer.slots[lineCount - 1]),
                                      toll ? "TOLL" : "FREE"});
  for (std::size_t i = 0; i < lineCount; ++i) {
    screen::showViewLine(run, buffer.slots[i], run::kHighlightColour);
  }
}

}  // namespace

void flushSession(run::RunState& run) {
  SessionBuffer& buffer = run.buffer;
  const auto lineCount = static_cast<std::size_t>(buffer.nextSlot > 1 ? buffer.nextSlot - 1 : 0);
  if (lineCount > 0 && mentionsNode(run, lineCount)) {
    extractSession(run, lineCount);
  } else {
    for (std::size_t i = 0; i < lineCount; ++i) {
      screen::showViewLine(run, buffer.slots[i], run::kNormalColour);
    }
  }
  screen::updateProgress(run);
  buffer.nextSlot = 1;
}

}  // namespace vortelin::extract
