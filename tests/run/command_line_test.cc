/*
 * Hands command lines to readCommandLine, either as one text cut at blanks or as separate
 * arguments, and compares what it gives with tables of expected results. A parse gives settings
 * and, when it ends the run, a refusal with an exit status and a reason line; help comes back the
 * same way, with the completed status and no reason. runCommandLine gathers both and draws the
 * refusal on a console, so that tests can check rows and beeps too. expectSettings compares the
 * text settings with a default object changed only where a row says so, which also catches a
 * switch that sets too much.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/message_screens.h"
#include "support/console_rows.h"

namespace vortelin::run {
namespace {

using testing::rowText;

// The settings the command line set, and when it refused: the exit status, the reason line and
// the screen as the refusal draws it.
struct Outcome {
  // Filled in for a refused command line as well, with whatever was set before the refusal.
  RunSettings settings;
  screen::Console console;
  // Empty when the command line was accepted and the run may go on.
  std::optional<int> exitStatus;
  std::string reasonLine;
  int beeps = 0;
};

// A plain string converts to a CommandLine holding one command text; a list of strings has to be
// wrapped by the caller and keeps its arguments apart.
Outcome runCommandLine(const CommandLine& commandLine) {
  Outcome outcome;
  Parsed parsed = readCommandLine(commandLine);
  // Copied before the refusal is looked at, so tests can check how far the reading came.
  outcome.settings = parsed.settings;
  if (parsed.refusal) {
    outcome.exitStatus = parsed.refusal->exitStatus;
    outcome.reasonLine = parsed.refusal->reasonLine;
    drawRefusal(outcome.console, *parsed.refusal);
    // The console counts its bells while the refusal is drawn, so the number is taken after
    // drawRefusal.
    outcome.beeps = static_cast<int>(outcome.console.bells);
  }
  return outcome;
}

TEST(CommandLineTest, KeepsEachArgumentOfMainWhole) {
  // Neither array ends in a null pointer, so the count is the only thing that tells where the
  // arguments stop.
  const char* none[] = {"vortelin"};
  EXPECT_TRUE(commandLineFromArguments(1, none).arguments.empty());
  const char* some[] = {"vortelin", "-n2:250/123", "two words", ""};
  // The program's name is dropped, a blank inside an argument does not split it, and an empty
  // argument keeps its place.
  EXPECT_EQ(commandLineFromArguments(4, some).arguments,
            (std::vector<std::string>{"-n2:250/123", "two words", ""}));
}

struct NodeCase {
  std::string value;
  bool accepted;
  std::string address;  // when accepted
  // The address without its point, and without the dot before it.
  std::string shortForm;
};

TEST(ValidateNodeAddressTest, AcceptsOnlyZoneNetNodeAndPoint) {
  // Each part takes at most five digits, and they are kept as typed, leading zeros included. The
  // zone and the point may be empty, the net and the node may not. A value with no dot gets ".0",
  // while "2:250/123." already has its dot and is left alone. A sixth digit, a second dot, a
  // letter or separators in the wrong order refuse the value.
  const std::vector<NodeCase> cases = {
      {"2:250/123", true, "2:250/123.0", "2:250/123"},
      {"2:250/123.4", true, "2:250/123.4", "2:250/123"},
      {"2:250/123.", true, "2:250/123.", "2:250/123"},
      {":250/123", true, ":250/123.0", ":250/123"},
      {"02:0250/00123", true, "02:0250/00123.0", "02:0250/00123"},
      {"12345:12345/12345.12345", true, "12345:12345/12345.12345", "12345:12345/12345"},
      {"250/123", false, "", ""},
      {"2:/123", false, "", ""},
      {"2:250", false, "", ""},
      {"2:250/", false, "", ""},
      {"2:250/.5", false, "", ""},
      {"123456:1/1", false, "", ""},
      {"1:123456/1", false, "", ""},
      {"1:1/123456", false, "", ""},
      {"2:250/123.456789", false, "", ""},
      {"2:250/123.4.5", false, "", ""},
      {"2:25.0/1", false, "", ""},
      {"2:250/12A", false, "", ""},
      {"2:250/123:4", false, "", ""},
      {"2/250:123", false, "", ""},
      {"-2:250/123", false, "", ""},
      {"", false, "", ""},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE("node value \"" + c.value + "\"");
    // New settings for every row, so an address accepted earlier cannot hide a refusal that still
    // writes one.
    RunSettings settings;
    const std::optional<Refusal> refusal = validateNodeAddress(settings, c.value);
    if (c.accepted) {
      // The message is evaluated only when the check fails, that is, when there is a refusal to
      // read the reason from.
      ASSERT_FALSE(refusal.has_value()) << refusal->reasonLine;
      EXPECT_EQ(settings.nodeAddress, c.address);
      EXPECT_EQ(settings.nodeShort, c.shortForm);
      continue;
    }
    // Must stop the test when there is no refusal, since the lines below dereference it.
    ASSERT_TRUE(refusal.has_value()) << "accepted";
    EXPECT_EQ(refusal->exitStatus, kExitRefused);
    screen::Console console;
    drawRefusal(console, *refusal);
    EXPECT_EQ(rowText(console, 8), "Could not understand the provided node number");
    // The screen repeats the value as validateNodeAddress received it, so a user can see what was
    // wrong.
    EXPECT_EQ(rowText(console, 10), "NodeNum=" + c.value);
    // A refused value leaves the setting untouched.
    EXPECT_EQ(settings.nodeAddress, "");
  }
}

// A setting the command line set, and its text.
using Field = std::pair<std::string RunSettings::*, std::string>;

// Every text field of the command line: the ones listed with their texts, the others with
// their initial values.
void expectSettings(const RunSettings& s, const std::vector<Field>& set) {
  // Starts from the defaults of RunSettings. The listed texts are then laid over them in order, so
  // if a field were listed twice, the later text would count.
  RunSettings expected;
  for (const auto& [field, text] : set) {
    expected.*field = text;
  }
  // Only these seven fields are compared. nodeShort, the quiet flag and the report options are
  // checked by tests of their own, and a new text setting needs a line here to be covered.
  EXPECT_EQ(s.nodeAddress, expected.nodeAddress);
  EXPECT_EQ(s.logPath, expected.logPath);
  EXPECT_EQ(s.extractPath, expected.extractPath);
  EXPECT_EQ(s.configPath, expected.configPath);
  EXPECT_EQ(s.viewMode, expected.viewMode);
  EXPECT_EQ(s.costText, expected.costText);
  EXPECT_EQ(s.appendFlag, expected.appendFlag);
}

struct AcceptedCase {
  std::string commandText;
  std::vector<Field> set;  // every other field keeps its initial value
};

TEST(ReadCommandLineTest, SetsTheSettingsOfEverySwitch) {
  // Short names for the members, so that the rows below stay readable.
  auto nodeAddress = &RunSettings::nodeAddress;
  auto logPath = &RunSettings::logPath;
  auto extractPath = &RunSettings::extractPath;
  auto configPath = &RunSettings::configPath;
  auto viewMode = &RunSettings::viewMode;
  auto costText = &RunSettings::costText;
  auto appendFlag = &RunSettings::appendFlag;
  // When a switch is repeated the last one counts. -v and -a ignore a value, so "-vOFF" still
  // turns the view on. An empty -s or -d keeps the default path, but an empty -c sets an empty
  // one. A cost that is empty, negative or only letters becomes "0", while "27x" is kept in upper
  // case as "27X". Only the exact log name HIT is refused, so "HIT.LOG" passes, and so does -dHIT.
  const std::vector<AcceptedCase> cases = {
      {"-n2:250/123", {{nodeAddress, "2:250/123.0"}}},
      {"/N2:250/123.4", {{nodeAddress, "2:250/123.4"}}},
      {"   -n1:1/1   -v    -a   ",
       {{nodeAddress, "1:1/1.0"}, {viewMode, "ON"}, {appendFlag, "YES"}}},
      {"-vOFF -aNO -n1:1/1", {{nodeAddress, "1:1/1.0"}, {viewMode, "ON"}, {appendFlag, "YES"}}},
      {"-n1:1/1 -n2:2/2", {{nodeAddress, "2:2/2.0"}}},
      // Paths keep their letters; the rest is compared in upper case.
      {"-sLogs/Binkley.Log -dOut/Node.Txt -cEtc/My.Cfg -n1:1/1",
       {{nodeAddress, "1:1/1.0"},
        {logPath, "Logs/Binkley.Log"},
        {extractPath, "Out/Node.Txt"},
        {configPath, "Etc/My.Cfg"}}},
      {"-sHIT.LOG -dHIT -n1:1/1",
       {{nodeAddress, "1:1/1.0"}, {logPath, "HIT.LOG"}, {extractPath, "HIT"}}},
      {"-sone.log -stwo.log -n1:1/1", {{nodeAddress, "1:1/1.0"}, {logPath, "two.log"}}},
      {"-s -d -n1:1/1", {{nodeAddress, "1:1/1.0"}}},
      {"-c -n1:1/1", {{nodeAddress, "1:1/1.0"}, {configPath, ""}}},
      // A tab separates nothing: it and the next switch belong to the value.
      {"-sA\t-v -n1:1/1", {{nodeAddress, "1:1/1.0"}, {logPath, "A\t-v"}}},
      {"-$ -n1:1/1", {{nodeAddress, "1:1/1.0"}, {costText, "0"}}},
      {"-$0 -n1:1/1", {{nodeAddress, "1:1/1.0"}, {costText, "0"}}},
      {"-$-5 -n1:1/1", {{nodeAddress, "1:1/1.0"}, {costText, "0"}}},
      {"-$abc -n1:1/1", {{nodeAddress, "1:1/1.0"}, {costText, "0"}}},
      {"-$27 -n1:1/1", {{nodeAddress, "1:1/1.0"}, {costText, "27"}}},
      {"-$2.5 -n1:1/1", {{nodeAddress, "1:1/1.0"}, {costText, "2.5"}}},
      {"-$27x -n1:1/1", {{nodeAddress, "1:1/1.0"}, {costText, "27X"}}},
      // Long options inside one command text end at a blank like the switches.
      {"-n1:1/1 --log=a.log --view",
       {{nodeAddress, "1:1/1.0"}, {logPath, "a.log"}, {viewMode, "ON"}}},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE("command text \"" + c.commandText + "\"");
    // The row is one string, so it is read as a single command text and cut at its blanks.
    Outcome outcome = runCommandLine(c.commandText);
    // Stops at a refused row, where comparing settings would only add noise; the status is read
    // for the message only when there is one.
    ASSERT_FALSE(outcome.exitStatus.has_value()) << "ended with " << *outcome.exitStatus;
    expectSettings(outcome.settings, c.set);
    // None of these rows asks for quiet, so the flag must stay off whatever else is set.
    EXPECT_FALSE(outcome.settings.quiet);
  }
}

TEST(ReadCommandLineTest, QuietSwitchIgnoresItsValue) {
  // The three spellings cover both switch characters, both places beside the node switch and the
  // long form in upper case. "/QYES" carries the value YES, which changes nothing.
  for (const char* commandText : {"-n1:1/1 -q", "/QYES -n1:1/1", "-n1:1/1 --QUIET"}) {
    SCOPED_TRACE(commandText);
    Outcome outcome = runCommandLine(commandText);
    ASSERT_FALSE(outcome.exitStatus.has_value()) << outcome.reasonLine;
    EXPECT_TRUE(outcome.settings.quiet);
  }
}

TEST(ReadCommandLineTest, KeepsTheShortNodeFormBesideTheFullOne) {
  Outcome outcome = runCommandLine("-n2:250/123.4");
  // The point is cut off here although the full address keeps it: "2:250/123.4" gives "2:250/123".
  EXPECT_EQ(outcome.settings.nodeShort, "2:250/123");
}

// Which screen a refused command line ends on: a row that tells it apart.
struct EndedCase {
  std::string commandText;
  int exitStatus;
  // Each screen is known by one row: 6 for the usage text, 3 for the log name refusal, 10 for the
  // node screen and 4 for the general failure.
  int row;
  std::string rowText;
  std::string reasonLine;  // empty for help
};

TEST(ReadCommandLineTest, EndsTheRunOnTheScreenATokenCallsFor) {
  const std::string usage = "How to use Vortelin:";
  const std::string joke = "Wash your mouth out with soap!!!";
  // Comes after the argument as typed, so the whole reason reads "vortelin: -n2:2: not a node
  // address ...".
  const std::string node = ": not a node address (zone:net/node or zone:net/node.point)";
  const std::string noNode = "vortelin: no node address (-nZONE:NET/NODE or --node=ZONE:NET/NODE)";
  // Arguments are read from left to right and the first one that ends the run decides: a bad node
  // or log name before -? wins over the help. Reason lines quote the argument in its own letter
  // case, while the node screen shows it in upper case. In the tab row "NodeNum=1:1/1" fills 13
  // columns, so three blanks lead up to column 17, and the reason line prints the tab as a
  // question mark.
  const std::vector<EndedCase> cases = {
      {"", kExitRefused, 6, usage, "vortelin: no arguments (--help tells how to use it)"},
      {"    ", kExitRefused, 6, usage, "vortelin: no arguments (--help tells how to use it)"},
      {"-?", kExitCompleted, 6, usage, ""},
      {"/?", kExitCompleted, 6, usage, ""},
      {"?", kExitCompleted, 6, usage, ""},
      {"?X", kExitCompleted, 6, usage, ""},
      {"-?x", kExitCompleted, 6, usage, ""},
      {"--help", kExitCompleted, 6, usage, ""},
      {"--HeLp", kExitCompleted, 6, usage, ""},
      {"-n1:1/1 -?", kExitCompleted, 6, usage, ""},
      {"--helpme", kExitRefused, 6, usage, "vortelin: --helpme: unknown option"},
      {"2:250/123", kExitRefused, 6, usage, "vortelin: 2:250/123: not a switch"},
      {"x?", kExitRefused, 6, usage, "vortelin: x?: not a switch"},
      {"-", kExitRefused, 6, usage, "vortelin: -: no switch letter"},
      {"-x", kExitRefused, 6, usage, "vortelin: -x: unknown switch"},
      {"-n1:1/1 +v", kExitRefused, 6, usage, "vortelin: +v: not a switch"},
      {"-n1:1/1 -- -v", kExitRefused, 6, usage, "vortelin: -v: no argument is taken after --"},
      {"-sHIT -n1:1/1", kExitRefused, 3, joke,
       "vortelin: -sHIT: refused as a log name (./HIT names that file)"},
      {"-shit", kExitRefused, 3, joke,
       "vortelin: -shit: refused as a log name (./HIT names that file)"},
      {"/SHit -?", kExitRefused, 3, joke,
       "vortelin: /SHit: refused as a log name (./HIT names that file)"},
      // The blank ends the switch: its value is empty and the address is never reached.
      {"-n 2:250/123", kExitRefused, 10, "NodeNum=", "vortelin: -n" + node},
      {"-n2:250/123a", kExitRefused, 10, "NodeNum=2:250/123A", "vortelin: -n2:250/123a" + node},
      {"-n2:250/1x -?", kExitRefused, 10, "NodeNum=2:250/1X", "vortelin: -n2:250/1x" + node},
      {"-n1:1/1 -n2:2", kExitRefused, 10, "NodeNum=2:2", "vortelin: -n2:2" + node},
      // The tab is part of the node value; the console shows it as blanks up to column 17.
      {"-n1:1/1\t-v", kExitRefused, 10, "NodeNum=1:1/1   -V", "vortelin: -n1:1/1?-v" + node},
      {"-v -a", kExitRefused, 10, "NodeNum=0:0/0.0", noNode},
      {"-$27", kExitRefused, 10, "NodeNum=0:0/0.0", noNode},
      // A cost that cannot be read ends the run on the general failure screen.
      {"-$1.5% -n1:1/1", kExitFailed, 4, "Got Error Code 13  at line 0  on device",
       "vortelin: -$1.5%: the cost is not a number"},
      {"-$1E999 -n1:1/1", kExitFailed, 4, "Got Error Code 6  at line 0  on device",
       "vortelin: -$1E999: the cost is out of range"},
  };
  for (const EndedCase& c : cases) {
    SCOPED_TRACE("command text \"" + c.commandText + "\"");
    Outcome outcome = runCommandLine(c.commandText);
    // Every row here must end the run, and the status is dereferenced on the next line.
    ASSERT_TRUE(outcome.exitStatus.has_value());
    EXPECT_EQ(*outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(rowText(outcome.console, c.row), c.rowText);
    // Only the log name refusal beeps, three times; every other screen is silent.
    EXPECT_EQ(outcome.beeps, c.rowText == joke ? 3 : 0);
    EXPECT_EQ(outcome.reasonLine, c.reasonLine);
  }
}

// A command line as main hands it over, one argument each, and what it gives: the exit status
// and reason line when the step ends the run, else the settings.
struct ArgumentsCase {
  std::vector<std::string> arguments;
  // For a refused row these are the settings made before the refusal.
  std::vector<Field> set;  // every other text field keeps its initial value
  // The default initial values let an accepted row leave out both the status and the reason.
  std::optional<int> exitStatus = std::nullopt;
  std::string reasonLine = {};
};

TEST(ReadCommandLineTest, ArgumentsOneByOne) {
  auto nodeAddress = &RunSettings::nodeAddress;
  auto logPath = &RunSettings::logPath;
  auto extractPath = &RunSettings::extractPath;
  auto configPath = &RunSettings::configPath;
  auto viewMode = &RunSettings::viewMode;
  auto costText = &RunSettings::costText;
  auto appendFlag = &RunSettings::appendFlag;
  // Nearly every row sets this address, and it always comes out with the added ".0".
  const Field node = {nodeAddress, "1:234/5.0"};
  // A short switch without a value leaves the next argument alone when that is a switch, so "-s",
  // "-v" turns the view on, but a lone "-" is taken as a value. A long option takes the next
  // argument whatever it begins with, as "--log", "-odd.log" shows. "--log=hit" passes where "-s",
  // "hit" is refused. When a switch took its value from the next argument, the reason names that
  // argument: "2:250", not "-n".
  const std::vector<ArgumentsCase> cases = {
      // Long options take their values as they stand, blanks and case included.
      {{"--node=1:234/5", "--config=My Dir/v.cfg", "--log=Mar Log.txt", "--extract=out file",
        "--cost=27", "--view", "--append"},
       {node,
        {configPath, "My Dir/v.cfg"},
        {logPath, "Mar Log.txt"},
        {extractPath, "out file"},
        {costText, "27"},
        {viewMode, "ON"},
        {appendFlag, "YES"}}},
      {{"--NODE", "1:234/5", "--log", "-odd.log", "--cost", "0"},
       {node, {logPath, "-odd.log"}, {costText, "0"}}},
      {{"--log=hit", "-n1:234/5"}, {node, {logPath, "hit"}}},
      // A value switch with no value takes the next argument when it is no switch.
      {{"-n", "1:234/5", "-s", "mar.log", "-d", "x.out", "-c", "c.cfg", "-$", "27"},
       {node,
        {logPath, "mar.log"},
        {extractPath, "x.out"},
        {configPath, "c.cfg"},
        {costText, "27"}}},
      {{"-n1:234/5", "-s", "my log.txt"}, {node, {logPath, "my log.txt"}}},
      {{"-n1:234/5", "-s", "-"}, {node, {logPath, "-"}}},
      {{"-n1:234/5", "-s-"}, {node, {logPath, "-"}}},
      {{"-n1:234/5", "-s", "-v"}, {node, {viewMode, "ON"}}},
      {{"-n1:234/5", "-s", "/v"}, {node, {viewMode, "ON"}}},
      {{"-n1:234/5", "-v", "-s"}, {node, {viewMode, "ON"}}},
      {{"-n1:234/5", "--"}, {node}},
      // An argument holding blanks is a command text of its own, cut as before.
      {{"-n1:234/5 -v", "-sA.LOG -a"},
       {node, {viewMode, "ON"}, {logPath, "A.LOG"}, {appendFlag, "YES"}}},
      {{"-n1:234/5", "-$", "27x"}, {node, {costText, "27X"}}},
      {{"-n", "1:234/5", "-s", "hit"},
       {node},
       kExitRefused,
       "vortelin: hit: refused as a log name (./HIT names that file)"},
      {{}, {}, kExitRefused, "vortelin: no arguments (--help tells how to use it)"},
      {{"--help", "-x"}, {}, kExitCompleted, ""},
      {{"-n1:234/5", "--bogus"}, {node}, kExitRefused, "vortelin: --bogus: unknown option"},
      {{"-n1:234/5", "--view=yes"}, {node}, kExitRefused, "vortelin: --view=yes: takes no value"},
      {{"-n1:234/5", "--log"}, {node}, kExitRefused, "vortelin: --log: needs a value"},
      {{"-n1:234/5", "--log="}, {node}, kExitRefused, "vortelin: --log=: needs a value"},
      {{"-n1:234/5", "--", "-v"},
       {node},
       kExitRefused,
       "vortelin: -v: no argument is taken after --"},
      {{"-n1:234/5", "mar.log"}, {node}, kExitRefused, "vortelin: mar.log: not a switch"},
      {{"-v", "1:234/5"}, {{viewMode, "ON"}}, kExitRefused, "vortelin: 1:234/5: not a switch"},
      {{"-n", "2:250"},
       {},
       kExitRefused,
       "vortelin: 2:250: not a node address (zone:net/node or zone:net/node.point)"},
      {{"--node=2:250"},
       {},
       kExitRefused,
       "vortelin: --node=2:250: not a node address (zone:net/node or zone:net/node.point)"},
      {{"-n1:234/5", "--cost=1E999"},
       {node},
       kExitFailed,
       "vortelin: --cost=1E999: the cost is out of range"},
  };
  for (const ArgumentsCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) {
      shown += " [" + a + "]";
    }
    SCOPED_TRACE("arguments" + shown);
    // The explicit CommandLine keeps the arguments apart; joined into one text, "Mar Log.txt"
    // would be cut at its blank.
    Outcome outcome = runCommandLine(CommandLine(c.arguments));
    // Both sides are optional, so this one comparison covers accepted rows, where both are empty,
    // as well as refused ones.
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(outcome.reasonLine, c.reasonLine);
    // Checked after a refusal too: "-v", "1:234/5" is refused, yet the view set by the first
    // argument stays on.
    expectSettings(outcome.settings, c.set);
  }
}

// The report and tariff options: kept when their form is right, refused with a reason when not.
TEST(ReadCommandLineTest, ReportOptionsAreCheckedAndKept) {
  // All of the options go into one command line, which also shows that none of them disturbs
  // another. Some words are given in mixed case on purpose; they must come out in lower case,
  // while paths and dates stay as typed. 29 February is accepted because 2024 is a leap year.
  Outcome outcome = runCommandLine(CommandLine(std::vector<std::string>{
      "-n1:1/1", "--report=CSV", "--report-file=out/r.csv", "--year=2026", "--from=2024-02-29",
      "--to=2026-12-31", "--month=2026-03", "--tariff=my tariff.toml", "--tariff=old.toml",
      "--calls=ALL", "--sort=calls", "--top=12", "--charts=None", "--ascii", "--jobs=12"}));
  ASSERT_FALSE(outcome.exitStatus.has_value()) << outcome.reasonLine;
  const RunSettings& s = outcome.settings;
  EXPECT_EQ(s.reportFormat, "csv");
  EXPECT_EQ(s.reportPath, "out/r.csv");
  EXPECT_EQ(s.reportYear, "2026");
  EXPECT_EQ(s.fromDate, "2024-02-29");
  EXPECT_EQ(s.toDate, "2026-12-31");
  EXPECT_EQ(s.reportMonth, "2026-03");
  EXPECT_EQ(s.tariffPath, "my tariff.toml");
  // The first --tariff fills tariffPath and the second this one, so here a repeated option adds a
  // value and does not replace the earlier one.
  EXPECT_EQ(s.secondTariffPath, "old.toml");
  EXPECT_EQ(s.callList, "all");
  EXPECT_EQ(s.nodeOrder, "calls");
  EXPECT_EQ(s.topCount, "12");
  // The two month names are taken in any letter case and stored in lower case, not turned into a
  // year and month here.
  for (const char* month : {"last", "This"}) {
    const Outcome named = runCommandLine(
        CommandLine(std::vector<std::string>{"-n1:1/1", std::string("--month=") + month}));
    ASSERT_FALSE(named.exitStatus.has_value()) << named.reasonLine;
    EXPECT_EQ(named.settings.reportMonth, month == std::string("last") ? "last" : "this");
  }
  EXPECT_TRUE(s.chartsOff);
  EXPECT_TRUE(s.asciiCharts);
  EXPECT_EQ(s.jobs, "12");
  // A later --charts wins; the default draws them.
  EXPECT_FALSE(runCommandLine(CommandLine(std::vector<std::string>{"-n1:1/1", "--charts=none",
                                                                   "--charts=all"}))
                   .settings.chartsOff);
  EXPECT_FALSE(runCommandLine(CommandLine("-n1:1/1")).settings.asciiCharts);

  // The dates are checked against the calendar: 2026 is no leap year, 2100 is divisible by 100 but
  // not by 400, and April has 30 days. Months and days need two digits. The counts are tried on
  // both sides of their ranges, 0 and 1000000 for --top, 0 and 100 for --jobs. An option with
  // nothing after its equals sign is refused for the missing value, before its form is judged.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"--report=xml", "not csv, json, text or html"},
      {"--year=26", "not a year (YYYY)"},
      {"--year=20x6", "not a year (YYYY)"},
      {"--from=2026-02-29", "not a date (YYYY-MM-DD)"},
      {"--from=2100-02-29", "not a date (YYYY-MM-DD)"},
      {"--to=2026-04-31", "not a date (YYYY-MM-DD)"},
      {"--to=2026-13-01", "not a date (YYYY-MM-DD)"},
      {"--to=2026-1-01", "not a date (YYYY-MM-DD)"},
      {"--month=2026-00", "not a month (YYYY-MM, last or this)"},
      {"--month=2026-3", "not a month (YYYY-MM, last or this)"},
      {"--month=next", "not a month (YYYY-MM, last or this)"},
      {"--calls=free", "not toll, all or none"},
      {"--sort=date", "not cost, calls or node"},
      {"--top=0", "not a number of nodes from 1 to 999999"},
      {"--top=1000000", "not a number of nodes from 1 to 999999"},
      {"--top=-3", "not a number of nodes from 1 to 999999"},
      {"--tariff=", "needs a value"},
      {"--charts=some", "not all or none"},
      {"--charts=", "needs a value"},
      {"--jobs=0", "not a number of jobs from 1 to 99"},
      {"--jobs=100", "not a number of jobs from 1 to 99"},
      {"--jobs=-1", "not a number of jobs from 1 to 99"},
      {"--jobs=", "needs a value"},
  };
  const Outcome third = runCommandLine(
      CommandLine(std::vector<std::string>{"-n1:1/1", "--tariff=a", "--tariff=b", "--tariff=c"}));
  EXPECT_EQ(third.exitStatus, kExitRefused);
  // The reason names the third option itself, as the two before it were acceptable.
  EXPECT_EQ(third.reasonLine, "vortelin: --tariff=c: a third tariff: give --tariff at most twice");
  // A period that ends before it begins holds no day: refused as a bad date is. One day is a
  // period.
  const Outcome backwards = runCommandLine(
      CommandLine(std::vector<std::string>{"-n1:1/1", "--to=2026-03-01", "--from=2026-03-10"}));
  EXPECT_EQ(backwards.exitStatus, kExitRefused);
  EXPECT_EQ(backwards.reasonLine, "vortelin: --from=2026-03-10: later than --to=2026-03-01");
  // Both ends belong to the period, so equal dates hold one day and are accepted.
  const Outcome oneDay = runCommandLine(
      CommandLine(std::vector<std::string>{"-n1:1/1", "--from=2026-03-10", "--to=2026-03-10"}));
  EXPECT_FALSE(oneDay.exitStatus.has_value()) << oneDay.reasonLine;
  for (const auto& [argument, reason] : refused) {
    SCOPED_TRACE(argument);
    // The valid node comes first, so the missing address cannot be what the run is refused for.
    Outcome ended = runCommandLine(CommandLine(std::vector<std::string>{"-n1:1/1", argument}));
    EXPECT_EQ(ended.exitStatus, kExitRefused);
    // The reason repeats the argument whole, as in "vortelin: --top=0: not a number of nodes from
    // 1 to 999999".
    EXPECT_EQ(ended.reasonLine, "vortelin: " + argument + ": " + reason);
    EXPECT_EQ(rowText(ended.console, 6), "How to use Vortelin:");
  }
}

TEST(ReadCommandLineTest, VersionAndQuietAreKnownBeforeTheRun) {
  struct Case {
    std::vector<std::string> arguments;
    bool versionOnly;
    bool quiet;
  };
  // Reading stops at the first argument that settles the run: --version before --bogus is
  // answered, but after it the refusal stands. A lone -q has no node address, so it ends in a
  // refusal and does not count as a quiet run.
  const std::vector<Case> cases = {
      {{"--version"}, true, false},
      {{"-n1:1/1", "--VERSION", "--bogus"}, true, false},
      {{"--bogus", "--version"}, false, false},
      {{"-n1:1/1", "-q"}, false, true},
      {{"-q", "--quiet", "-n1:1/1"}, false, true},
      // Help and refusals are shown whatever -q says.
      {{"-q", "-n1:1/1", "-?"}, false, false},
      {{"-q"}, false, false},
  };
  for (const Case& c : cases) {
    // Reads the first argument, so every row needs at least one.
    SCOPED_TRACE(c.arguments.front());
    const Parsed parsed = readCommandLine(CommandLine(c.arguments));
    // Both questions are put to the same parsed result, with no run in between.
    EXPECT_EQ(versionAsked(parsed), c.versionOnly);
    EXPECT_EQ(quietRun(parsed), c.quiet);
  }
}

// --help is where a user looks an option up: each one the command line takes is there once.
TEST(ReadCommandLineTest, LongHelpNamesEveryLongOptionOnce) {
  const std::string help = longHelpText();
  for (const std::string& name : longOptionNames()) {
    SCOPED_TRACE(name);
    std::size_t rows = 0;
    // An option's row starts on a new line with two blanks and two dashes, so a mention of the
    // option inside another row's text is not counted. Going on from at + 1 finds further rows and
    // lets the loop end.
    for (std::size_t at = help.find("\n  --" + name); at != std::string::npos;
         at = help.find("\n  --" + name, at + 1)) {
      // The line end, two blanks and two dashes are 5 characters, so this is the character just
      // after the name. Were the name the very end of the text, the index would equal its size,
      // where a std::string gives a null character.
      const char after = help[at + 5 + name.size()];
      // A blank or an equals sign means the name ends here. Without this test "report" would also
      // count the row of "report-file", where a dash follows.
      rows += after == ' ' || after == '=';
    }
    // Zero means that an option is missing from the help, two that it is listed twice; the help
    // text is printed in either case.
    EXPECT_EQ(rows, 1u) << help;
  }
}

}  // namespace
}  // namespace vortelin::run
