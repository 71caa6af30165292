// The real program, run as a script runs it: no terminal, standard input from /dev/null, the
// clock frozen. Checks the extract file byte for byte, the exit statuses and where the final
// screen goes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/program_runner.h"

namespace vortelin::testing {
namespace {

// The sample run uses this as its working directory. Tests that run in a temporary directory put
// it in front of a file name to reach the checked-in examples, fixture and manual page.
const std::string kSource = VORTELIN_SOURCE_DIR;
// A complete set of markers: the case "missing marker" writes just the BEGINTEXT line, and that
// run ends with status 1.
const std::string kMarkers =
    "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\nNOCONNECT Carrier\r\n";

// Each object makes its own directory, so runs of different tests cannot see each other's files.
// There is no destructor: a test that wants the directory gone removes it itself, as the last two
// do.
struct Workspace {
  std::string dir = makeTempDir();
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

TEST(Program, SampleRunWritesTheExpectedExtractFile) {
  Workspace ws;
  ProgramRun run;
  // The relative -c and -s names resolve from here, and the extract quotes the log's name as it
  // was given, so another spelling would break the comparison with the fixture. The extract goes
  // to the workspace, which keeps the source tree unwritten.
  run.directory = kSource;
  run.arguments = {"-n1:234/5", "-cexamples/VORTELIN.CFG", "-sexamples/BINKLEY.LOG",
                   "-d" + ws.path("VORTELIN.OUT")};
  // The extract's own lines carry the time of the run, so without a frozen clock no two runs would
  // give the same bytes.
  run.environment = frozenClock("2026-03-05 15:30:00.00");
  ProgramResult result = runVortelin(run);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(readFile(ws.path("VORTELIN.OUT")),
            readFile(kSource + "/tests/run/fixtures/sample.out"));
  // The final screen goes to standard output as plain text.
  EXPECT_NE(result.out.find("Wrote 5 Xtracts to " + ws.path("VORTELIN.OUT")), std::string::npos)
      << result.out;
  // Start and end read the same frozen time, so the elapsed time is exactly zero.
  EXPECT_NE(result.out.find("Processing took (0) minutes, (0) seconds"), std::string::npos);
  EXPECT_EQ(result.err, "");
}

// The table below fills these fields by position, so a new field or another order means changing
// every row.
struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* config;  // nullptr: no configuration file
  int status;
  const char* shown;  // a text of the final screen
};

// Help that was asked for ends with 0, arguments that cannot be used with 2, and a file that is
// missing or incomplete with 1.
TEST(Program, ExitStatusAndStreamOfEachScreen) {
  const std::vector<StatusCase> cases = {
      {"no arguments", {}, nullptr, 2, "How to use Vortelin:"},
      {"help asked for", {"-?"}, nullptr, 0, "How to use Vortelin:"},
      {"help as --help", {"--HELP"}, nullptr, 0, "How to use Vortelin:"},
      {"token without prefix", {"2:250/123"}, nullptr, 2, "How to use Vortelin:"},
      {"bad node", {"-n2:250"}, nullptr, 2, "NodeNum=2:250"},
      {"no node", {"-v"}, nullptr, 2, "NodeNum=0:0/0.0"},
      {"joke", {"-n1:1/1", "-shit"}, nullptr, 2, "Wash your mouth out with soap!!!"},
      {"missing configuration", {"-n1:1/1"}, nullptr, 1, "Could not open file VORTELIN.CFG"},
      {"missing marker",
       {"-n1:1/1"},
       "BEGINTEXT Dialing\r\n",
       1,
       "One or more missing parameters in VORTELIN.CFG"},
      {"missing log", {"-n1:1/1"}, kMarkers.c_str(), 1, "Could not open file BINKLEY.LOG"},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each row: a configuration left by one row would otherwise turn
    // "missing configuration" into a different failure.
    Workspace ws;
    if (c.config != nullptr) {
      writeFile(ws.path("VORTELIN.CFG"), c.config);
    }
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = c.arguments;
    ProgramResult result = runVortelin(run);
    EXPECT_EQ(result.exitStatus, c.status);
    // Chosen by the expected status, not the actual one. For "missing log", which expects 1, the
    // screen must be on standard error and standard output must be empty, even if the program
    // returned something else.
    const std::string& screen = c.status == 0 ? result.out : result.err;
    const std::string& other = c.status == 0 ? result.err : result.out;
    EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
    EXPECT_EQ(other, "");
  }
}

TEST(Program, EmptyLogIsACompletedRun) {
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  writeFile(ws.path("BINKLEY.LOG"), "");
  ProgramRun run;
  run.directory = ws.dir;
  run.arguments = {"-n1:234/5"};
  run.environment = frozenClock("2026-03-05 15:30:00.00");
  ProgramResult result = runVortelin(run);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Both prefixes hold the frozen 15:30:00 and differ in the first character alone: ':' before the
  // heading lines, '+' before the summary lines.
  const std::string st = ": 05 Mar 15:30:00 VORT ";
  const std::string sp = "+ 05 Mar 15:30:00 VORT ";
  // The node given as 1:234/5 is printed with its point, as 1:234/5.0, and the blank lines hold
  // one space before CR LF.
  EXPECT_EQ(readFile(ws.path("VORTELIN.OUT")),
            st + "Extracted with Vortelin Version 1.30\r\n" + st +
                "Copyright (C) 2026 The Vortelin developers\r\n" + st +
                "Filtering node 1:234/5.0 from BINKLEY.LOG\r\n \r\n" + sp +
                "Found 0 Xtracts, 0 were toll\r\n" + sp +
                "Actual TOLL session time     = 00:00:00\r\n" + sp +
                "TelCo will charge me for     = 00:00:00\r\n" + sp + "Cost at 0 cents/minute \r\n" +
                sp + "(0 toll minutes)             = $0.00\r\n \r\n");
  // Zero bytes of zero count as a finished scan, shown as 100%, so the percentage cannot simply be
  // a division by the log's size.
  EXPECT_NE(result.out.find("Bytes : 0         of: 0"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Percnt: 100%"), std::string::npos) << result.out;
}

TEST(Program, RefusesAnExtractPathThatNamesTheLogOrTheConfiguration) {
  // "./BINKLEY.LOG" is spelled differently from the default log name BINKLEY.LOG, so comparing the
  // names as text would miss that they are one file.
  const std::vector<std::pair<std::string, std::string>> targets = {
      {"./BINKLEY.LOG", "is the log"}, {"VORTELIN.CFG", "is the configuration file"}};
  for (const auto& [target, reason] : targets) {
    SCOPED_TRACE(target);
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    const std::string log = ": 05 Mar 14:00:05 BINK Dialing 555\r\n";
    writeFile(ws.path("BINKLEY.LOG"), log);
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = {"-n1:234/5", std::string("-d") + target};
    ProgramResult result = runVortelin(run);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(std::string("Could not open file ") + target), std::string::npos)
        << result.err;
    // The reason has to be the very last line of standard error, after the screen's text.
    EXPECT_TRUE(result.err.ends_with("\nvortelin: " + target + ": " + reason + "\n")) << result.err;
    // The refusal must come before the target is opened for writing, since truncating it would
    // already have lost the content.
    EXPECT_EQ(readFile(ws.path("BINKLEY.LOG")), log);
    EXPECT_EQ(readFile(ws.path("VORTELIN.CFG")), kMarkers);
  }
}

// Log lines written as they stand would act on a terminal as its controls: a terminal is no
// extract file.
TEST(Program, RefusesAnExtractPathThatNamesATerminal) {
  // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal. O_NONBLOCK lets
  // the read at the end return at once when nothing has arrived, instead of hanging the test.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(master, 0);
  // The other end cannot be opened by its name until access is granted and the lock is lifted, so
  // both calls come before the program runs.
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string terminal = ::ptsname(master);
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  // The text after the marker is a terminal control sequence, from ESC to BEL, that would change
  // the window title if it were written out.
  writeFile(ws.path("BINKLEY.LOG"), ": 05 Mar 14:00:05 BINK Dialing \x1b]0;owned\x07\r\n");
  ProgramRun run;
  run.directory = ws.dir;
  run.arguments = {"-n1:234/5", "-d" + terminal};
  ProgramResult result = runVortelin(run);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("Could not open file " + terminal), std::string::npos) << result.err;
  EXPECT_TRUE(result.err.ends_with("\nvortelin: " + terminal + ": is a terminal\n")) << result.err;
  char buffer[256];
  // With nothing written the read gives -1 or 0; a positive count means that bytes of the run got
  // through.
  EXPECT_LE(::read(master, buffer, sizeof buffer), 0) << "nothing reached the terminal";
  ::close(master);
}

// With the extract file on standard output (-d/dev/stdout, or -d- as a log's - is standard
// input), standard output holds the extract and nothing else: the screen goes to standard error.
TEST(Program, ExtractOnStandardOutputSendsTheScreenToStandardError) {
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  writeFile(ws.path("BINKLEY.LOG"),
            ": 05 Mar 14:00:05 BINK Dialing 555\r\n* 05 Mar 14:00:45 BINK Hub (1:234/5)\r\n"
            "* 05 Mar 14:01:10 BINK End of session\r\n");
  ProgramRun run;
  run.directory = ws.dir;
  run.environment = frozenClock("2026-03-05 15:30:00.00");
  run.arguments = {"-n1:234/5"};
  // This run without -d writes the default VORTELIN.OUT, which serves as the reference for the
  // three spellings below.
  ASSERT_EQ(runVortelin(run).exitStatus, 0);
  const std::string extract = readFile(ws.path("VORTELIN.OUT"));
  for (const char* extractOption : {"-d/dev/stdout", "-d-", "--extract=-"}) {
    SCOPED_TRACE(extractOption);
    run.arguments = {"-n1:234/5", extractOption};
    ProgramResult result = runVortelin(run);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // Equality, not a search, so a single byte of screen text mixed into the extract fails the
    // test.
    EXPECT_EQ(result.out, extract);
    EXPECT_NE(result.err.find("Wrote 1 Xtract to /dev/stdout"), std::string::npos) << result.err;
    // A lone "-" means the stream and must not create a file of that name.
    EXPECT_FALSE(std::filesystem::exists(ws.path("-")));
  }
}

TEST(Program, AppendModeAddsAWholeRunEachTime) {
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  writeFile(ws.path("BINKLEY.LOG"),
            ": 05 Mar 14:00:05 BINK Dialing 555\r\n* 05 Mar 14:00:45 BINK Hub (1:234/5)\r\n"
            "* 05 Mar 14:01:10 BINK End of session\r\n");
  ProgramRun run;
  run.directory = ws.dir;
  run.arguments = {"-n1:234/5", "-a"};
  run.environment = frozenClock("2026-03-05 15:30:00.00");
  ASSERT_EQ(runVortelin(run).exitStatus, 0);
  // Read between the two runs, while the file holds one run only. The frozen clock makes the
  // second run's bytes identical, so the end result is this text twice.
  std::string first = readFile(ws.path("VORTELIN.OUT"));
  ASSERT_EQ(runVortelin(run).exitStatus, 0);
  EXPECT_EQ(readFile(ws.path("VORTELIN.OUT")), first + first);
  EXPECT_NE(first.find("Found 1 Xtract, 1 was toll"), std::string::npos) << first;
}

// A log piped in through standard input must not lose bytes to the key reader, which would
// otherwise read the same pipe.
TEST(Program, LogThroughStandardInputGivesTheSameExtract) {
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  std::string log;
  // Far more than a pipe holds at once, so the writer is still feeding while the program reads.
  // With the sample's 5212 bytes the loop stops after 403 copies, at 2100436 bytes.
  while (log.size() < (2 << 20)) {
    log += readFile(kSource + "/examples/BINKLEY.LOG");
  }
  writeFile(ws.path("BINKLEY.LOG"), log);
  ProgramRun run;
  run.directory = ws.dir;
  run.environment = frozenClock("2026-03-05 15:30:00.00");
  run.arguments = {"-n1:234/5", "-dfile.out"};
  ASSERT_EQ(runVortelin(run).exitStatus, 0);
  // The shell takes the first word after the script as $0 and the rest as $@, so the program's
  // path and then its arguments must follow these words.
  run.launcher = {"/bin/sh", "-c", "cat BINKLEY.LOG | \"$0\" \"$@\""};
  run.arguments = {"-n1:234/5", "-s/dev/stdin", "-dpipe.out"};
  ProgramResult piped = runVortelin(run);
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  std::string fromFile = readFile(ws.path("file.out"));
  std::string fromPipe = readFile(ws.path("pipe.out"));
  const std::string named = "from BINKLEY.LOG\r\n";
  // The log's name is the one expected difference between the extracts. It must be found before
  // the replacement, because replace throws when given npos.
  ASSERT_NE(fromFile.find(named), std::string::npos);
  fromFile.replace(fromFile.find(named), named.size(), "from /dev/stdin\r\n");
  // A plain truth check, since a failing EXPECT_EQ would print both large extracts.
  EXPECT_TRUE(fromFile == fromPipe) << "the extract read through the pipe differs";
  EXPECT_GT(fromPipe.size(), 100000u);
  // A pipe has no size until its end: then its size is what was read.
  const std::string size = std::to_string(log.size());
  // The count is padded to ten columns: seven digits and three blanks here, one digit and nine
  // blanks for the empty log.
  EXPECT_NE(piped.out.find("Bytes : " + size + "   of: " + size), std::string::npos) << piped.out;
  EXPECT_NE(piped.out.find("Percnt: 100%"), std::string::npos) << piped.out;
}

TEST(Program, FullDiskIsFailure61AndTheLogIsUntouched) {
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  const std::string log = ": 05 Mar 14:00:05 BINK Dialing 555\r\n";
  writeFile(ws.path("BINKLEY.LOG"), log);
  ProgramRun run;
  run.directory = ws.dir;
  // On Linux /dev/full opens normally and fails each write with "no space left", so the error
  // arises while writing, not on opening.
  run.arguments = {"-n1:234/5", "-d/dev/full"};
  ProgramResult result = runVortelin(run);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("Got Error Code 61  at line 0  on device"), std::string::npos)
      << result.err;
  EXPECT_EQ(readFile(ws.path("BINKLEY.LOG")), log);
}

TEST(Program, InstallPutsTheProgramAndItsManualPageInPlace) {
  Workspace ws;
  // CMake puts cmake_install.cmake in the build directory, taken here to be the one that holds the
  // binary. The prefix sends the installed files into the workspace.
  const std::string build = std::filesystem::path(VORTELIN_BINARY).parent_path().string();
  ASSERT_EQ(std::system(
                // The install script itself, as every CMake the build accepts can run it.
                ("cmake -DCMAKE_INSTALL_PREFIX='" + ws.dir + "' -P '" + build +
                 "/cmake_install.cmake' >/dev/null 2>&1")
                    .c_str()),
            0);
  EXPECT_EQ(::access(ws.path("bin/vortelin").c_str(), X_OK), 0);
  EXPECT_EQ(readFile(ws.path("share/man/man1/vortelin.1")), readFile(kSource + "/vortelin.1"));
  std::filesystem::remove_all(ws.dir);
}

TEST(Program, ManualPageRendersWithoutWarnings) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "groff is not installed";
  }
  Workspace ws;
  const std::string warnings = ws.path("warnings");
  // The status alone is not enough, as groff can warn and still return 0. So -ww turns on every
  // warning, -z drops the page itself, and the file that caught standard error must be empty.
  EXPECT_EQ(
      std::system(("groff -ww -z -man '" + kSource + "/vortelin.1' 2>'" + warnings + "'").c_str()),
      0);
  EXPECT_EQ(readFile(warnings), "");
  // Laid out as man does for an 80-column terminal (a line length of 78n), no line is wider.
  const std::string text = ws.path("text");
  // The -P options turn off colour, bold and underline sequences and -Tascii gives one byte per
  // character, so the bytes of a line equal its columns.
  ASSERT_EQ(std::system(("groff -man -Tascii -rLL=78n -P-cbou '" + kSource + "/vortelin.1' >'" +
                         text + "' 2>/dev/null")
                            .c_str()),
            0);
  const std::string page = readFile(text);
  // An empty page would pass the width loop without a single check.
  EXPECT_GT(page.size(), 1000u);
  std::size_t start = 0;
  // The length leaves out the line end: for "ab\ncd\n" the first pass has start 0 and end 2, the
  // second start 3 and end 5, both of length 2.
  for (std::size_t end = page.find('\n'); end != std::string::npos;
       start = end + 1, end = page.find('\n', start)) {
    EXPECT_LE(end - start, 80u) << page.substr(start, end - start);
  }
  std::filesystem::remove_all(ws.dir);
}

}  // namespace
}  // namespace vortelin::testing
