// Fuzzes the configuration reader: the first byte chooses which fields the command line already
// filled, the rest is a configuration file. The file is read twice, from a real file through
// readConfigFile and line by line from memory through applyConfigLine, and both must give the
// same settings; then the defaults and the marker test run. Only text::Failure 6 or 13 (a cost
// that cannot be read) and the missing-markers screen may end the step.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/config_file.h"
#include "run/message_screens.h"
#include "run/run_state.h"
#include "text/failure.h"
#include "text/line_reader.h"
#include "text/number_forms.h"

namespace {

using vortelin::run::RunState;

// Stops the fuzzer when a condition the reader guarantees does not hold.
void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// True when the text holds no letter a to z.
bool noLowerCase(std::string_view text) {
  return text.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
}

// The name of the file each input is written to.
char configFileName[] = "/tmp/vortelin-config-fuzz-XXXXXX";

// Removes the file when the process ends.
void removeConfigFile() { std::remove(configFileName); }

// A file in the temporary folder that each input is written to, made once per process.
const std::string& configFilePath() {
  static const std::string path = [] {
    int fd = ::mkstemp(configFileName);
    require(fd >= 0);
    ::close(fd);
    std::atexit(removeConfigFile);
    return std::string(configFileName);
  }();
  return path;
}

// Replaces the file's content with the bytes.
void writeConfigFile(const std::string& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  require(file != nullptr);
  require(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
  require(std::fclose(file) == 0);
}

// A run whose command line filled the fields that the bits of choice select.
void presetCommandLine(RunState& run, std::uint8_t choice) {
  run.console.keySource = [] { return std::string(); };
  run.console.bellSink = [] {};
  if (choice & 1) {
    run.settings.logPath = "cmd.log";
  }
  if (choice & 2) {
    run.settings.extractPath = "cmd.out";
  }
  if (choice & 4) {
    run.settings.viewMode = "ON";
  }
  if (choice & 8) {
    run.settings.costText = "12";
  }
}

// True when two runs hold the same settings and markers.
bool sameSettings(const RunState& a, const RunState& b) {
  const auto& x = a.settings;
  const auto& y = b.settings;
  return x.logPath == y.logPath && x.extractPath == y.extractPath && x.viewMode == y.viewMode &&
         x.costText == y.costText && a.markers.beginText == b.markers.beginText &&
         a.markers.connectText == b.markers.connectText && a.markers.endText == b.markers.endText &&
         a.markers.noConnectText == b.markers.noConnectText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::uint8_t choice = data[0];
  std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

  RunState fromFile;
  presetCommandLine(fromFile, choice);
  fromFile.settings.configPath = configFilePath();
  writeConfigFile(fromFile.settings.configPath, file);
  vortelin::run::readConfigFile(fromFile);

  RunState fromMemory;
  presetCommandLine(fromMemory, choice);
  vortelin::text::LineReader reader = vortelin::text::lineReaderForMemory(file);
  vortelin::text::ReadLine line;
  while (vortelin::text::readLine(reader, line)) {
    vortelin::run::applyConfigLine(fromMemory, line.text);
  }
  require(sameSettings(fromFile, fromMemory));

  RunState& run = fromFile;
  const auto& markers = run.markers;
  require(noLowerCase(markers.beginText) && noLowerCase(markers.connectText) &&
          noLowerCase(markers.endText) && noLowerCase(markers.noConnectText));
  require(noLowerCase(run.settings.viewMode) && noLowerCase(run.settings.costText));

  try {
    vortelin::run::applySettingDefaults(run);
  } catch (const vortelin::text::Failure& failure) {
    require(failure.number == vortelin::text::kOverflow ||
            failure.number == vortelin::text::kTypeMismatch);
    return 0;
  }
  require(!run.settings.logPath.empty() && !run.settings.extractPath.empty());
  require(run.settings.viewMode == "ON" || run.settings.viewMode == "OFF");
  // The resolved cost is a number text that reads back without failure and is not negative.
  require(vortelin::text::numericValue(run.settings.costText) >= 0);

  try {
    vortelin::run::requireMarkers(run);
  } catch (const vortelin::run::RunEnded& ended) {
    require(ended.exitStatus == vortelin::run::kExitFailed);
    require(markers.beginText.empty() || markers.connectText.empty() || markers.endText.empty() ||
            markers.noConnectText.empty());
    return 0;
  }
  require(!markers.beginText.empty() && !markers.connectText.empty() && !markers.endText.empty() &&
          !markers.noConnectText.empty());
  return 0;
}
