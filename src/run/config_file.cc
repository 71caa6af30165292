#include "run/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "run/message_screens.h"
#include "text/failure.h"
#include "text/file_io.h"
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

// An optional setting takes a value only while it is still empty, so a value from the command
// line is never replaced and the first one in the file wins.
void takeIfEmpty(std::string& field, const std::string& value) {
  if (!value.empty() && field.empty()) {
    field = value;
  }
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

void applyConfigLine(RunState& run, std::string_view lineAsRead) {
  ConfigLine line{upperCase(lineAsRead), std::string(lineAsRead)};
  if (line.upper.starts_with(';')) {
    return;
  }
  RunSettings& settings = run.settings;
  SessionMarkers& markers = run.markers;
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
        takeIfEmpty(settings.logPath, value.written);
        break;
      case KeyField::kDest:
        takeIfEmpty(settings.extractPath, value.written);
        break;
      case KeyField::kView:
        takeIfEmpty(settings.viewMode, value.upper);
        break;
      case KeyField::kCost:
        takeIfEmpty(settings.costText, value.upper);
        break;
    }
  }
}

void readConfigFile(RunState& run) {
  const std::string& path = run.settings.configPath;
  const OpenedFile file = openRunFile(run.files, FileRole::kConfig, path, O_RDONLY);
  const int fd = file.descriptor.get();
  text::LineReader reader = text::lineReaderForFile(fd, 1 << 16);
  reader.stopRequested = [&run] { return signalPending(run); };
  text::ReadLine line;
  while (text::readLine(reader, line)) {
    applyConfigLine(run, line.text);
  }
}

void applySettingDefaults(RunState& run) {
  RunSettings& settings = run.settings;
  if (settings.logPath.empty()) {
    settings.logPath = "BINKLEY.LOG";
  }
  if (settings.extractPath.empty()) {
    settings.extractPath = "VORTELIN.OUT";
  }
  if (settings.viewMode != "ON" && settings.viewMode != "OFF") {
    settings.viewMode = "OFF";
  }
  double cost = text::numericValue(settings.costText);
  if (cost >= kSingleRangeLimit || cost <= -kSingleRangeLimit) {
    throw text::Failure(text::kOverflow);
  }
  // The number form has no room for a sign, so a cost below 0 counts as none, as on the
  // command line.
  float costPerMinute = static_cast<float>(cost);
  settings.costText = costPerMinute > 0 ? text::bareNumber(costPerMinute) : "0";
}

void requireMarkers(RunState& run) {
  const SessionMarkers& markers = run.markers;
  if (markers.beginText.empty() || markers.connectText.empty() || markers.endText.empty() ||
      markers.noConnectText.empty()) {
    showMissingMarkers(run.console, markers, run.settings.configPath);
  }
}

}  // namespace vortelin::run
