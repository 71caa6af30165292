#include "run/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "run/message_screens.h"
#include "text/failure.h"
#include "text/file_io.h"
#include "text/letters.h"
#include "text/line_reader.h"
#include "text/number_forms.h"

namespace vortelin::run {
namespace {

// The largest magnitude that still rounds to a finite single-precision real: halfway between
// the largest float and 2^128, where rounding to nearest even goes up.
constexpr double kSingleRangeLimit = 0x1.ffffffp+127;

// The fields a key fills.
enum class KeyField { kBegin, kConnect, kEnd, kNoConnect, kSource, kDest, kView, kCost };

struct ConfigKey {
  std::string_view name;
  KeyField field;
};

// The keys in the order in which each line is tested.
constexpr std::array<ConfigKey, 8> kKeys = {{
    {"BEGINTEXT", KeyField::kBegin},
    {"CONNECT", KeyField::kConnect},
    {"ENDTEXT", KeyField::kEnd},
    {"NOCONNECT", KeyField::kNoConnect},
    {"SOURCE", KeyField::kSource},
    {"DEST", KeyField::kDest},
    {"VIEW", KeyField::kView},
    {"COST", KeyField::kCost},
}};

// Removes the same blanks from both ends of both texts of a line.
void trimBoth(ConfigLine& line) {
  const text::TrimmedPart part = text::trimmedPart(line.upper);
  line.upper = line.upper.substr(part.first, part.length);
  line.written = line.written.substr(part.first, part.length);
}

// A marker takes every non-empty value, so the last one in the file wins.
void takeMarker(std::string& marker, const std::string& value) {
  if (!value.empty()) {
    marker = value;
  }
}

// A setting takes a value only while it is still empty, so the first one in the file wins.
void takeIfEmpty(std::string& field, const std::string& value) {
  if (!value.empty() && field.empty()) {
    field = value;
  }
}

// What the command line set, or else what the file says.
std::string either(const std::string& commandLine, const std::string& file) {
  return commandLine.empty() ? file : commandLine;
}

// The cost per minute in its number form. A cost that cannot be read, or lies beyond the range
// of a single-precision real, throws text::Failure 13 or 6.
std::string costNumber(const std::string& costText) {
  const double cost = text::numericValue(costText);
  if (cost >= kSingleRangeLimit || cost <= -kSingleRangeLimit) {
    throw text::Failure(text::kOverflow);
  }
  // The number form has no room for a sign, so a cost below 0 counts as none, as on the
  // command line.
  const auto costPerMinute = static_cast<float>(cost);
  return costPerMinute > 0 ? text::bareNumber(costPerMinute) : "0";
}

bool anyMarkerMissing(const SessionMarkers& markers) {
  return markers.beginText.empty() || markers.connectText.empty() || markers.endText.empty() ||
         markers.noConnectText.empty();
}

}  // namespace

void configValue(std::string_view key, ConfigLine& value, ConfigLine& line) {
  value.upper.clear();
  value.written.clear();
  if (!line.upper.starts_with(key)) {
    return;
  }
  line.upper.erase(0, key.size());
  line.written.erase(0, key.size());
  trimBoth(line);
  value = line;
}

void takeConfigLine(ConfigFile& file, std::string_view lineAsRead) {
  ConfigLine line{text::upperCase(lineAsRead), std::string(lineAsRead)};
  if (line.upper.starts_with(';')) {
    return;
  }
  SessionMarkers& markers = file.markers;
  ConfigLine value;
  for (const ConfigKey& key : kKeys) {
    configValue(key.name, value, line);
    switch (key.field) {
      case KeyField::kBegin:
        takeMarker(markers.beginText, value.upper);
        break;
      case KeyField::kConnect:
        takeMarker(markers.connectText, value.upper);
        break;
      case KeyField::kEnd:
        takeMarker(markers.endText, value.upper);
        break;
      case KeyField::kNoConnect:
        takeMarker(markers.noConnectText, value.upper);
        break;
      case KeyField::kSource:
        takeIfEmpty(file.logPath, value.written);
        break;
      case KeyField::kDest:
        takeIfEmpty(file.extractPath, value.written);
        break;
      case KeyField::kView:
        takeIfEmpty(file.viewMode, value.upper);
        break;
      case KeyField::kCost:
        takeIfEmpty(file.costText, value.upper);
        break;
    }
  }
}

ConfigFile readConfigText(std::string_view text) {
  ConfigFile file;
  text::LineReader reader = text::lineReaderForMemory(text);
  text::ReadLine line;
  while (text::readLine(reader, line)) {
    takeConfigLine(file, line.text);
  }
  return file;
}

ConfigFile readConfigFile(RunFiles& files, const std::string& path) {
  const OpenedFile opened = openRunFile(files, FileRole::kConfig, path, O_RDONLY);
  const int fd = opened.descriptor.get();
  // One byte past the limit is read, so that a longer file (or a device that never ends) is told
  // from one that just fits, and nothing more is held.
  text::LineReader reader = text::lineReaderForFile(fd, 1 << 16, kConfigFileLimit + 1);
  reader.signalPending = files.pendingSignal;
  ConfigFile file;
  text::ReadLine line;
  std::uint64_t taken = 0;
  while (text::readLine(reader, line)) {
    taken += line.bytesTaken;
    if (taken > kConfigFileLimit) {
      throw text::OpenFailure(path, text::kDeviceIoError, 0,
                              "larger than 1 MiB, which no configuration file is");
    }
    takeConfigLine(file, line.text);
  }
  return file;
}

Parsed resolveSettings(const RunSettings& commandLine, const ConfigFile& file) {
  Parsed resolved{commandLine, std::nullopt};
  RunSettings& settings = resolved.settings;
  settings.logPath = either(commandLine.logPath, file.logPath);
  settings.extractPath = either(commandLine.extractPath, file.extractPath);
  settings.viewMode = either(commandLine.viewMode, file.viewMode);
  if (settings.logPath.empty()) {
    settings.logPath = "BINKLEY.LOG";
  }
  if (settings.extractPath.empty()) {
    settings.extractPath = "VORTELIN.OUT";
  }
  // "-" names standard output, as it names standard input for a log.
  for (std::string* path : {&settings.extractPath, &settings.reportPath}) {
    if (*path == "-") {
      *path = "/dev/stdout";
    }
  }
  if (settings.viewMode != "ON" && settings.viewMode != "OFF") {
    settings.viewMode = "OFF";
  }
  try {
    settings.costText = costNumber(either(commandLine.costText, file.costText));
  } catch (const text::Failure& failure) {
    resolved.refusal = runFailureRefusal(failure.number, failureLine(failure));
    return resolved;
  }
  if (anyMarkerMissing(file.markers)) {
    resolved.refusal = missingMarkersRefusal(file.markers, settings.configPath);
  }
  return resolved;
}

}  // namespace vortelin::run
