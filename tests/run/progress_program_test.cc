// The real program's progress where the 80x25 status display does not fit or is not drawn: an
// 80x24 terminal (the usual default), a smaller one, and an output redirected to a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/extract_blocks.h"
#include "support/piped_log.h"
#include "support/program_runner.h"
#include "support/tmux_pane.h"

namespace vortelin::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSource = VORTELIN_SOURCE_DIR;

// The sample log over and over, at least the given number of bytes.
std::string repeatedSample(std::size_t atLeast) {
  const std::string sample = readFile(kSource + "/examples/BINKLEY.LOG");
  std::string log;
  while (log.size() < atLeast) {
    log += sample;
  }
  return log;
}

// A run in a tmux pane of the given size, its log on a pipe that the test ends: the program's
// status goes to the file "status".
struct PaneRun {
  std::string dir = makeTempDir();
  PipedLog log{dir + "/BINKLEY.LOG"};
  std::unique_ptr<TmuxPane> pane;

  PaneRun(const std::string& arguments, int columns, int rows) {
    writeFile(dir + "/VORTELIN.CFG", readFile(kSource + "/examples/VORTELIN.CFG"));
    log.feed("", repeatedSample(1 << 20));
    pane = std::make_unique<TmuxPane>("cd " + dir + " && " VORTELIN_BINARY " -n1:234/5 " +
                                          arguments + "; echo $? > status.part; mv status.part " +
                                          "status; sleep 60",
                                      columns, rows);
  }
  // Ends the log and waits for the program's status.
  std::string finish() {
    log.stop();
    if (!waitUntil([&] { return fs::exists(dir + "/status"); })) {
      return "no status";
    }
    return readFile(dir + "/status");
  }
};

TEST(ProgressProgram, TerminalOf80x24GetsTheStatusDisplayOnItsRows) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("-v -dVORTELIN.OUT", 80, 24);
  // While the log is read: the whole display on the terminal's 24 rows, from the title on the
  // first to the window's bottom frame on the last, the counts moving.
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<std::string> rows = run.pane->rows();
    return rows.size() >= 24 && rows[7].starts_with("Bytes : ") &&
           rows[23].starts_with("\u255a\u2550");
  })) << run.pane->tmux("capture-pane -p");
  const std::vector<std::string> rows = run.pane->rows();
  EXPECT_TRUE(rows[0].starts_with("Vortelin Version ")) << run.pane->tmux("capture-pane -p");
  EXPECT_TRUE(rows[10].starts_with("\u2554\u2550")) << run.pane->tmux("capture-pane -p");
  EXPECT_NE(rows[8].find("Xtract:"), std::string::npos) << rows[8];
  EXPECT_EQ(run.finish(), "0\n");
  EXPECT_TRUE(waitUntil([&] {
    return run.pane->tmux("capture-pane -p").find("Xtracts to VORTELIN.OUT") != std::string::npos;
  })) << run.pane->tmux("capture-pane -p");
  EXPECT_TRUE(run.pane->rows()[0].starts_with("Vortelin Version "))
      << "nothing scrolled the display off the top";
  EXPECT_TRUE(readBlocks(readFile(run.dir + "/VORTELIN.OUT")).whole);
}

TEST(ProgressProgram, SmallerTerminalGetsOneLineOfProgressOnItsBottomRow) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("-dVORTELIN.OUT", 70, 20);
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<std::string> rows = run.pane->rows();
    return rows.size() >= 20 && rows[19].starts_with("Bytes: ") &&
           rows[19].find("Lines: ") != std::string::npos;
  })) << run.pane->tmux("capture-pane -p");
  EXPECT_EQ(run.finish(), "0\n");
}

TEST(ProgressProgram, ProgressLineOnStandardErrorWhenTheOutputIsNoTerminal) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool progress;  // the progress line on standard error
  };
  const std::vector<Case> cases = {
      {"asked for", {"--progress"}, true},
      {"not asked for, standard error no terminal", {}, false},
      {"asked for, standard error the extract file", {"--progress", "-d/dev/stderr"}, false},
  };
  const std::string dir = makeTempDir();
  writeFile(dir + "/BINKLEY.LOG", repeatedSample(4 << 20));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun program;
    program.directory = dir;
    program.arguments = {"-n1:234/5", "-c" + kSource + "/examples/VORTELIN.CFG"};
    program.arguments.insert(program.arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = runVortelin(program);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::size_t last = result.err.rfind("\rBytes: ");
    if (!c.progress) {
      EXPECT_EQ(last, std::string::npos) << result.err.substr(0, 200);
      continue;
    }
    ASSERT_NE(last, std::string::npos) << result.err.substr(0, 200);
    // Each line redrawn in place; the last one the closing counts, ended by a line end.
    const std::string lastLine = result.err.substr(last + 1, result.err.find('\n', last) - last);
    const std::string size = std::to_string(fs::file_size(dir + "/BINKLEY.LOG"));
    EXPECT_TRUE(lastLine.starts_with("Bytes: " + size + " of " + size + " (100%)  Lines: "))
        << lastLine;
    EXPECT_TRUE(lastLine.ends_with("\n")) << lastLine;
    EXPECT_EQ(result.err.find('\n'), last + lastLine.size())
        << "nothing but progress lines before it";
  }
}

TEST(ProgressProgram, OutputRedirectedFromATerminalShowsProgressByDefault) {
  if (!tmuxInstalled()) {
    GTEST_SKIP() << "tmux is not installed";
  }
  PaneRun run("> out.txt", 80, 25);
  ASSERT_TRUE(waitUntil([&] {
    const std::vector<std::string> rows = run.pane->rows();
    return !rows.empty() && rows[0].starts_with("Bytes: ") &&
           rows[0].find("Xtracts: ") != std::string::npos;
  })) << run.pane->tmux("capture-pane -p");
  EXPECT_EQ(run.finish(), "0\n");
  EXPECT_NE(readFile(run.dir + "/out.txt").find("Xtracts to VORTELIN.OUT"), std::string::npos)
      << "the closing screen in the file";
  EXPECT_EQ(readFile(run.dir + "/out.txt").find("Bytes: "), std::string::npos)
      << "no progress line in the file";
}

}  // namespace
}  // namespace vortelin::testing
