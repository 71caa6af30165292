#include "toll/summary_block.h"

#include "text/number_forms.h"

namespace vortelin::toll {

namespace {

// The minutes field of the cost line is padded to this width before its " = ".
constexpr std::size_t kMinutesFieldWidth = 28;

// Appends one line with a fresh "+" stamp.
void addStampedLine(extract::LogStamper& stamper, std::string& block, std::string_view text) {
  block += extract::makeLogStamp(stamper, '+');
  block += text;
  block += "\r\n";
}

}  // namespace

std::string summaryBlockText(extract::LogStamper& stamper, const TollTotals& totals,
                             std::string_view costText, const SummaryTexts& texts) {
  std::string found = "Found" + text::numericText(totals.sessionsExtracted) + " Xtract";
  if (totals.sessionsExtracted != 1) {
    found += 's';
  }
  found += ',' + text::numericText(totals.tollCalls) + ' ';
  found += totals.tollCalls == 1 ? "was " : "were ";
  found += "toll";

  // Appended piece by piece: g++ 12 at -O3 warns falsely (-Wrestrict) about "(" + a string.
  std::string minutes(1, '(');
  minutes += text::bareNumber(text::divTrunc(totals.billedSeconds, 60));
  minutes += " toll minutes)";
  if (minutes.size() < kMinutesFieldWidth) {
    minutes.resize(kMinutesFieldWidth, ' ');
  }

  std::string block;
  addStampedLine(stamper, block, found);
  addStampedLine(stamper, block,
                 std::string("Actual TOLL session time     = ").append(texts.tollTime));
  addStampedLine(stamper, block,
                 std::string("TelCo will charge me for     = ").append(texts.billedTime));
  addStampedLine(stamper, block, std::string("Cost at ").append(costText).append(" cents/minute "));
  addStampedLine(stamper, block, minutes.append(" = ").append(texts.cost));
  block += " \r\n";
  return block;
}

}  // namespace vortelin::toll
