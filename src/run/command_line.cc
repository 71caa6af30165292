#include "run/command_line.h"

#include <algorithm>

#include "run/config_file.h"
#include "run/message_screens.h"
#include "text/failure.h"
#include "text/number_forms.h"

namespace vortelin::run {
namespace {

// The most digits a part of a node address may have.
constexpr std::size_t kMaxPartDigits = 5;

// A part of a node address: at most five digits, possibly none.
bool partPasses(std::string_view part) {
  return part.size() <= kMaxPartDigits &&
         std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Tests a node value. On acceptance gives the full address (".0" added when the value has no
// point) and the position of its point; positions are those of first occurrences, from 0.
bool nodeValueAccepted(std::string_view v, std::string& full, std::size_t& point) {
  std::size_t colon = v.find(':');
  if (colon == std::string_view::npos || !partPasses(v.substr(0, colon))) {
    return false;
  }
  std::size_t slash = v.find('/');
  if (slash == std::string_view::npos || slash < colon + 2 ||
      !partPasses(v.substr(colon + 1, slash - colon - 1))) {
    return false;
  }
  full = v;
  point = v.find('.');
  if (point == std::string_view::npos) {
    full += ".0";
    point = v.size();
  }
  if (point < slash + 2 ||
      !partPasses(std::string_view(full).substr(slash + 1, point - slash - 1))) {
    return false;
  }
  std::string_view pointPart = point < v.size() ? v.substr(point + 1) : std::string_view();
  return partPasses(pointPart);
}

// The usage screen's exit status for a switch token whose letter is unknown: help asked for as
// -?, /? or --help, or a refusal.
int unknownSwitchStatus(std::string_view upperToken) {
  bool helpAsked = (upperToken.size() >= 2 && upperToken[1] == '?') || upperToken == "--HELP";
  return helpAsked ? kExitCompleted : kExitRefused;
}

// The switch name for an upper-case letter, empty when the letter is none of them.
std::string_view switchName(char letter) {
  switch (letter) {
    case 'N':
      return "NODE";
    case 'S':
      return "SOURCE";
    case 'D':
      return "DEST";
    case 'V':
      return "VIDEO";
    case 'C':
      return "CONFIG";
    case 'A':
      return "APPEND";
    case '$':
      return "COST";
    default:
      return "";
  }
}

// The cost value as the settings keep it: "0" when its number is not above 0. A value that
// cannot be read shows the general failure screen and ends the run, since no other screen
// belongs to the command line.
std::string costValue(screen::Console& console, const std::string& value) {
  try {
    return text::numericValue(value) > 0 ? value : "0";
  } catch (const text::Failure& failure) {
    showRunFailure(console, failure.number);
    throw RunEnded{kExitFailed};
  }
}

}  // namespace

std::string commandTextFromArguments(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      text += ' ';
    }
    text += argv[i];
  }
  return text;
}

void readCommandLine(RunState& run, std::string_view commandText) {
  std::string remaining(commandText);
  remaining.erase(0, std::min(remaining.find_first_not_of(' '), remaining.size()));
  if (remaining.empty()) {
    showUsage(run.console, kExitRefused);
  }
  RunSettings& settings = run.settings;
  std::string value;
  std::string name;
  while (!remaining.empty()) {
    readSwitch(run, remaining, value, name);
    if (name == "VIDEO") {
      settings.viewMode = "ON";
    } else if (name == "SOURCE") {
      settings.logPath = value;
    } else if (name == "DEST") {
      settings.extractPath = value;
    } else if (name == "CONFIG") {
      settings.configPath = value;
    } else if (name == "COST") {
      settings.costText = value;
    } else if (name == "APPEND") {
      settings.appendFlag = "YES";
    }
    trimBlanks(remaining);
  }
  if (settings.nodeAddress.empty()) {
    showBadNode(run.console, "0:0/0.0");
  }
}

void readSwitch(RunState& run, std::string& remaining, std::string& value, std::string& name) {
  name.clear();
  trimBlanks(remaining);
  if (remaining.empty()) {
    return;
  }
  std::string token;
  std::size_t blank = remaining.find(' ');
  if (blank == std::string::npos) {
    token = std::move(remaining);
    remaining.clear();
  } else {
    token = remaining.substr(0, blank);
    remaining.erase(0, blank);
    trimBlanks(remaining);
  }
  std::string upperToken = upperCase(token);
  if (upperToken.front() == '?') {
    showUsage(run.console, kExitCompleted);
  }
  if (upperToken.front() != '-' && upperToken.front() != '/') {
    showUsage(run.console, kExitRefused);
  }
  std::string_view found = upperToken.size() >= 2 ? switchName(upperToken[1]) : "";
  if (found.empty()) {
    showUsage(run.console, unknownSwitchStatus(upperToken));
  }
  name = found;
  // Paths keep their letters: the file system tells cases apart.
  bool isPath = name == "SOURCE" || name == "DEST" || name == "CONFIG";
  value = token.size() > 2 ? (isPath ? token.substr(2) : upperToken.substr(2)) : "";
  if (name == "COST") {
    value = costValue(run.console, value);
  }
  if (name == "SOURCE" && upperCase(value) == "HIT") {
    showJokeScreen(run.console);
    throw RunEnded{kExitRefused};
  }
  if (name == "NODE") {
    validateNodeAddress(run, value);
  }
}

void validateNodeAddress(RunState& run, std::string_view value) {
  std::string full;
  std::size_t point = 0;
  if (!nodeValueAccepted(value, full, point)) {
    showBadNode(run.console, value);
  }
  run.settings.nodeAddress = full;
  run.settings.nodeShort = full.substr(0, point);
}

}  // namespace vortelin::run
