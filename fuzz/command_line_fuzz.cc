// Fuzzes the command-line step: any bytes are a command line, its arguments parted by NUL
// bytes (without one, the bytes are one command text). Nothing may escape it. A refusal must
// have an exit status from 0 to 2 and, unless it is help or the version, a one-line reason, and
// its screen must draw; settings that were accepted must be what the rest of the run relies on:
// a node address of the accepted form with its short form, and the switch fields in their
// resolved forms.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "run/command_line.h"
#include "run/message_screens.h"
#include "text/number_forms.h"

namespace {

using vortelin::run::RunSettings;

// zone:net/node.point as the step makes it: the point is always there, possibly empty.
const std::regex kNodeAddress("[0-9]{0,5}:[0-9]{1,5}/[0-9]{1,5}\\.[0-9]{0,5}");

// Stops the fuzzer when a condition the step guarantees does not hold.
void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The checks on the settings a returning step leaves.
void checkSettings(const RunSettings& settings) {
  require(std::regex_match(settings.nodeAddress, kNodeAddress));
  std::size_t point = settings.nodeAddress.rfind('.');
  require(settings.nodeShort == settings.nodeAddress.substr(0, point));
  require(settings.viewMode.empty() || settings.viewMode == "ON");
  require(settings.appendFlag.empty() || settings.appendFlag == "YES");
  if (!settings.costText.empty() && settings.costText != "0") {
    require(vortelin::text::numericValue(settings.costText) > 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vortelin::run::CommandLine commandLine;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(bytes.find('\0', start), bytes.size());
    commandLine.arguments.emplace_back(bytes.substr(start, end - start));
    if (end == bytes.size()) {
      break;
    }
    start = end + 1;
  }
  const vortelin::run::Parsed parsed = vortelin::run::readCommandLine(commandLine);
  if (parsed.refusal) {
    const vortelin::run::Refusal& refusal = *parsed.refusal;
    require(refusal.exitStatus >= 0 && refusal.exitStatus <= 2);
    // A refusal says why in one line; help and the version say nothing of the kind.
    require(refusal.exitStatus == 0 ? refusal.reasonLine.empty()
                                    : refusal.reasonLine.starts_with("vortelin: ") &&
                                          refusal.reasonLine.find('\n') == std::string::npos);
    vortelin::screen::Console console;
    vortelin::run::drawRefusal(console, refusal);
    return 0;
  }
  checkSettings(parsed.settings);
  return 0;
}
