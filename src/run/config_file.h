// The configuration file: the four session markers, and the log path, the extract path, the view
// mode and the cost per minute; then the settings of the run resolved from the command line, the
// file and the defaults, in that order, and the test that every marker is set.
//
// Every line is compared in upper case. The values of SOURCE and DEST are file paths and keep
// their letters as written, cut from the line at the same positions as the upper-case value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "run/command_line.h"
#include "run/run_files.h"
#include "run/settings.h"

namespace vortelin::run {

// What the configuration file says. A marker takes the last non-empty value in the file, the
// other fields the first one; a field the file never sets is empty.
// The largest configuration file read; one holds a handful of short lines.
inline constexpr std::size_t kConfigFileLimit = 1 << 20;

struct ConfigFile {
  SessionMarkers markers;   // upper case
  std::string logPath;      // SOURCE, as written
  std::string extractPath;  // DEST, as written
  std::string viewMode;     // VIEW, upper case
  std::string costText;     // COST, upper case
};

// A configuration line being taken apart: its upper-case text and the same text as written.
// Both always have the same length and their blanks at the same positions.
struct ConfigLine {
  std::string upper;
  std::string written;
};

// When the line begins with the key (upper case), cuts the key from its front, trims the blanks
// at both ends of the rest, and makes the value a copy of that rest; otherwise the line stays and
// the value is empty. Cutting the line itself lets one line set several keys: the value of a key
// may begin with a key tested after it.
void configValue(std::string_view key, ConfigLine& value, ConfigLine& line);

// Takes one line of the configuration file, as read, into what the file says.
void takeConfigLine(ConfigFile& file, std::string_view lineAsRead);

// What a configuration text says, its lines ended as the log's are (CR LF, LF or CR; character
// 26 ends the text, character 0 is dropped).
ConfigFile readConfigText(std::string_view text);

// Reads the file at path to its end as the run's configuration file (see claimFile) and closes
// it. A file that cannot be opened, or a directory, throws text::OpenFailure with the path; a
// failed read throws text::Failure with its number; a signal that asks the run to end ends the
// read with text::SignalEnded.
//
// A file of more than kConfigFileLimit bytes throws text::OpenFailure naming it and the limit;
// no more than one byte past the limit is read.
ConfigFile readConfigFile(RunFiles& files, const std::string& path);

// The run's settings: what the command line set, else what the file says, else the defaults
// (BINKLEY.LOG and VORTELIN.OUT for empty paths, view mode OFF unless ON), with the cost brought
// to its number form ("0" for a cost below 0). Refuses on the general failure screen for a cost
// that cannot be read (13) or lies beyond the range of a single-precision real (6), then on the
// missing-markers screen when one of the file's four markers is empty.
Parsed resolveSettings(const RunSettings& commandLine, const ConfigFile& file);

}  // namespace vortelin::run
