#include "run/command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/message_screens.h"
#include "support/console_rows.h"

namespace vortelin::run {
namespace {

using testing::rowText;

// A run after the command-line step, and the exit status when the step ended it.
struct Outcome {
  std::unique_ptr<RunState> run = std::make_unique<RunState>();
  std::optional<int> exitStatus;
  int beeps = 0;
};

Outcome runCommandLine(const std::string& commandText) {
  Outcome outcome;
  outcome.run->console.bellSink = [&beeps = outcome.beeps] { ++beeps; };
  try {
    readCommandLine(*outcome.run, commandText);
  } catch (const RunEnded& ended) {
    outcome.exitStatus = ended.exitStatus;
  }
  outcome.run->console.bellSink = nullptr;
  return outcome;
}

TEST(CommandTextTest, JoinsTheArgumentsWithSingleBlanks) {
  const char* none[] = {"vortelin"};
  EXPECT_EQ(commandTextFromArguments(1, none), "");
  const char* some[] = {"vortelin", "-n2:250/123", "two words", "-sLog.Txt"};
  EXPECT_EQ(commandTextFromArguments(4, some), "-n2:250/123 two words -sLog.Txt");
}

struct NodeCase {
  std::string value;
  bool accepted;
  std::string address;  // when accepted
  std::string shortForm;
};

TEST(ValidateNodeAddressTest, AcceptsOnlyZoneNetNodeAndPoint) {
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
    RunState run;
    if (c.accepted) {
      validateNodeAddress(run, c.value);
      EXPECT_EQ(run.settings.nodeAddress, c.address);
      EXPECT_EQ(run.settings.nodeShort, c.shortForm);
      continue;
    }
    try {
      validateNodeAddress(run, c.value);
      ADD_FAILURE() << "accepted";
    } catch (const RunEnded& ended) {
      EXPECT_EQ(ended.exitStatus, kExitRefused);
    }
    EXPECT_EQ(rowText(run.console, 8), "Could not understand the provided node number");
    EXPECT_EQ(rowText(run.console, 10), "NodeNum=" + c.value);
    EXPECT_EQ(run.settings.nodeAddress, "");
  }
}

// A setting the command line set, and its text.
using Field = std::pair<std::string RunSettings::*, std::string>;

struct AcceptedCase {
  std::string commandText;
  std::vector<Field> set;  // every other field keeps its initial value
};

TEST(ReadCommandLineTest, SetsTheSettingsOfEverySwitch) {
  auto nodeAddress = &RunSettings::nodeAddress;
  auto logPath = &RunSettings::logPath;
  auto extractPath = &RunSettings::extractPath;
  auto configPath = &RunSettings::configPath;
  auto viewMode = &RunSettings::viewMode;
  auto costText = &RunSettings::costText;
  auto appendFlag = &RunSettings::appendFlag;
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
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE("command text \"" + c.commandText + "\"");
    Outcome outcome = runCommandLine(c.commandText);
    ASSERT_FALSE(outcome.exitStatus.has_value()) << "ended with " << *outcome.exitStatus;
    RunSettings expected;
    for (const auto& [field, text] : c.set) {
      expected.*field = text;
    }
    const RunSettings& s = outcome.run->settings;
    EXPECT_EQ(s.nodeAddress, expected.nodeAddress);
    EXPECT_EQ(s.logPath, expected.logPath);
    EXPECT_EQ(s.extractPath, expected.extractPath);
    EXPECT_EQ(s.configPath, expected.configPath);
    EXPECT_EQ(s.viewMode, expected.viewMode);
    EXPECT_EQ(s.costText, expected.costText);
    EXPECT_EQ(s.appendFlag, expected.appendFlag);
  }
}

TEST(ReadCommandLineTest, KeepsTheShortNodeFormBesideTheFullOne) {
  Outcome outcome = runCommandLine("-n2:250/123.4");
  EXPECT_EQ(outcome.run->settings.nodeShort, "2:250/123");
}

// Which screen a refused command line ends on: a row that tells it apart.
struct EndedCase {
  std::string commandText;
  int exitStatus;
  int row;
  std::string rowText;
};

TEST(ReadCommandLineTest, EndsTheRunOnTheScreenATokenCallsFor) {
  const std::string usage = "How to use Vortelin:";
  const std::string joke = "Wash your mouth out with soap!!!";
  const std::vector<EndedCase> cases = {
      {"", kExitRefused, 6, usage},
      {"    ", kExitRefused, 6, usage},
      {"-?", kExitCompleted, 6, usage},
      {"/?", kExitCompleted, 6, usage},
      {"?", kExitCompleted, 6, usage},
      {"?X", kExitCompleted, 6, usage},
      {"-?x", kExitCompleted, 6, usage},
      {"--help", kExitCompleted, 6, usage},
      {"--HeLp", kExitCompleted, 6, usage},
      {"-n1:1/1 -?", kExitCompleted, 6, usage},
      {"--helpme", kExitRefused, 6, usage},
      {"2:250/123", kExitRefused, 6, usage},
      {"x?", kExitRefused, 6, usage},
      {"-", kExitRefused, 6, usage},
      {"-x", kExitRefused, 6, usage},
      {"-n1:1/1 -q", kExitRefused, 6, usage},
      {"-n1:1/1 +v", kExitRefused, 6, usage},
      {"-sHIT -n1:1/1", kExitRefused, 3, joke},
      {"-shit", kExitRefused, 3, joke},
      {"/SHit -?", kExitRefused, 3, joke},
      // The blank ends the switch: its value is empty and the address is never reached.
      {"-n 2:250/123", kExitRefused, 10, "NodeNum="},
      {"-n2:250/123a", kExitRefused, 10, "NodeNum=2:250/123A"},
      {"-n2:250/1x -?", kExitRefused, 10, "NodeNum=2:250/1X"},
      {"-n1:1/1 -n2:2", kExitRefused, 10, "NodeNum=2:2"},
      // The tab is part of the node value; the console shows it as blanks up to column 17.
      {"-n1:1/1\t-v", kExitRefused, 10, "NodeNum=1:1/1   -V"},
      {"-v -a", kExitRefused, 10, "NodeNum=0:0/0.0"},
      {"-$27", kExitRefused, 10, "NodeNum=0:0/0.0"},
      // A cost that cannot be read ends the run on the general failure screen.
      {"-$1.5% -n1:1/1", kExitFailed, 4, "Got Error Code 13  at line 0  on device"},
      {"-$1E999 -n1:1/1", kExitFailed, 4, "Got Error Code 6  at line 0  on device"},
  };
  for (const EndedCase& c : cases) {
    SCOPED_TRACE("command text \"" + c.commandText + "\"");
    Outcome outcome = runCommandLine(c.commandText);
    ASSERT_TRUE(outcome.exitStatus.has_value());
    EXPECT_EQ(*outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(rowText(outcome.run->console, c.row), c.rowText);
    EXPECT_EQ(outcome.beeps, c.rowText == joke ? 3 : 0);
  }
}

}  // namespace
}  // namespace vortelin::run
