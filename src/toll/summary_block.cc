/*
 * Turns a run's counters and the caller's ready-made time and cost texts into the closing block of
 * the extract file. summaryBlockText builds the whole block in memory, and writeSummaryBlock hands
 * it to the run's appendBlock in one call. Stamps are drawn while the lines are added, so the
 * order of the addStampedLine calls is also the order of the stamps.
 */
#include "toll/summary_block.h"

#include "extract/log_stamp.h"
#include "text/failure.h"
#include "text/number_forms.h"

namespace vortelin::toll {

namespace {

// The minutes field of the cost line is padded to this width before its " = ".
constexpr std::size_t kMinutesFieldWidth = 28;

// Appends one line with a fresh "+" stamp.
void addStampedLine(run::RunState& run, std::string& block, std::string_view text) {
  block += extract::makeLogStamp(run, '+');
  block += text;
  block += "\r\n";
}

}  // namespace

std::string summaryBlockText(run::RunState& run, std::string_view tollTime,
                             std::string_view billedTime, std::string_view costText) {
  const run::RunCounters& counters = run.counters;
  std::string found = "Found" + text::numericText(counters.sessionsExtracted) + " Xtract";
  if (counters.sessionsExtracted != 1) {
    found += 's';
  }
  found += ',' + text::numericText(counters.tollCalls) + ' ';
  found += counters.tollCalls == 1 ? "was " : "were ";
  found += "toll";

  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) about "(" + a string.
  std::string minutes(1, '(');
  // Seconds past the last whole minute are dropped: 150 billed seconds count as 2 minutes.
  minutes += text::bareNumber(text::divTrunc(counters.billedSeconds, 60));
  minutes += " toll minutes)";
  // The test is needed because resize would cut a text that is already longer.
  if (minutes.size() < kMinutesFieldWidth) {
    minutes.resize(kMinutesFieldWidth, ' ');
  }

  std::string block;
  addStampedLine(run, block, found);
  addStampedLine(run, block, std::string("Actual TOLL session time     = ").append(tollTime));
  addStampedLine(run, block, std::string("TelCo will charge me for     = ").append(billedTime));
  addStampedLine(run, block, "Cost at " + run.settings.costText + " cents/minute ");
  addStampedLine(run, block, minutes.append(" = ").append(costText));
  // The sixth line goes in directly, since it carries no stamp.
  block += " \r\n";
  return block;
}

void writeSummaryBlock(run::RunState& run, std::string_view tollTime, std::string_view billedTime,
                       std::string_view costText) {
  const std::string block = summaryBlockText(run, tollTime, billedTime, costText);
  try {
    run.appendBlock(run.settings.extractPath, block);
  } catch (const text::OpenFailure& failure) {
    // Reports the run's openTarget with the caught failure's numbers and reason; other exceptions
    // pass through unchanged.
    throw text::OpenFailure(run.openTarget, failure.number, failure.errorNumber, failure.reason);
  }
}

}  // namespace vortelin::toll
