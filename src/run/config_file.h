// The configuration file: the four session markers, and the log path, the extract path, the view
// mode and the cost per minute where the command line left them empty; then the defaults after
// the file and the test that every marker is set.
//
// Every line is compared in upper case. The values of SOURCE and DEST are file paths and keep
// their letters as written, cut from the line at the same positions as the upper-case value.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"
#include "text/letters.h"

namespace vortelin::run {

// The upper-case copy and the trimming of blanks that every comparison of the settings uses.
using text::trimBlanks;
using text::upperCase;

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

// Applies one line of the configuration file, as read, to the settings and the markers: a
// marker takes the last non-empty value, SOURCE, DEST, VIEW and COST fill only an empty field.
void applyConfigLine(RunState& run, std::string_view lineAsRead);

// Reads the file at run.settings.configPath to its end, applies every line and closes the file,
// and notes which file it was in run.configIdentity. A file that cannot be opened, or a
// directory, throws text::OpenFailure with the path; a failed read throws text::Failure with its
// number.
void readConfigFile(RunState& run);

// The defaults after the file: BINKLEY.LOG and VORTELIN.OUT for empty paths, view mode OFF unless
// ON, and the cost brought to its number form ("0" for a cost below 0). A cost that cannot be
// read, or lies beyond the range of a single-precision real, throws text::Failure 13 or 6.
void applySettingDefaults(RunState& run);

// Shows the missing-markers screen, which ends the run, when one of the four markers is empty.
void requireMarkers(RunState& run);

}  // namespace vortelin::run
