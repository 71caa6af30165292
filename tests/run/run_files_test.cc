// The run's files: each opened and checked once, and of two roles that are one file the later
// refused by name, whatever path leads to it.
#include "run/run_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_files.h"
#include "support/program_runner.h"
#include "text/failure.h"

namespace vortelin::run {
namespace {

using testing::makeTempDir;
using testing::writeFile;

// Two claims are made per case: the first path takes one role, then the same file under its other
// path is offered for the second role. The pair of roles decides between a refusal and two roles
// sharing one identity.
TEST(RunFiles, SecondRoleOfOneFileIsRefusedByTheTableUnlessBothAreRead) {
  struct Case {
    FileRole first;
    FileRole second;
    const char* refusedPath;  // "first" or "second": which path the refusal names
    const char* reason;       // empty: both are taken
  };
  const std::vector<Case> cases = {
      {FileRole::kLog, FileRole::kExtract, "second", "is the log"},
      {FileRole::kConfig, FileRole::kExtract, "second", "is the configuration file"},
      {FileRole::kTariff, FileRole::kExtract, "second", "is the tariff file"},
      {FileRole::kLog, FileRole::kReport, "second", "is the log"},
      {FileRole::kConfig, FileRole::kReport, "second", "is the configuration file"},
      {FileRole::kTariff, FileRole::kReport, "second", "is the tariff file"},
      // The report file is opened before the extract file; the refusal still names the report.
      {FileRole::kReport, FileRole::kExtract, "first", "is the extract file"},
      {FileRole::kLog, FileRole::kConfig, "", ""},
      {FileRole::kConfig, FileRole::kTariff, "", ""},
  };
  const std::string dir = makeTempDir();
  const std::string first = dir + "/first";
  const std::string second = dir + "/second";
  writeFile(first, "text\n");
  // A hard link gives the file a second name with nothing to resolve, so comparing path strings,
  // even canonical ones, could not show that the two are one file.
  std::filesystem::create_hard_link(first, second);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.refusedPath) + " " + c.reason);
    // A new RunFiles per case keeps the roles claimed in one case from colliding with those of the
    // next.
    RunFiles files(diskFiles());
    // Both opens are read-only even for the extract and report roles, so the shared file stays
    // intact between cases and the outcome rests on the roles passed to claimFile.
    claimFile(files, c.first, first, openFile(files, first, O_RDONLY));
    const OpenedFile again = openFile(files, second, O_RDONLY);
    if (*c.reason == '\0') {
      claimFile(files, c.second, second, again);
      EXPECT_TRUE(sameFile(identityOf(files, c.first), identityOf(files, c.second)));
      continue;
    }
    try {
      claimFile(files, c.second, second, again);
      ADD_FAILURE() << "one file in two roles must be refused";
    } catch (const text::OpenFailure& failure) {
      // The claim that throws is always the second, but the path named may be the first: with
      // kReport claimed and kExtract offered, the failure carries the report's path and the reason
      // "is the extract file".
      EXPECT_EQ(failure.path, std::string(c.refusedPath) == "first" ? first : second);
      EXPECT_EQ(failure.reason, c.reason);
      EXPECT_EQ(failure.number, text::kPermissionDenied);
    }
    EXPECT_FALSE(identityOf(files, c.second).known) << "a refused file is not the role's";
  }
  std::filesystem::remove_all(dir);
}

TEST(RunFiles, OpenFailsOnAMissingFileAndOnADirectoryNamingThePath) {
  const std::string dir = makeTempDir();
  RunFiles files(diskFiles());
  for (const std::string& path : {dir + "/missing", dir}) {
    SCOPED_TRACE(path);
    try {
      openFile(files, path, O_RDONLY);
      ADD_FAILURE() << "the open must fail";
    } catch (const text::OpenFailure& failure) {
      EXPECT_EQ(failure.path, path);
      // On POSIX a plain read-only open of a directory succeeds, so EISDIR has to come from a
      // further check, while ENOENT comes from the open itself.
      EXPECT_EQ(failure.errorNumber, path == dir ? EISDIR : ENOENT);
    }
  }
  std::filesystem::remove_all(dir);
}

// A file system whose opens are cut short by a signal, as an open of a FIFO is.
class InterruptedOpens final : public Files {
 public:
  // Errors come back as negative errno values, not through errno. No descriptor is ever handed
  // out, so the calls that take one answer EBADF.
  int open(const std::string&, int) override { return -EINTR; }
  int status(int, struct stat&) override { return -EBADF; }
  text::WriteOutcome write(int, std::string_view) override { return {0, EBADF}; }
  int truncate(int, std::int64_t) override { return -EBADF; }
  bool isTerminal(int) override { return false; }
};

TEST(RunFiles, OpenCutShortBySignalEndsTheRunAndWithoutOneFails) {
  InterruptedOpens interrupted;
  RunFiles files(interrupted);
  files.pendingSignal = [] { return 15; };
  try {
    openFile(files, "fifo", O_RDONLY);
    ADD_FAILURE() << "the signal must end the run";
  } catch (const text::SignalEnded& ended) {
    EXPECT_EQ(ended.signalNumber, 15);
  }
  files.pendingSignal = [] { return 0; };
  // With no signal pending the interrupted open must become an ordinary failure. This fake never
  // stops returning EINTR, so retrying without limit would hang here.
  EXPECT_THROW(openFile(files, "fifo", O_RDONLY), text::OpenFailure);
}

// The names in a directory, sorted.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  // The iterator skips only "." and "..", so a leftover new file whose name starts with a dot is
  // listed too.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; without sorting, two listings of the same names could compare
  // unequal.
  std::sort(names.begin(), names.end());
  return names;
}

// Every case must end in one of two states: the new text in place, or the directory just as it
// was, with the error or signal reported.
TEST(RunFiles, ReplaceWholeKeepsTheLinkAndThePermissionsOrElseTheOldFile) {
  struct Case {
    const char* name;
    bool existed;    // a file was there before, with mode 0640
    bool linked;     // the path is a symbolic link to that file, "old.txt"
    int writeError;  // the new file's write fails with it; 0: it goes
    int signal;      // a signal that asks the run to end, or 0
  };
  const std::vector<Case> cases = {
      {"a file", true, false, 0, 0},
      {"a link", true, true, 0, 0},
      {"no file yet", false, false, 0, 0},
      {"a full disk", true, false, ENOSPC, 0},
      {"a full disk behind a link", true, true, ENOSPC, 0},
      {"a full disk and no file yet", false, false, ENOSPC, 0},
      {"a signal before the rename", true, true, 0, SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Links in the temporary directory's own path are resolved first, so paths built from dir
    // contain no link except the one a case creates.
    const std::string dir = std::filesystem::canonical(makeTempDir()).string();
    const std::string path = dir + "/state";
    const std::string target = c.linked ? dir + "/old.txt" : path;
    if (c.existed) {
      writeFile(target, "before\n");
      // A usual umask of 022 would give a new file 0644, so finding 0640 afterwards shows that the
      // mode was carried over.
      std::filesystem::permissions(target, std::filesystem::perms(0640));
      if (c.linked) {
        // The link's text is relative, so it must be resolved against the link's directory, not
        // the working directory of the test.
        std::filesystem::create_symlink("old.txt", path);
      }
    }
    testing::FakeFiles fake;
    RunFiles files(fake);
    files.pendingSignal = [&c] { return c.signal; };
    if (c.writeError != 0) {
      // The new file is made beside the file replaced, in the link's target's directory.
      fake.failWritesAfter(dir + "/." + std::filesystem::path(target).filename().string() + "." +
                               std::to_string(::getpid()) + "-0",
                           0, c.writeError);
    }
    const bool replaced = c.writeError == 0 && c.signal == 0;
    std::vector<std::string> expectedNames = namesIn(dir);
    if (replaced && !c.existed) {
      // The directory was empty in this case, so the appended name leaves the list sorted.
      expectedNames.push_back("state");
    }
    try {
      replaceWhole(files, path, "after\n");
      EXPECT_TRUE(replaced) << "no failure said";
    } catch (const text::Failure& failure) {
      EXPECT_EQ(failure.errorNumber, c.writeError);
      // The failure names the path the caller gave, not the new file's dotted name or the link's
      // target.
      EXPECT_EQ(failure.path, path);
    } catch (const text::SignalEnded& ended) {
      EXPECT_EQ(ended.signalNumber, c.signal);
    }
    EXPECT_EQ(namesIn(dir), expectedNames) << "nothing left beside it";
    // An empty string here means that there is no file; the comparison of names above confirms
    // that none was created.
    EXPECT_EQ(testing::readFile(path), replaced ? "after\n" : c.existed ? "before\n" : "");
    if (c.linked) {
      EXPECT_TRUE(std::filesystem::is_symlink(path)) << "the link stays, its file is replaced";
    }
    if (c.existed) {
      EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
    }
    std::filesystem::remove_all(dir);
  }
}

TEST(FakeFiles, KeepsFilesInMemoryAndFailsWritesOnCue) {
  testing::FakeFiles fake;
  fake.keepInMemory("mem", "ab");
  // One write is let through and the next fails, with ENOSPC when no error is given.
  fake.failWritesAfter("mem", 1);
  RunFiles files(fake);
  const OpenedFile file = openFile(files, "mem", O_WRONLY | O_APPEND);
  EXPECT_TRUE(file.regular());
  EXPECT_EQ(file.info.st_size, 2);
  EXPECT_EQ(fake.write(file.descriptor.get(), "cd").error, 0);
  EXPECT_EQ(fake.write(file.descriptor.get(), "ef").error, ENOSPC);
  // The file starts as "ab", the append of "cd" makes it "abcd", and the refused "ef" leaves no
  // trace in it.
  EXPECT_EQ(fake.content("mem"), "abcd");
  EXPECT_EQ(fake.writesTo("mem"), std::vector<std::string>{"cd"});
  // Refused writes count as tried but are not listed by writesTo: two attempts, one entry.
  EXPECT_EQ(fake.writesTried("mem"), 2);
}

}  // namespace
}  // namespace vortelin::run
