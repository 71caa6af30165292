/*
 * Checks how configuration text becomes markers and optional settings, and how these join what the
 * command line set to give the settings of a run. The reading tests feed the same bytes from
 * memory and from a file in a temporary directory and expect equal results, with unset values left
 * empty. The merging tests pass such a result, or one built by hand, to resolveSettings, which
 * fills defaults, normalises view and cost, and answers with settings and perhaps a refusal. A
 * refusal is returned as a value, while a file that cannot be read throws.
 */
#include "run/config_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "run/message_screens.h"
#include "support/console_rows.h"
#include "text/failure.h"

namespace vortelin::run {
namespace {

using namespace std::string_literals;

using testing::rowText;

// How many file descriptors the process holds open.
int openDescriptors() {
  int count = 0;
  // The iteration itself holds a descriptor on this directory, so the count includes it. Each call
  // has the same surplus, which makes the difference between two calls exact though the number
  // alone is not.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// A directory of its own for each test, removed afterwards.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "vortelin_config_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer; dir_ may be set only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes a configuration file; gives its path.
  std::string writeConfig(const std::string& bytes) {
    std::string path = (dir_ / "Vortelin.Cfg").string();
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before its path is returned. Every call uses the same name and replaces what an earlier case
    // wrote.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  RunFiles files_{diskFiles()};

  std::filesystem::path dir_;
};

// One configuration text and what reading it must give. Expected markers stand in the order
// BEGINTEXT, CONNECT, ENDTEXT, NOCONNECT and in upper case; an empty string means that the text
// did not set the value.
struct FileCase {
  const char* name;
  std::string bytes;
  SessionMarkers markers;
  // The optional settings as the file leaves them, before the defaults.
  std::string logPath;
  // Paths keep the case of their letters, unlike the markers and the view mode.
  std::string extractPath;
  std::string viewMode;
  // The text behind COST as written: "1.5" stays as it is here, and turning it into a number is
  // left to resolveSettings.
  std::string costText;
};

// Read from memory and from a file, the same text says the same.
TEST_F(ConfigFileTest, AppliesEveryLineOfTheFile) {
  // Keys are tried in a fixed order, each on what the key before it left of the line. "BEGINTEXT
  // CONNECT 2400" therefore sets the first marker to "CONNECT 2400" and then the second to "2400",
  // while "CONNECT BEGINTEXT" sets one marker, the turn of BEGINTEXT being over. On repeated lines
  // a marker takes the last value, but a setting keeps its first: COST 5 followed by COST 6 gives
  // "5".
  const std::vector<FileCase> cases = {
      {"example, CR LF",
       "; markers for the mailer log\r\nBEGINTEXT Calling\r\nCONNECT Connected\r\n"
       "ENDTEXT End of session\r\nNOCONNECT No connection\r\nSOURCE c:\\mailer\\binkley.log\r\n"
       "DEST c:\\mailer\\node.txt\r\nVIEW on\r\nCOST 27\r\n",
       {"CALLING", "CONNECTED", "END OF SESSION", "NO CONNECTION"},
       "c:\\mailer\\binkley.log",
       "c:\\mailer\\node.txt",
       "ON",
       "27"},
      {"line feeds alone end lines",
       "BEGINTEXT a\nCONNECT b\nENDTEXT c\nNOCONNECT d",
       {"A", "B", "C", "D"},
       "",
       "",
       "",
       ""},
      {"carriage returns alone end lines",
       "BEGINTEXT a\rCONNECT b\r\rENDTEXT c\r",
       {"A", "B", "C", ""},
       "",
       "",
       "",
       ""},
      {"empty file", "", {}, "", "", "", ""},
      {"separators stay in the value",
       "BEGINTEXT=Dial\r\nCONNECT\tConnect\r\n",
       {"=DIAL", "\tCONNECT", "", ""},
       "",
       "",
       "",
       ""},
      {"blanks go at both ends only",
       "BEGINTEXT    Dial out   \r\n",
       {"DIAL OUT", "", "", ""},
       "",
       "",
       "",
       ""},
      {"no blank after the key",
       "BEGINTEXTDial\r\nSOURCEFILE X\r\n",
       {"DIAL", "", "", ""},
       "FILE X",
       "",
       "",
       ""},
      {"an empty value changes nothing",
       "BEGINTEXT a\r\nBEGINTEXT\r\nBEGINTEXT    \r\n",
       {"A", "", "", ""},
       "",
       "",
       "",
       ""},
      {"comments and indented keys are ignored",
       ";BEGINTEXT a\r\n BEGINTEXT b\r\n ;CONNECT c\r\nBEGIN d\r\nXCONNECT e\r\n",
       {},
       "",
       "",
       "",
       ""},
      {"the last marker and the first setting win",
       "BEGINTEXT one\r\nBEGINTEXT two\r\nSOURCE\r\nSOURCE first.log\r\nSOURCE second.log\r\n"
       "COST 5\r\nCOST 6\r\nVIEW OFF\r\nVIEW ON\r\n",
       {"TWO", "", "", ""},
       "first.log",
       "",
       "OFF",
       "5"},
      {"a value that begins with a later key sets it too",
       "BEGINTEXT CONNECT 2400\r\n",
       {"CONNECT 2400", "2400", "", ""},
       "",
       "",
       "",
       ""},
      {"a later key with nothing behind it",
       "ENDTEXT NOCONNECT\r\n",
       {"", "", "NOCONNECT", ""},
       "",
       "",
       "",
       ""},
      {"an earlier key in the value sets nothing",
       "CONNECT BEGINTEXT\r\n",
       {"", "BEGINTEXT", "", ""},
       "",
       "",
       "",
       ""},
      {"a chained path keeps its letters at the same positions",
       "Source  Dest Out.Txt \r\n",
       {},
       "Dest Out.Txt",
       "Out.Txt",
       "",
       ""},
      {"character 0 is dropped, character 26 ends the file",
       "BEGIN\0TEXT a\r\nCONNECT b\r\n\x1a"
       "ENDTEXT c\r\n"s,
       {"A", "B", "", ""},
       "",
       "",
       "",
       ""},
      {"lower-case keys",
       "begintext a\r\nview yes\r\ncost 1.5\r\n",
       {"A", "", "", ""},
       "",
       "",
       "YES",
       "1.5"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh set for each case, so that the identity checked below comes from this case's read
    // and not from an earlier one.
    RunFiles files(diskFiles());
    const ConfigFile fromText = readConfigText(c.bytes);
    const ConfigFile fromFile = readConfigFile(files, writeConfig(c.bytes));
    // Reading from a path must also record which file the configuration is, so that it can be
    // recognised later under another path.
    EXPECT_TRUE(identityOf(files, FileRole::kConfig).known);
    for (const ConfigFile* file : {&fromText, &fromFile}) {
      // The loop walks over pointers to the two results, so comparing addresses tells which one a
      // failure belongs to.
      SCOPED_TRACE(file == &fromText ? "from memory" : "from a file");
      EXPECT_EQ(file->markers.beginText, c.markers.beginText);
      EXPECT_EQ(file->markers.connectText, c.markers.connectText);
      EXPECT_EQ(file->markers.endText, c.markers.endText);
      EXPECT_EQ(file->markers.noConnectText, c.markers.noConnectText);
      EXPECT_EQ(file->logPath, c.logPath);
      EXPECT_EQ(file->extractPath, c.extractPath);
      EXPECT_EQ(file->viewMode, c.viewMode);
      EXPECT_EQ(file->costText, c.costText);
    }
  }
}

TEST(ResolveSettingsTest, NeverReplacesWhatTheCommandLineSet) {
  // The cost "0" counts as set, because only an empty text leaves room for the file's value; COST
  // 27 must not replace it. The extract path stays empty here and so comes from the file.
  RunSettings commandLine;
  commandLine.logPath = "Cmd.Log";
  commandLine.viewMode = "ON";
  commandLine.costText = "0";
  const Parsed resolved = resolveSettings(
      commandLine,
      readConfigText("SOURCE File.Log\r\nSOURCE DEST Out.Txt\r\nVIEW OFF\r\nCOST 27\r\n"));
  const RunSettings& settings = resolved.settings;
  EXPECT_EQ(settings.logPath, "Cmd.Log");
  // The SOURCE key is cut even when the log path does not take the value.
  EXPECT_EQ(settings.extractPath, "Out.Txt");
  EXPECT_EQ(settings.viewMode, "ON");
  EXPECT_EQ(settings.costText, "0");
}

// Both kinds of failure carry the same number, but a failed open also names the path. A plain
// read-only open of a directory succeeds on Linux, so that case must be turned down by a further
// check, without leaving a descriptor behind.
TEST_F(ConfigFileTest, AFileThatCannotBeReadFailsAndIsClosed) {
  struct FailCase {
    const char* name;
    std::string path;
    bool openFails;  // otherwise the read fails
  };
  const std::vector<FailCase> cases = {
      {"missing", (dir_ / "none.cfg").string(), true},
      {"empty path", "", true},
      {"directory", dir_.string(), true},
      // Reading a process's memory at offset 0 fails with an I/O error.
      {"read error", "/proc/self/mem", false},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken anew for each case and compared after the exception has been handled, when whatever
    // the read had opened must be closed again.
    int before = openDescriptors();
    if (c.openFails) {
      try {
        readConfigFile(files_, c.path);
        // Records the failure without leaving the test, so the descriptor count below is still
        // compared.
        ADD_FAILURE() << "no failure";
      } catch (const text::OpenFailure& failure) {
        EXPECT_EQ(failure.path, c.path);
        EXPECT_EQ(failure.number, text::kDeviceIoError);
      }
    } else {
      try {
        readConfigFile(files_, c.path);
        ADD_FAILURE() << "no failure";
      } catch (const text::Failure& failure) {
        EXPECT_EQ(failure.number, text::kDeviceIoError);
      }
    }
    EXPECT_EQ(openDescriptors(), before);
  }
}

// Cost and view as the command line gives them, and what must become of them. A case with no
// costAfter expects a refusal with failureNumber, and its viewAfter is not looked at.
struct DefaultsCase {
  std::string costText;
  std::string viewMode;
  std::optional<std::string> costAfter;  // empty: the failure below
  int failureNumber = 0;
  // The usual outcome, since a view mode other than exactly "ON" ends as "OFF": "YES", an empty
  // text and even a lower-case "on". Reading a configuration file raises the letters first, so
  // "VIEW on" there does switch the view on.
  std::string viewAfter = "OFF";
};

// A configuration file that sets all four markers and nothing else.
ConfigFile markersOnly() {
  ConfigFile file;
  file.markers = {"CALLING", "CONNECTED", "END", "NO CONNECT"};
  return file;
}

TEST(ResolveSettingsTest, FillsTheDefaultsAndNormalisesViewAndCost) {
  // Blanks inside a number are dropped ("2 7" is 27), reading stops at a letter that does not fit
  // ("27X" is 27), and seven digits are kept (12345678 becomes 1.234568E+07). Negative costs
  // become 0, but only after the number was read: -1E39 still overflows. 3E38 fits a
  // single-precision number, whose limit is about 3.4E+38, and 1E39 does not.
  const std::vector<DefaultsCase> cases = {
      {"27", "ON", "27", 0, "ON"},
      {"27.50", "OFF", "27.5"},
      {"0.5", "YES", ".5"},
      {"2 7", "", "27"},
      {"", "on", "0"},
      {"ABC", "", "0"},
      {"27X", "", "27"},
      {"12345678", "", "1.234568E+07"},
      {"3E38", "", "3E+38"},
      {"-5", "", "0"},
      {"-0", "", "0"},
      {"1E39", "", std::nullopt, text::kOverflow},
      {"-1E39", "", std::nullopt, text::kOverflow},
      {"1.5%", "", std::nullopt, text::kTypeMismatch},
  };
  for (const DefaultsCase& c : cases) {
    SCOPED_TRACE("cost \"" + c.costText + "\", view \"" + c.viewMode + "\"");
    RunSettings commandLine;
    commandLine.costText = c.costText;
    commandLine.viewMode = c.viewMode;
    const Parsed resolved = resolveSettings(commandLine, markersOnly());
    if (!c.costAfter) {
      ASSERT_TRUE(resolved.refusal.has_value())
          << "no failure, cost " << resolved.settings.costText;
      EXPECT_EQ(resolved.refusal->screen, RefusalScreen::kRunFailure);
      EXPECT_EQ(resolved.refusal->failureNumber, c.failureNumber);
      EXPECT_EQ(resolved.refusal->exitStatus, kExitFailed);
      EXPECT_EQ(resolved.refusal->reasonLine, failureLine(text::Failure(c.failureNumber)));
      // A refused run has no normalised settings to compare.
      continue;
    }
    // The message is evaluated only when the assertion fails, which is when there is a refusal to
    // read from.
    ASSERT_FALSE(resolved.refusal.has_value()) << resolved.refusal->reasonLine;
    EXPECT_EQ(resolved.settings.costText, *c.costAfter);
    EXPECT_EQ(resolved.settings.viewMode, c.viewAfter);
    // Neither source sets a path in these cases, so both must be the built-in names.
    EXPECT_EQ(resolved.settings.logPath, "BINKLEY.LOG");
    EXPECT_EQ(resolved.settings.extractPath, "VORTELIN.OUT");
  }
}

TEST(ResolveSettingsTest, ACostThatCannotBeReadComesBeforeMissingMarkers) {
  RunSettings commandLine;
  commandLine.costText = "1.5%";
  // An empty ConfigFile lacks all four markers, so two refusals are due at once. The screen tells
  // which came first: the cost's kRunFailure, not the list of missing parameters.
  const Parsed resolved = resolveSettings(commandLine, ConfigFile{});
  ASSERT_TRUE(resolved.refusal.has_value());
  EXPECT_EQ(resolved.refusal->screen, RefusalScreen::kRunFailure);
}

// One path comes from each source, and neither may give way to its default or have its letters
// changed.
TEST(ResolveSettingsTest, KeepsPathsThatAreSet) {
  RunSettings commandLine;
  commandLine.logPath = "Mail/Binkley.Log";
  ConfigFile file = markersOnly();
  file.extractPath = "node.out";
  const Parsed resolved = resolveSettings(commandLine, file);
  EXPECT_EQ(resolved.settings.logPath, "Mail/Binkley.Log");
  EXPECT_EQ(resolved.settings.extractPath, "node.out");
}

TEST(ResolveSettingsTest, EndsTheRunWhenAnyMarkerIsEmpty) {
  // Values 0 to 3 empty one marker each, showing that a single gap is enough; 4 empties none and
  // is the run that must go on.
  for (int missing = 0; missing <= 4; ++missing) {
    SCOPED_TRACE("empty marker " + std::to_string(missing));
    ConfigFile file = markersOnly();
    // In the same order as the keys below, which is also the order of the rows on the screen.
    std::string* fields[] = {&file.markers.beginText, &file.markers.connectText,
                             &file.markers.endText, &file.markers.noConnectText};
    if (missing < 4) {
      fields[missing]->clear();
    }
    const Parsed resolved = resolveSettings(RunSettings{}, file);
    screen::Console console;
    if (resolved.refusal) {
      drawRefusal(console, *resolved.refusal);
    }
    if (missing == 4) {
      EXPECT_FALSE(resolved.refusal.has_value());
      EXPECT_EQ(rowText(console, 6), "");
      continue;
    }
    ASSERT_TRUE(resolved.refusal.has_value()) << "the run went on";
    EXPECT_EQ(resolved.refusal->exitStatus, kExitFailed);
    EXPECT_EQ(rowText(console, 8), "One or more missing parameters in VORTELIN.CFG");
    const char* keys[] = {"BEGINTEXT", "CONNECT", "ENDTEXT", "NOCONNECT"};
    for (int i = 0; i < 4; ++i) {
      // The pointers still lead into file, so the emptied marker is expected as empty quotes and
      // the others with their values. With missing at 1, row 10 reads BEGINTEXT="CALLING" and row
      // 11 reads CONNECT="".
      EXPECT_EQ(rowText(console, 10 + i), keys[i] + "=\""s + *fields[i] + "\"");
    }
  }
}

}  // namespace
}  // namespace vortelin::run
