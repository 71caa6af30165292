// Fuzzes the configuration reader: the first byte chooses which fields the command line already
// filled, the rest is a configuration file. The file is read twice, from a real file through
// readConfigFile and from memory through readConfigText, and both must say the same; then the
// settings are resolved. Only a cost that cannot be read (failure 6 or 13) and missing markers
// may refuse the run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/config_file.h"
#include "run/message_screens.h"
#include "run/platform.h"
#include "text/failure.h"
#include "text/number_forms.h"

namespace {

using vortelin::run::ConfigFile;
using vortelin::run::RunSettings;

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

// The settings of a command line that filled the fields the bits of choice select.
RunSettings presetCommandLine(std::uint8_t choice) {
  RunSettings settings;
  if (choice & 1) {
    settings.logPath = "cmd.log";
  }
  if (choice & 2) {
    settings.extractPath = "cmd.out";
  }
  if (choice & 4) {
    settings.viewMode = "ON";
  }
  if (choice & 8) {
    settings.costText = "12";
  }
  return settings;
}

// True when two readings say the same.
bool sameFile(const ConfigFile& a, const ConfigFile& b) {
  return a.logPath == b.logPath && a.extractPath == b.extractPath && a.viewMode == b.viewMode &&
         a.costText == b.costText && a.markers.beginText == b.markers.beginText &&
         a.markers.connectText == b.markers.connectText && a.markers.endText == b.markers.endText &&
         a.markers.noConnectText == b.markers.noConnectText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  std::uint8_t choice = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  writeConfigFile(configFilePath(), bytes);
  vortelin::run::RunFiles files(vortelin::run::diskFiles());
  const ConfigFile fromFile = vortelin::run::readConfigFile(files, configFilePath());
  const ConfigFile fromMemory = vortelin::run::readConfigText(bytes);
  require(identityOf(files, vortelin::run::FileRole::kConfig).known &&
          sameFile(fromFile, fromMemory));

  const auto& markers = fromFile.markers;
  require(noLowerCase(markers.beginText) && noLowerCase(markers.connectText) &&
          noLowerCase(markers.endText) && noLowerCase(markers.noConnectText));
  require(noLowerCase(fromFile.viewMode) && noLowerCase(fromFile.costText));

  const vortelin::run::Parsed resolved =
      vortelin::run::resolveSettings(presetCommandLine(choice), fromFile);
  const RunSettings& settings = resolved.settings;
  const bool markerMissing = markers.beginText.empty() || markers.connectText.empty() ||
                             markers.endText.empty() || markers.noConnectText.empty();
  if (resolved.refusal) {
    const vortelin::run::Refusal& refusal = *resolved.refusal;
    require(refusal.exitStatus == vortelin::run::kExitFailed &&
            refusal.reasonLine.starts_with("vortelin: "));
    if (refusal.screen == vortelin::run::RefusalScreen::kRunFailure) {
      require(refusal.failureNumber == vortelin::text::kOverflow ||
              refusal.failureNumber == vortelin::text::kTypeMismatch);
      return 0;
    }
    require(refusal.screen == vortelin::run::RefusalScreen::kMissingMarkers && markerMissing);
  } else {
    require(!markerMissing);
  }
  require(!settings.logPath.empty() && !settings.extractPath.empty());
  require(settings.viewMode == "ON" || settings.viewMode == "OFF");
  // The resolved cost is a number text that reads back without failure and is not negative.
  require(vortelin::text::numericValue(settings.costText) >= 0);
  return 0;
}
