#include "run/command_line.h"

#include <algorithm>
#include <array>
#include <optional>

#include "run/config_file.h"
#include "run/message_screens.h"
#include "text/calendar.h"
#include "text/failure.h"
#include "text/letters.h"
#include "text/number_forms.h"
#include "toll/report_format.h"

namespace vortelin::run {
namespace {

// The most digits a part of a node address may have.
constexpr std::size_t kMaxPartDigits = 5;

using text::digitsValue;
using text::isDigit;
using text::lowerCase;

// A part of a node address: at most five digits, possibly none.
bool partPasses(std::string_view part) {
  return part.size() <= kMaxPartDigits && std::all_of(part.begin(), part.end(), isDigit);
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

// What a switch or a long option sets.
enum class Option {
  kNode,
  kConfig,
  kLog,
  kExtract,
  kCost,
  kView,
  kAppend,
  kQuiet,
  kHelp,
  kVersion,
  kReport,
  kReportFile,
  kYear,
  kFrom,
  kTo,
  kMonth,
  kTariff,
};

// The option of an upper-case switch letter, none when the letter is not a switch.
std::optional<Option> switchOption(char letter) {
  switch (letter) {
    case 'N':
      return Option::kNode;
    case 'S':
      return Option::kLog;
    case 'D':
      return Option::kExtract;
    case 'V':
      return Option::kView;
    case 'C':
      return Option::kConfig;
    case 'A':
      return Option::kAppend;
    case '$':
      return Option::kCost;
    case 'Q':
      return Option::kQuiet;
    default:
      return std::nullopt;
  }
}

// The switches whose letter is followed by a value; the others ignore what follows the letter.
bool switchTakesValue(Option option) {
  return option == Option::kNode || option == Option::kLog || option == Option::kExtract ||
         option == Option::kConfig || option == Option::kCost;
}

struct LongOption {
  std::string_view name;  // upper case
  Option option;
  bool takesValue;
};

constexpr std::array<LongOption, 17> kLongOptions = {{
    {"NODE", Option::kNode, true},
    {"CONFIG", Option::kConfig, true},
    {"LOG", Option::kLog, true},
    {"EXTRACT", Option::kExtract, true},
    {"COST", Option::kCost, true},
    {"VIEW", Option::kView, false},
    {"APPEND", Option::kAppend, false},
    {"QUIET", Option::kQuiet, false},
    {"HELP", Option::kHelp, false},
    {"VERSION", Option::kVersion, false},
    {"REPORT", Option::kReport, true},
    {"REPORT-FILE", Option::kReportFile, true},
    {"YEAR", Option::kYear, true},
    {"FROM", Option::kFrom, true},
    {"TO", Option::kTo, true},
    {"MONTH", Option::kMonth, true},
    {"TARIFF", Option::kTariff, true},
}};

// Digits at the given positions of a text of the given length, and the other characters as in
// the pattern: "YYYY-MM-DD" and the like, where Y, M and D stand for digits.
bool matchesPattern(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digitWanted = pattern[i] == 'Y' || pattern[i] == 'M' || pattern[i] == 'D';
    if (digitWanted ? !isDigit(text[i]) : text[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

// YYYY-MM with a month from 01 to 12.
bool isMonth(std::string_view text) {
  if (!matchesPattern(text, "YYYY-MM")) {
    return false;
  }
  const int month = digitsValue(text.substr(5, 2));
  return month >= 1 && month <= 12;
}

// YYYY-MM-DD naming a day of the calendar.
bool isDate(std::string_view text) {
  if (!matchesPattern(text, "YYYY-MM-DD") || !isMonth(text.substr(0, 7))) {
    return false;
  }
  return text::isCalendarDay(digitsValue(text.substr(0, 4)), digitsValue(text.substr(5, 2)),
                             digitsValue(text.substr(8, 2)));
}

// Whether an argument can be the value of a value switch before it: one that begins with none
// of the prefixes, or "-" alone, which names standard input.
bool canBeValue(std::string_view argument) {
  return argument == "-" ||
         (argument.empty() || (argument[0] != '-' && argument[0] != '/' && argument[0] != '?'));
}

// The command-line step in progress: the arguments and the next one to be read.
struct Parser {
  RunState& run;
  const std::vector<std::string>& arguments;
  std::size_t next = 0;
  bool optionsEnded = false;

  // The usage screen for a refused argument.
  [[noreturn]] void refuse(std::string_view argument, std::string_view reason) const {
    showUsage(run.console, kExitRefused, reasonLine(argument, reason));
  }
};

// The cost value as the settings keep it: "0" when its number is not above 0. A value that
// cannot be read shows the general failure screen and ends the run, since no other screen
// belongs to the command line.
std::string costValue(screen::Console& console, const std::string& value,
                      std::string_view argument) {
  try {
    return text::numericValue(value) > 0 ? value : "0";
  } catch (const text::Failure& failure) {
    showRunFailure(console, failure.number);
    throw RunEnded{kExitFailed, reasonLine(argument, failure.number == text::kOverflow
                                                         ? "the cost is out of range"
                                                         : "the cost is not a number")};
  }
}

// A value of the report and tariff options, kept once its form is right.
void takeChecked(Parser& parser, std::string& field, const std::string& value, bool formRight,
                 std::string_view argument, std::string_view expected) {
  if (!formRight) {
    parser.refuse(argument, expected);
  }
  field = value;
}

// Sets what an option sets. The argument is the one named in a refusal; shortForm tells a
// switch from a long option.
void applyOption(Parser& parser, Option option, const std::string& value, std::string_view argument,
                 bool shortForm) {
  RunState& run = parser.run;
  RunSettings& settings = run.settings;
  switch (option) {
    case Option::kNode:
      validateNodeAddress(run, upperCase(value), argument);
      break;
    case Option::kLog:
      if (shortForm && upperCase(value) == "HIT") {
        showJokeScreen(run.console);
        throw RunEnded{kExitRefused,
                       reasonLine(argument, "refused as a log name (./HIT names that file)")};
      }
      settings.logPath = value;
      break;
    case Option::kExtract:
      settings.extractPath = value;
      break;
    case Option::kConfig:
      settings.configPath = value;
      break;
    case Option::kCost:
      settings.costText = costValue(run.console, upperCase(value), argument);
      break;
    case Option::kView:
      settings.viewMode = "ON";
      break;
    case Option::kAppend:
      settings.appendFlag = "YES";
      break;
    case Option::kQuiet:
      settings.quiet = true;
      break;
    case Option::kHelp:
      showUsage(run.console, kExitCompleted);
    case Option::kVersion:
      settings.versionAsked = true;
      throw RunEnded{kExitCompleted, {}};
    case Option::kReport: {
      const std::string format = lowerCase(value);
      takeChecked(parser, settings.reportFormat, format,
                  toll::reportFormatNamed(format).has_value(), argument,
                  "not " + toll::reportFormatList());
      break;
    }
    case Option::kReportFile:
      settings.reportPath = value;
      break;
    case Option::kYear:
      takeChecked(parser, settings.reportYear, value, matchesPattern(value, "YYYY"), argument,
                  "not a year (YYYY)");
      break;
    case Option::kFrom:
      takeChecked(parser, settings.fromDate, value, isDate(value), argument,
                  "not a date (YYYY-MM-DD)");
      break;
    case Option::kTo:
      takeChecked(parser, settings.toDate, value, isDate(value), argument,
                  "not a date (YYYY-MM-DD)");
      break;
    case Option::kMonth:
      takeChecked(parser, settings.reportMonth, value, isMonth(value), argument,
                  "not a month (YYYY-MM)");
      break;
    case Option::kTariff:
      settings.tariffPath = value;
      break;
  }
}

// A long option, the token being "--" and the rest. endsArgument tells whether the next argument
// may hold its value.
void readLongOption(Parser& parser, const std::string& token, bool endsArgument) {
  const std::string_view body = std::string_view(token).substr(2);
  if (body.empty()) {
    parser.optionsEnded = true;
    return;
  }
  const std::size_t equals = body.find('=');
  const std::string name = upperCase(body.substr(0, equals));
  const auto found = std::find_if(kLongOptions.begin(), kLongOptions.end(),
                                  [&name](const LongOption& o) { return o.name == name; });
  if (found == kLongOptions.end()) {
    parser.refuse(token, "unknown option");
  }
  if (!found->takesValue) {
    if (equals != std::string_view::npos) {
      parser.refuse(token, "takes no value");
    }
    applyOption(parser, found->option, {}, token, false);
    return;
  }
  std::string value;
  std::string_view argument = token;
  if (equals != std::string_view::npos) {
    value = body.substr(equals + 1);
  } else if (endsArgument && parser.next < parser.arguments.size()) {
    argument = parser.arguments[parser.next++];
    value = argument;
  }
  if (value.empty()) {
    parser.refuse(argument, "needs a value");
  }
  applyOption(parser, found->option, value, argument, false);
}

// A switch token: prefix, letter, value.
void readSwitchToken(Parser& parser, const std::string& token, bool endsArgument) {
  screen::Console& console = parser.run.console;
  const std::string upperToken = upperCase(token);
  if (upperToken.front() == '?') {
    showUsage(console, kExitCompleted);
  }
  if (upperToken.front() != '-' && upperToken.front() != '/') {
    parser.refuse(token, "not a switch");
  }
  if (upperToken.size() < 2) {
    parser.refuse(token, "no switch letter");
  }
  if (upperToken[1] == '?') {
    showUsage(console, kExitCompleted);
  }
  const std::optional<Option> option = switchOption(upperToken[1]);
  if (!option) {
    parser.refuse(token, "unknown switch");
  }
  std::string value = token.substr(2);
  std::string_view argument = token;
  if (value.empty() && endsArgument && switchTakesValue(*option) &&
      parser.next < parser.arguments.size() && canBeValue(parser.arguments[parser.next])) {
    argument = parser.arguments[parser.next++];
    value = argument;
  }
  applyOption(parser, *option, value, argument, true);
}

// An argument that is no long option: its tokens, from left to right.
void readSwitchArgument(Parser& parser, const std::string& argument) {
  std::string remaining = argument;
  trimBlanks(remaining);
  while (!remaining.empty()) {
    const std::size_t blank = remaining.find(' ');
    const std::string token = remaining.substr(0, blank);
    remaining.erase(0, blank == std::string::npos ? remaining.size() : blank);
    trimBlanks(remaining);
    if (parser.optionsEnded) {
      parser.refuse(token, "no argument is taken after --");
    }
    if (token.starts_with("--")) {
      readLongOption(parser, token, remaining.empty());
    } else {
      readSwitchToken(parser, token, remaining.empty());
    }
  }
}

}  // namespace

CommandLine commandLineFromArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return CommandLine(std::move(arguments));
}

void readCommandLine(RunState& run, const CommandLine& commandLine) {
  const std::vector<std::string>& arguments = commandLine.arguments;
  const bool blank = std::all_of(arguments.begin(), arguments.end(), [](const std::string& a) {
    return a.find_first_not_of(' ') == std::string::npos;
  });
  if (blank) {
    showUsage(run.console, kExitRefused,
              reasonLine({}, "no arguments (--help tells how to use it)"));
  }
  Parser parser{run, arguments};
  while (parser.next < arguments.size()) {
    const std::string& argument = arguments[parser.next++];
    if (parser.optionsEnded) {
      parser.refuse(argument, "no argument is taken after --");
    }
    if (argument.starts_with("--")) {
      // Taken whole: a long option's value may hold blanks.
      readLongOption(parser, argument, true);
    } else {
      readSwitchArgument(parser, argument);
    }
  }
  if (run.settings.nodeAddress.empty()) {
    showBadNode(run.console, "0:0/0.0",
                reasonLine({}, "no node address (-nZONE:NET/NODE or --node=ZONE:NET/NODE)"));
  }
}

void validateNodeAddress(RunState& run, std::string_view value, std::string_view argument) {
  std::string full;
  std::size_t point = 0;
  if (!nodeValueAccepted(value, full, point)) {
    showBadNode(run.console, value,
                reasonLine(argument.empty() ? value : argument,
                           "not a node address (zone:net/node or zone:net/node.point)"));
  }
  run.settings.nodeAddress = full;
  run.settings.nodeShort = full.substr(0, point);
}

StartRequest startRequest(const CommandLine& commandLine) {
  RunState scratch;
  StartRequest request;
  try {
    readCommandLine(scratch, commandLine);
    request.quiet = scratch.settings.quiet;
  } catch (const RunEnded&) {
    request.versionOnly = scratch.settings.versionAsked;
  }
  return request;
}

}  // namespace vortelin::run
