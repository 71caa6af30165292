// The resolved settings of one run. The command line and the configuration file fill them;
// from the status screen on nothing changes them.
#pragma once

#include <string>

#include "extract/session_markers.h"

namespace vortelin::run {

// Every field is a text, as the screens and the extract file show it.
struct RunSettings {
  std::string logPath;      // the mailer log, as written
  std::string extractPath;  // the extract file, as written
  std::string configPath = "VORTELIN.CFG";
  std::string viewMode;     // "ON" or "OFF" once resolved
  std::string nodeAddress;  // zone:net/node.point
  std::string nodeShort;    // zone:net/node
  std::string costText;     // cost per minute in cents, as number text
  std::string appendFlag;   // "YES" when the extract file is appended to
};

// The four marker texts, upper case, all required.
using SessionMarkers = extract::SessionMarkers;

}  // namespace vortelin::run
