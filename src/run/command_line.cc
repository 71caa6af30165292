#include "run/command_line.h"

#include <algorithm>
#include <array>
#include <optional>

#include "run/message_screens.h"
#include "text/calendar.h"
#include "text/failure.h"
#include "text/letters.h"
#include "text/number_forms.h"
#include "text/read_ahead.h"
#include "toll/report_format.h"

namespace vortelin::run {
namespace {

using text::digitsValue;
using text::isDigit;
using text::lowerCase;
using text::trimBlanks;
using text::upperCase;

// The most digits a part of a node address may have.
constexpr std::size_t kMaxPartDigits = 5;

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
  kCalls,
  kSort,
  kTop,
  kCharts,
  kAscii,
  kLogsFrom,
  kKeepOrder,
  kState,
  kFollow,
  kProgress,
  kJobs,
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
    case 'F':
      return Option::kFollow;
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

constexpr std::array<LongOption, 28> kLongOptions = {{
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
    {"CALLS", Option::kCalls, true},
    {"SORT", Option::kSort, true},
    {"TOP", Option::kTop, true},
    {"CHARTS", Option::kCharts, true},
    {"ASCII", Option::kAscii, false},
    {"LOGS-FROM", Option::kLogsFrom, true},
    {"KEEP-ORDER", Option::kKeepOrder, false},
    {"STATE", Option::kState, true},
    {"FOLLOW", Option::kFollow, false},
    {"PROGRESS", Option::kProgress, false},
    {"JOBS", Option::kJobs, true},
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

// YYYY, a year from 1 to 9999.
bool isYear(std::string_view text) {
  return matchesPattern(text, "YYYY") && digitsValue(text) >= 1;
}

// YYYY-MM with a year from 1 and a month from 01 to 12.
bool isMonth(std::string_view text) {
  if (!matchesPattern(text, "YYYY-MM") || !isYear(text.substr(0, 4))) {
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

// True for an argument that is an absolute path, never a DOS switch: it begins with "/", holds a
// second "/" and is no node switch ("/n2:250/123"). "/var/log/binkley.log" would otherwise be
// the switch /v followed by "ar/log/binkley.log".
bool isPathArgument(std::string_view argument) {
  // The first token decides, so that a DOS command tail in one argument ("/Q -n1:2/3") stays
  // switches.
  const std::string_view first = argument.substr(0, argument.find(' '));
  return first.size() > 1 && first[0] == '/' && first.find('/', 1) != first.npos &&
         first[1] != 'n' && first[1] != 'N';
}

// Whether an argument can be the value of a value switch before it: one that begins with none
// of the prefixes, or "-" alone, which names standard input; after a switch that names a file,
// an absolute path too.
bool canBeValue(std::string_view argument, Option option) {
  const bool namesFile =
      option == Option::kLog || option == Option::kExtract || option == Option::kConfig;
  return argument == "-" || (namesFile && isPathArgument(argument)) ||
         (argument.empty() || (argument[0] != '-' && argument[0] != '/' && argument[0] != '?'));
}

// What reading an argument gives: nothing when the reading goes on, else the refusal.
using Step = std::optional<Refusal>;

// The command-line step in progress: the arguments, the next one to be read, and the settings
// so far.
struct Parser {
  const std::vector<std::string>& arguments;
  RunSettings settings;
  std::size_t next = 0;
  bool optionsEnded = false;
};

// The usage screen for a refused argument.
Refusal refused(std::string_view argument, std::string_view reason) {
  return refusalOn(RefusalScreen::kUsage, kExitRefused, reasonLine(argument, reason));
}

// The usage screen that help asks for; --help has the long options follow it.
Refusal helpAsked(bool longHelp = false) {
  Refusal help = refusalOn(RefusalScreen::kUsage, kExitCompleted);
  if (longHelp) {
    help.followingText = longHelpText();
  }
  return help;
}

// The cost value as the settings keep it: "0" when its number is not above 0. A value that
// cannot be read refuses on the general failure screen, since no other screen belongs to the
// command line.
Step takeCost(std::string& field, const std::string& value, std::string_view argument) {
  try {
    field = text::numericValue(value) > 0 ? value : "0";
    return std::nullopt;
  } catch (const text::Failure& failure) {
    return runFailureRefusal(
        failure.number,
        reasonLine(argument, failure.number == text::kOverflow ? "the cost is out of range"
                                                               : "the cost is not a number"));
  }
}

// A value of the report and tariff options, kept once its form is right.
Step takeChecked(std::string& field, const std::string& value, bool formRight,
                 std::string_view argument, std::string_view expected) {
  if (!formRight) {
    return refused(argument, expected);
  }
  field = value;
  return std::nullopt;
}

// Sets what an option sets. The argument is the one named in a refusal; shortForm tells a
// switch from a long option.
Step applyOption(RunSettings& settings, Option option, const std::string& value,
                 std::string_view argument, bool shortForm) {
  switch (option) {
    case Option::kNode:
      return validateNodeAddress(settings, upperCase(value), argument);
    case Option::kLog:
      if (shortForm && upperCase(value) == "HIT") {
        return refusalOn(RefusalScreen::kJoke, kExitRefused,
                         reasonLine(argument, "refused as a log name (./HIT names that file)"));
      }
      settings.logPath = value;
      settings.logPaths.push_back(value);
      break;
    case Option::kExtract:
      settings.extractPath = value;
      break;
    case Option::kConfig:
      settings.configPath = value;
      break;
    case Option::kCost:
      return takeCost(settings.costText, upperCase(value), argument);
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
      return helpAsked(true);
    case Option::kVersion:
      return refusalOn(RefusalScreen::kVersionLine, kExitCompleted);
    case Option::kReport: {
      const std::string format = lowerCase(value);
      return takeChecked(settings.reportFormat, format, toll::reportFormatNamed(format).has_value(),
                         argument, "not " + toll::reportFormatList());
    }
    case Option::kReportFile:
      settings.reportPath = value;
      break;
    case Option::kYear:
      return takeChecked(settings.reportYear, value, isYear(value), argument, "not a year (YYYY)");
    case Option::kFrom:
      return takeChecked(settings.fromDate, value, isDate(value), argument,
                         "not a date (YYYY-MM-DD)");
    case Option::kTo:
      return takeChecked(settings.toDate, value, isDate(value), argument,
                         "not a date (YYYY-MM-DD)");
    case Option::kMonth: {
      const std::string month = lowerCase(value);
      return takeChecked(settings.reportMonth, month,
                         isMonth(month) || month == "last" || month == "this", argument,
                         "not a month (YYYY-MM, last or this)");
    }
    case Option::kTariff:
      if (settings.tariffPath.empty()) {
        settings.tariffPath = value;
      } else if (settings.secondTariffPath.empty()) {
        settings.secondTariffPath = value;
      } else {
        return refused(argument, "a third tariff: give --tariff at most twice");
      }
      break;
    case Option::kCalls: {
      const std::string calls = lowerCase(value);
      return takeChecked(settings.callList, calls,
                         calls == "toll" || calls == "all" || calls == "none", argument,
                         "not toll, all or none");
    }
    case Option::kSort: {
      const std::string order = lowerCase(value);
      return takeChecked(settings.nodeOrder, order,
                         order == "cost" || order == "calls" || order == "node", argument,
                         "not cost, calls or node");
    }
    case Option::kTop: {
      const bool count = !value.empty() && value.size() <= 6 &&
                         std::all_of(value.begin(), value.end(), text::isDigit) &&
                         text::digitsValue(value) > 0;
      return takeChecked(settings.topCount, value, count, argument,
                         "not a number of nodes from 1 to 999999");
    }
    case Option::kCharts: {
      const std::string charts = lowerCase(value);
      if (charts != "all" && charts != "none") {
        return refused(argument, "not all or none");
      }
      settings.chartsOff = charts == "none";
      break;
    }
    case Option::kAscii:
      settings.asciiCharts = true;
      break;
    case Option::kLogsFrom:
      settings.logsFromPath = value;
      break;
    case Option::kKeepOrder:
      settings.keepOrder = true;
      break;
    case Option::kState:
      settings.statePath = value;
      break;
    case Option::kFollow:
      settings.follow = true;
      break;
    case Option::kProgress:
      settings.progress = true;
      break;
    case Option::kJobs:
      return takeChecked(settings.jobs, value,
                         !value.empty() && value.size() <= 2 &&
                             value.find_first_not_of("0123456789") == std::string::npos &&
                             digitsValue(value) >= 1,
                         argument, "not a number of jobs from 1 to 99");
  }
  return std::nullopt;
}

// A long option, the token being "--" and the rest. endsArgument tells whether the next argument
// may hold its value.
Step readLongOption(Parser& parser, const std::string& token, bool endsArgument) {
  const std::string_view body = std::string_view(token).substr(2);
  if (body.empty()) {
    parser.optionsEnded = true;
    return std::nullopt;
  }
  const std::size_t equals = body.find('=');
  const std::string name = upperCase(body.substr(0, equals));
  const auto found = std::find_if(kLongOptions.begin(), kLongOptions.end(),
                                  [&name](const LongOption& o) { return o.name == name; });
  if (found == kLongOptions.end()) {
    return refused(token, "unknown option");
  }
  if (!found->takesValue) {
    if (equals != std::string_view::npos) {
      return refused(token, "takes no value");
    }
    return applyOption(parser.settings, found->option, {}, token, false);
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
    return refused(argument, "needs a value");
  }
  return applyOption(parser.settings, found->option, value, argument, false);
}

// A switch token: prefix, letter, value.
Step readSwitchToken(Parser& parser, const std::string& token, bool endsArgument) {
  const std::string upperToken = upperCase(token);
  if (upperToken.front() == '?') {
    return helpAsked();
  }
  if (upperToken.front() != '-' && upperToken.front() != '/') {
    return refused(token, "not a switch");
  }
  if (upperToken.size() < 2) {
    return refused(token, "no switch letter");
  }
  if (upperToken[1] == '?') {
    return helpAsked();
  }
  const std::optional<Option> option = switchOption(upperToken[1]);
  if (!option) {
    return refused(token, "unknown switch");
  }
  std::string value = token.substr(2);
  std::string_view argument = token;
  if (value.empty() && endsArgument && switchTakesValue(*option) &&
      parser.next < parser.arguments.size() && canBeValue(parser.arguments[parser.next], *option)) {
    argument = parser.arguments[parser.next++];
    value = argument;
  }
  return applyOption(parser.settings, *option, value, argument, true);
}

// An argument that is no long option: its tokens, from left to right.
Step readSwitchArgument(Parser& parser, const std::string& argument) {
  std::string remaining = argument;
  trimBlanks(remaining);
  while (!remaining.empty()) {
    const std::size_t blank = remaining.find(' ');
    const std::string token = remaining.substr(0, blank);
    remaining.erase(0, blank == std::string::npos ? remaining.size() : blank);
    trimBlanks(remaining);
    if (parser.optionsEnded) {
      return refused(token, "no argument is taken after --");
    }
    Step step = token.starts_with("--") ? readLongOption(parser, token, remaining.empty())
                                        : readSwitchToken(parser, token, remaining.empty());
    if (step) {
      return step;
    }
  }
  return std::nullopt;
}

// Every argument from left to right, up to the first refusal; then the node address required.
Step readArguments(Parser& parser) {
  const std::vector<std::string>& arguments = parser.arguments;
  const bool blank = std::all_of(arguments.begin(), arguments.end(), [](const std::string& a) {
    return a.find_first_not_of(' ') == std::string::npos;
  });
  if (blank) {
    return refusalOn(RefusalScreen::kUsage, kExitRefused,
                     reasonLine({}, "no arguments (--help tells how to use it)"));
  }
  while (parser.next < arguments.size()) {
    const std::string& argument = arguments[parser.next++];
    if (parser.optionsEnded) {
      return refused(argument, "no argument is taken after --");
    }
    if (isPathArgument(argument)) {
      return refused(argument, "a path where a switch was expected (-s, -d or -c names it)");
    }
    // A long option is taken whole: its value may hold blanks.
    Step step = argument.starts_with("--") ? readLongOption(parser, argument, true)
                                           : readSwitchArgument(parser, argument);
    if (step) {
      return step;
    }
  }
  const RunSettings& settings = parser.settings;
  // Both are YYYY-MM-DD, so their texts compare as their days do.
  if (!settings.fromDate.empty() && !settings.toDate.empty() &&
      settings.fromDate > settings.toDate) {
    return refused("--from=" + settings.fromDate, "later than --to=" + settings.toDate);
  }
  if (parser.settings.nodeAddress.empty()) {
    return badNodeRefusal(
        "0:0/0.0", reasonLine({}, "no node address (-nZONE:NET/NODE or --node=ZONE:NET/NODE)"));
  }
  return std::nullopt;
}

}  // namespace

CommandLine commandLineFromArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return CommandLine(std::move(arguments));
}

Parsed readCommandLine(const CommandLine& commandLine) {
  Parser parser{commandLine.arguments, {}};
  std::optional<Refusal> refusal = readArguments(parser);
  return Parsed{std::move(parser.settings), std::move(refusal)};
}

bool versionAsked(const Parsed& parsed) {
  return parsed.refusal && parsed.refusal->screen == RefusalScreen::kVersionLine;
}

bool quietRun(const Parsed& parsed) { return !parsed.refusal && parsed.settings.quiet; }

std::optional<Refusal> validateNodeAddress(RunSettings& settings, std::string_view value,
                                           std::string_view argument) {
  std::string full;
  std::size_t point = 0;
  if (!nodeValueAccepted(value, full, point)) {
    return badNodeRefusal(value,
                          reasonLine(argument.empty() ? value : argument,
                                     "not a node address (zone:net/node or zone:net/node.point)"));
  }
  settings.nodeAddress = full;
  settings.nodeShort = full.substr(0, point);
  return std::nullopt;
}

std::size_t runJobs(const RunSettings& settings) {
  return settings.jobs.empty() ? text::defaultJobs()
                               : static_cast<std::size_t>(digitsValue(settings.jobs));
}

std::vector<std::string> longOptionNames() {
  std::vector<std::string> names;
  for (const LongOption& option : kLongOptions) {
    names.push_back(lowerCase(option.name));
  }
  return names;
}

}  // namespace vortelin::run
