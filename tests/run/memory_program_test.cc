// Sessions too long for memory through the real program: where their bytes go when the
// temporary directory is full, missing or read-only, and what ends the run when nothing can
// hold them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_runner.h"

namespace vortelin::testing {
namespace {

namespace fs = std::filesystem;

const std::string kMarkers =
    "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\nNOCONNECT Carrier\r\n";

struct Workspace {
  std::string dir = makeTempDir();
  ~Workspace() { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

// True when the program can be run in a mount namespace of its own, where the tests may mount
// file systems without touching the machine's (root in a system that allows it).
bool privateMountsWork() {
  return std::system("unshare -m sh -c 'mount -t tmpfs tmpfs /mnt' >/dev/null 2>&1") == 0;
}

// A launcher that runs the program in a mount namespace of its own after the shell commands,
// which run in the program's working directory.
std::vector<std::string> inPrivateMounts(const std::string& commands) {
  return {"/usr/bin/unshare", "-m", "sh", "-c", commands + " && exec \"$0\" \"$@\""};
}

// A session of the node of about the given size: its lines as the extract holds them.
std::string longSession(std::size_t bytes) {
  std::string session =
      ": 05 Mar 14:00:05 BINK Dialing 555-0105\r\n"
      "* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5)\r\n";
  for (std::size_t line = 0; session.size() < bytes; ++line) {
    session += "+ 05 Mar 14:01:58 BINK Sent-Z/32 C:\\BINKLEY\\OUTBOUND\\P" + std::to_string(line) +
               ".PKT\r\n";
  }
  return session + "* 05 Mar 14:05:10 BINK End of WaZOO/EMSI Session\r\n";
}

TEST(MemoryProgram, SessionBeyondTheSpillMarkIsKeptWhenTheTemporaryDirectoryFails) {
  if (!privateMountsWork()) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  // 20 MiB: past the 8 MiB that a session keeps in memory before it spills.
  const std::string session = longSession(20 << 20);
  struct Case {
    const char* name;
    const char* mounts;  // run before the program, in its working directory
    const char* tmpdir;  // TMPDIR, relative to the working directory; none when empty
  };
  const std::vector<Case> cases = {
      {"a full directory", "mkdir small && mount -t tmpfs -o size=64k tmpfs small", "small"},
      {"a missing one, and /tmp read-only", "mount -t tmpfs -o ro tmpfs /tmp", "missing"},
      {"no TMPDIR, and /tmp read-only", "mount -t tmpfs -o ro tmpfs /tmp", ""},
  };
  // A tmpfs over /tmp hides a program built below /tmp (a checkout there): those cases need one
  // built elsewhere.
  const bool builtBelowTmp = std::string_view(VORTELIN_BINARY).starts_with("/tmp/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (builtBelowTmp && std::string_view(c.mounts).find(" /tmp") != std::string_view::npos) {
      std::printf("skipped \"%s\": the program is built below /tmp\n", c.name);
      continue;
    }
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    writeFile(ws.path("BINKLEY.LOG"), session);
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = {"-n1:234/5", "-q"};
    run.launcher = inPrivateMounts(c.mounts);
    if (*c.tmpdir != '\0') {
      run.environment = {std::string("TMPDIR=") + c.tmpdir};
    }
    const ProgramResult result = runVortelin(run);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string extract = readFile(ws.path("VORTELIN.OUT"));
    EXPECT_NE(extract.find(session), std::string::npos)
        << "the session is not in the extract whole";
    EXPECT_NE(extract.find("Found 1 Xtract,"), std::string::npos);
  }
}

TEST(MemoryProgram, SessionBeyondWhatMemoryKeepsEndsTheRunNamingTheDirectory) {
  if (!privateMountsWork()) {
    GTEST_SKIP() << "no private mount namespace here";
  }
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  const std::string before = longSession(2000);
  writeFile(ws.path("before.log"), before);
  // A session of about 300 MB, made as it is read, after one that fits.
  ProgramRun run;
  run.directory = ws.dir;
  run.arguments = {"-n1:234/5", "-q", "-s/dev/stdin"};
  run.environment = {"TMPDIR=small"};
  run.launcher = {"/usr/bin/unshare", "-m", "sh", "-c",
                  "mkdir small && mount -t tmpfs -o size=64k tmpfs small && "
                  "{ cat before.log; printf ': 05 Mar 15:00:05 BINK Dialing 555-0105\\r\\n'; "
                  "yes '+ 05 Mar 15:01:58 BINK Sent-Z/32 C:/BINKLEY/OUTBOUND/03012044.PKT' | "
                  "head -n 5000000; } | \"$0\" \"$@\""};
  const ProgramResult result = runVortelin(run);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("vortelin: small: No space left on device: "), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("TMPDIR"), std::string::npos) << result.err;
  const std::string extract = readFile(ws.path("VORTELIN.OUT"));
  EXPECT_NE(extract.find(before), std::string::npos) << "the session before is lost";
  EXPECT_EQ(extract.find("15:00:05"), std::string::npos) << "a part of the long session is kept";
}

TEST(MemoryProgram, LineLongerThanMemoryKeepsIsJudgedAndExtractedWhole) {
  // 20 MiB, past the 8 MiB of a line that is held in memory.
  const std::string filler(20 << 20, 'x');
  struct Case {
    const char* name;
    std::string log;
    std::string longLine;
  };
  const std::string dialling = ": 05 Mar 14:00:05 BINK Dialing 555-0105\r\n";
  const std::string ending = "* 05 Mar 14:05:10 BINK End of WaZOO/EMSI Session\r\n";
  const std::vector<Case> cases = {
      {"the node's address only at the end of the long line",
       dialling + "+ 05 Mar 14:01:58 BINK " + filler + " Tolltown Hub (1:234/5)\r\n" + ending,
       "+ 05 Mar 14:01:58 BINK " + filler + " Tolltown Hub (1:234/5)\r\n"},
      {"the begin marker only at the end of the long line",
       ": 05 Mar 14:00:05 BINK " + filler + " Dialing 555-0105\r\n" +
           "* 05 Mar 14:00:45 BINK Tolltown Hub (1:234/5)\r\n" + ending,
       ": 05 Mar 14:00:05 BINK " + filler + " Dialing 555-0105\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    writeFile(ws.path("BINKLEY.LOG"), c.log);
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = {"-n1:234/5", "-q"};
    const ProgramResult result = runVortelin(run);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const std::string extract = readFile(ws.path("VORTELIN.OUT"));
    EXPECT_NE(extract.find("Found 1 Xtract,"), std::string::npos);
    EXPECT_NE(extract.find(c.longLine), std::string::npos) << "the long line is not whole";
  }
}

}  // namespace
}  // namespace vortelin::testing
