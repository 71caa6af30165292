/*
 * Builds the program's messages in two forms: screens drawn on the console, and plain one-line
 * reasons returned as strings. A refusal is first put together as a value, by refusalOn or one of
 * the functions around it, with its exit status, its reason line and what its screen needs;
 * drawRefusal later picks the screen from that value. The error screens that open with the banner
 * clear the console, while the failure messages are added below what is already there. Strings
 * returned for a stream carry no final line end when they are a single line, so the caller adds
 * it.
 */
#include "run/message_screens.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "text/number_forms.h"
#include "text/version.h"

namespace vortelin::run {
namespace {

// The colours of every message: bright white on black.
constexpr int kMessageForeground = 15;
constexpr int kMessageBackground = 0;

// The column in which the right-hand texts of the usage table begin.
constexpr std::size_t kUsageValueColumn = 56;

// A usage row: the left text, blanks up to the value column, the right text.
std::string usageRow(std::string_view left, std::string_view right) {
  // The left text is filled to 55 characters, so the right one begins in column 56, counted from
  // 1: "Switch" gets 49 blanks. A left text of 55 characters or more gets none, and the right text
  // would follow it directly.
  std::string row(left);
  if (row.size() < kUsageValueColumn - 1) {
    row.append(kUsageValueColumn - 1 - row.size(), ' ');
  }
  row += right;
  return row;
}

// The banner, then the message colours, ready for the lines of an error screen.
void startErrorScreen(screen::Console& console) {
  showBanner(console);
  console.setColour(kMessageForeground, kMessageBackground);
  console.printLine("ERROR!");
  console.printLine("");
}

// The opening of both failure messages: message colours, an empty row below whatever the
// cursor's row holds, and the word ERROR!.
void startFailureMessage(screen::Console& console) {
  console.setColour(kMessageForeground, kMessageBackground);
  console.printLine("");
  console.printLine("");
  console.printLine("ERROR!");
}

// The four markers under their keys, in the order of the missing-markers screen.
std::array<std::pair<std::string_view, const std::string*>, 4> markerFields(
    const SessionMarkers& markers) {
  // The pointers lead into the markers passed in, so the array must not outlive them. The reason
  // line and the screen both go through this list, which keeps their names and order the same.
  return {{
      {"BEGINTEXT", &markers.beginText},
      {"CONNECT", &markers.connectText},
      {"ENDTEXT", &markers.endText},
      {"NOCONNECT", &markers.noConnectText},
  }};
}

// One marker row of the missing-markers screen: KEY="value".
std::string markerRow(std::string_view key, std::string_view value) {
  std::string row(key);
  row += "=\"";
  row += value;
  row += '"';
  return row;
}

}  // namespace

// The subject is what the reason is about, mostly a path, and is left out with its colon when
// empty. "standard output" and "is closed" give "vortelin: standard output: is closed".
std::string reasonLine(std::string_view subject, std::string_view reason) {
  std::string line = "vortelin: ";
  if (!subject.empty()) {
    line += subject;
    line += ": ";
  }
  line += reason;
  // One line, and nothing a terminal would take as a command: a control character of an
  // argument or a path shows as "?".
  for (char& c : line) {
    // The cast matters where char is signed: the bytes of a UTF-8 letter would be negative there,
    // count as below 0x20 and turn into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      c = '?';
    }
  }
  return line;
}

std::string failureLine(const text::Failure& failure) {
  // A reason set by the code that failed wins over the text for the number, and the advice is then
  // not added.
  if (!failure.reason.empty()) {
    return reasonLine(failure.path, failure.reason);
  }
  std::string reason = text::failureReason(failure.number, failure.errorNumber);
  if (!failure.advice.empty()) {
    reason += ": " + failure.advice;
  }
  return reasonLine(failure.path, reason);
}

std::string versionLine() { return std::string("vortelin ") + text::kVersionText; }

void showBanner(screen::Console& console) {
  // No colour is set before the clear: the screens that use the banner come before anything
  // else is drawn, so the console still has its initial colours.
  console.clear();
  console.printLine("");
  console.printLine("");
  console.setColour(kMessageForeground, kMessageBackground);
  console.printLine(std::string("Vortelin Version ") + text::kVersionText);
  console.printLine(text::kNoticeLine);
  console.printLine("");
}

// Sets what all refusals share; the fields for a single screen keep their defaults until the
// caller fills them. The parameter reasonLine hides the function of that name here, as it does in
// badNodeRefusal and runFailureRefusal, so those take the finished line.
Refusal refusalOn(RefusalScreen screen, int exitStatus, std::string reasonLine) {
  Refusal refusal;
  refusal.screen = screen;
  refusal.exitStatus = exitStatus;
  refusal.reasonLine = std::move(reasonLine);
  return refusal;
}

// Ends with kExitRefused, unlike the missing markers and the run failure, which end with
// kExitFailed.
Refusal badNodeRefusal(std::string_view nodeText, std::string reasonLine) {
  Refusal refusal = refusalOn(RefusalScreen::kBadNode, kExitRefused, std::move(reasonLine));
  refusal.shownText = nodeText;
  return refusal;
}

Refusal missingMarkersRefusal(const SessionMarkers& markers, std::string_view configPath) {
  std::string missing;
  for (const auto& [key, value] : markerFields(markers)) {
    if (value->empty()) {
      // The first empty marker brings the word "missing" and later ones a comma: with CONNECT and
      // ENDTEXT empty the reason is "missing CONNECT, ENDTEXT". With no marker empty the reason
      // would be blank, so this is meant for markers of which at least one is empty.
      missing += missing.empty() ? "missing " : ", ";
      missing += key;
    }
  }
  Refusal refusal =
      refusalOn(RefusalScreen::kMissingMarkers, kExitFailed, reasonLine(configPath, missing));
  refusal.shownText = configPath;
  // The filled markers are kept too, because the screen shows all four.
  refusal.markers = markers;
  return refusal;
}

// The number is for the screen, which shows no words for it; the explanation is in the reason
// line.
Refusal runFailureRefusal(int failureNumber, std::string reasonLine) {
  Refusal refusal = refusalOn(RefusalScreen::kRunFailure, kExitFailed, std::move(reasonLine));
  refusal.failureNumber = failureNumber;
  return refusal;
}

void drawRefusal(screen::Console& console, const Refusal& refusal) {
  switch (refusal.screen) {
    case RefusalScreen::kUsage:
      showUsage(console);
      break;
    case RefusalScreen::kBadNode:
      showBadNode(console, refusal.shownText);
      break;
    case RefusalScreen::kMissingMarkers:
      showMissingMarkers(console, refusal.markers, refusal.shownText);
      break;
    case RefusalScreen::kJoke:
      showJokeScreen(console);
      break;
    case RefusalScreen::kRunFailure:
      showRunFailure(console, refusal.failureNumber);
      break;
    // These two draw nothing and leave the console as it was. A new screen needs a case of its own
    // here, or it would also draw nothing.
    case RefusalScreen::kVersionLine:
    case RefusalScreen::kNone:
      break;
  }
}

std::string longHelpText() {
  struct Row {
    const char* option;
    const char* meaning;
  };
  // A row without an option is a heading or free text and is not indented; a row with both texts
  // empty makes a blank line.
  static constexpr Row kRows[] = {
      {"", "Long options take their value after \"=\" or as the next argument:"},
      {"--node=ZONE:NET/NODE[.POINT]", "the node to search for (-n)"},
      {"--config=PATH", "the configuration file (-c), VORTELIN.CFG"},
      {"--log=PATH", "the log (-s), BINKLEY.LOG; - is standard input"},
      {"--extract=PATH", "the extract file (-d), VORTELIN.OUT"},
      {"--cost=CENTS", "the cost per minute in cents (-$), 0"},
      {"--view", "view mode: the log lines scroll past (-v)"},
      {"--append", "append to the extract file (-a)"},
      {"--quiet", "no display, nothing after a completed run (-q)"},
      {"--progress", "a progress line on standard error"},
      {"--version", "the version line"},
      {"--help", "this text; -? shows the usage screen alone"},
      {"", ""},
      {"", "The calls report (every session of the log, in the same pass):"},
      {"--report=FORMAT", "csv, json, text or html, to standard output"},
      {"--report-file=PATH", "the report to this file instead, replaced whole"},
      {"--year=YYYY", "the year of the log's last session, 0001 to 9999"},
      {"--from=YYYY-MM-DD", "the report's first day"},
      {"--to=YYYY-MM-DD", "the report's last day"},
      {"--month=YYYY-MM|last|this", "the report's one month"},
      {"--tariff=PATH", "price the toll calls by a TOML tariff file"},
      {"--calls=toll|all|none", "the calls the text report lists, toll by default"},
      {"--sort=cost|calls|node", "the order of the report's nodes, cost by default"},
      {"--top=N", "the first N nodes, the rest in one row"},
      {"--charts=all|none", "the charts of the text and HTML report, or none"},
      {"--ascii", "the text charts drawn with # only"},
      {"", ""},
      {"", "Logs (-s may be given more than once; rotated and compressed logs too):"},
      {"--logs-from=PATH", "the paths of the logs, one a line"},
      {"--keep-order", "the logs in the order given, not by their times"},
      {"--state=PATH", "resume each log where the last run ended"},
      {"--follow", "follow the last log as the mailer writes it (-f)"},
      {"--jobs=N", "threads for a log file: VORTELIN_JOBS, else 1"},
      {"", ""},
      {"", "A path that begins with / follows -s, -d or -c as its own argument"},
      {"", "(-s /var/log/binkley.log); -- ends the options."},
  };
  // The leading line end leaves an empty line between this text and whatever stands above it.
  std::string text = "\n";
  for (const Row& row : kRows) {
    std::string line = row.option;
    if (*row.option != 0) {
      line = "  " + line;
      // The meaning begins after 32 characters, or two blanks after a longer option. "--view" is 8
      // characters with its indent and is filled to 32; the node option is 30 with its indent and
      // just fits. An option of more than 28 characters would push its meaning to the right.
      line.resize(std::max<std::size_t>(line.size() + 2, 32), ' ');
    }
    line += row.meaning;
    text += line + "\n";
  }
  return text;
}

// The defaults in this table are fixed text, not read from the settings, and several stand in
// longHelpText as well. A changed default has to be changed in both.
void showUsage(screen::Console& console) {
  showBanner(console);
  console.setColour(kMessageForeground, kMessageBackground);
  console.printLine("How to use Vortelin:");
  console.printLine("");
  console.printLine(
      "VORTELIN -nX:YYY/ZZZ [-cCFG.FIL] [-sSOURCE.FIL] [-dDEST.FIL] [-$xxx] [-v] [-a]");
  console.printLine("");
  console.printLine(usageRow("Switch", "Default Value"));
  console.printLine("");
  console.printLine(usageRow("-n = the node number to search for", "(none)"));
  console.printLine(usageRow("-c = filename of the configuration file", "VORTELIN.CFG"));
  console.printLine(usageRow("-s = filename of the input logfile", "BINKLEY.LOG"));
  console.printLine(usageRow("-d = filename to write the segments to", "VORTELIN.OUT"));
  console.printLine(usageRow("-$ = the Cost/Minute in CENTS, ie 27 = 27 cents", "0"));
  console.printLine(usageRow("-v = turns VIDEO OUTPUT ON", "QUIET MODE"));
  console.printLine(usageRow("-a = tells Vortelin to APPEND to the output file", "OVERWRITE"));
  console.printLine("");
  console.printLine("The -s, -d, -v, and -$ values may be specified in VORTELIN.CFG.  However,");
  console.printLine("anything specified on the command line will OVERRIDE these values.");
}

void showMissingMarkers(screen::Console& console, const SessionMarkers& markers,
                        std::string_view configPath) {
  startErrorScreen(console);
  console.printLine("One or more missing parameters in " + std::string(configPath));
  console.printLine("");
  // An empty marker shows as a pair of quotes with nothing between, as in CONNECT="", which is how
  // the user sees which one to fill in.
  for (const auto& [key, value] : markerFields(markers)) {
    console.printLine(markerRow(key, *value));
  }
}

void showBadNode(screen::Console& console, std::string_view nodeText) {
  startErrorScreen(console);
  console.printLine("Could not understand the provided node number");
  console.printLine("");
  // The text is shown as it was given, since it could not be read as a node; an empty one leaves
  // "NodeNum=" alone on its row.
  console.printLine(std::string("NodeNum=") + std::string(nodeText));
}

void showJokeScreen(screen::Console& console) {
  // This screen keeps the console's initial colours: light grey on black.
  console.clear();
  console.printLine("");
  console.printLine("");
  console.beep();
  // Printed without a line end, so that the second half follows on the same row after the beep
  // between them.
  console.print("Wash your mouth ");
  console.beep();
  console.printLine("out with soap!!!");
  console.beep();
}

// No case of drawRefusal leads here, so this message has to be called for directly. It does not
// clear the console first.
void showOpenFailure(screen::Console& console, std::string_view path) {
  startFailureMessage(console);
  console.printLine(std::string("Could not open file ") + std::string(path));
}

void showRunFailure(screen::Console& console, int failureNumber) {
  startFailureMessage(console);
  // The literals before both numbers end without a blank, so the spacing around the numbers is
  // left to what printedNumber returns.
  console.print("Got Error Code");
  console.print(text::printedNumber(failureNumber));
  console.print(" at line");
  // The line number is always 0; the row keeps its place for one.
  console.print(text::printedNumber(0));
  // Failures on this system name no device, so the device text is empty.
  console.print(" on device ");
  // Ends the row that the print calls above have built up.
  console.printLine("");
}

}  // namespace vortelin::run
