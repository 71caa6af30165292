// The real program in a real terminal (a tmux pane) when it draws nothing there: its report piped
// into a pager, which owns the keyboard while the program runs and after it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/program_runner.h"
#include "support/tmux_pane.h"

namespace vortelin::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSource = VORTELIN_SOURCE_DIR;

TEST(PagerProgram, ReportPipedIntoLessLeavesLessItsKeyboard) {
  if (!tmuxInstalled() || commandOutput("command -v less").empty()) {
    GTEST_SKIP() << "tmux or less is not installed";
  }
  // Twenty runs, each piped into less, which starts a moment after the program and shows the
  // report once the program has ended. Had the program set the keyboard's mode at its start and
  // restored it at its end, the restore would land after less had set its own, and less would be
  // left with echoed keys that need Enter. The report lists no calls, so that the whole of it
  // fits the pipe and the program ends before less quits.
  const int runs = 20;
  const std::string dir = makeTempDir();
  const std::string sample = readFile(kSource + "/examples/BINKLEY.LOG");
  std::string log;
  while (log.size() < (16u << 20)) {
    log += sample;
  }
  writeFile(dir + "/BINKLEY.LOG", log);
  const std::string script = dir + "/run.sh";
  writeFile(script,
            "cd " + dir +
                "\nexport LESS=\n"
                "for i in $(seq " +
                std::to_string(runs) +
                "); do\n"
                "  { " VORTELIN_BINARY " -n1:234/5 -c" +
                kSource +
                "/examples/VORTELIN.CFG -d/dev/null --year=2024 --report=text --calls=none; " +
                "echo $? > ended.$i; } | { sleep 0.05; less; }\n" + "done\n" +
                "echo all-runs-done\n" + "sleep 60\n");
  TmuxPane pane("sh " + script);
  const std::string tty = pane.tmux("display-message -p '#{pane_tty}'");
  const std::string ttyPath = tty.substr(0, tty.find('\n'));
  for (int run = 1; run <= runs; ++run) {
    SCOPED_TRACE(run);
    const std::string ended = dir + "/ended." + std::to_string(run);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(ended); })) << pane.tmux("capture-pane -p");
    ASSERT_TRUE(waitUntil([&] {
      return pane.tmux("capture-pane -p").find("Calls per month") != std::string::npos;
    })) << pane.tmux("capture-pane -p");
    EXPECT_EQ(readFile(ended), "0\n");
    // The program has ended; less, still showing the report, must have its own mode: no line
    // editing, no echo.
    const std::string modes = commandOutput("stty -a -F " + ttyPath);
    EXPECT_NE(modes.find("-icanon"), std::string::npos) << modes;
    EXPECT_NE(modes.find("-echo "), std::string::npos) << modes;
    // Once less quits, the shell starts the next run: its file appears only then, and only its
    // less shows the report again.
    pane.tmux("send-keys q");
  }
  EXPECT_TRUE(waitUntil(
      [&] { return pane.tmux("capture-pane -p").find("all-runs-done") != std::string::npos; }));
}

}  // namespace
}  // namespace vortelin::testing
