#include "extract/extract_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "extract/run_fixture.h"
#include "text/failure.h"

namespace vortelin::extract {
namespace {

namespace fs = std::filesystem;

TEST(HeaderBlock, FourLinesEachStampedWhenMade) {
  testing::TestRun t;
  const text::ClockReading readings[] = {testing::march5(15, 29, 59, 0),
                                         testing::march5(15, 29, 59, 50),
                                         testing::march5(15, 30, 1, 0)};
  int next = 0;
  t.run.clock = [&] { return readings[next++ % 3]; };
  t.run.settings.logPath = "C:\\BINKLEY\\BINKLEY.LOG";
  EXPECT_EQ(headerBlockText(t.run),
            testing::crlf({
                ": 05 Mar 15:29:59 VORT Extracted with Vortelin Version 1.30",
                std::string(": 05 Mar 15:30:00 VORT ") + run::kNoticeLine,
                ": 05 Mar 15:30:01 VORT Filtering node 1:234/5.0 from C:\\BINKLEY\\BINKLEY.LOG",
                " ",
            }));
}

// A directory of its own for each test, removed afterwards.
class AppendBlockToFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vortelin-append-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  fs::path dir_;
};

TEST_F(AppendBlockToFile, CreatesThenAppends) {
  const std::string path = (dir_ / "VORTELIN.OUT").string();
  appendBlockToFile(path, "first\r\n");
  appendBlockToFile(path, "second\r\n");
  EXPECT_EQ(contents(path), "first\r\nsecond\r\n");
}

TEST_F(AppendBlockToFile, MissingDirectoryIsAnOpenFailureNamingThePath) {
  const std::string path = (dir_ / "no-such-dir" / "VORTELIN.OUT").string();
  try {
    appendBlockToFile(path, "x");
    FAIL() << "the open must fail";
  } catch (const text::OpenFailure& failure) {
    EXPECT_EQ(failure.path, path);
  }
}

TEST_F(AppendBlockToFile, FullDiskIsFailureSixtyOne) {
  if (access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "no /dev/full here";
  }
  try {
    appendBlockToFile("/dev/full", "a block");
    FAIL() << "a write to a full disk must fail";
  } catch (const text::Failure& failure) {
    EXPECT_EQ(failure.number, text::kDiskFull);
  }
}

TEST_F(AppendBlockToFile, ShortWriteLeavesNoPartOfTheBlock) {
  const std::string path = (dir_ / "VORTELIN.OUT").string();
  appendBlockToFile(path, "earlier block\r\n");

  // A file size limit makes the kernel take part of the block, then refuse the rest.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limit = saved;
  limit.rlim_cur = 64;
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  bool failed = false;
  try {
    appendBlockToFile(path, std::string(200, 'x'));
  } catch (const text::Failure&) {
    failed = true;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_TRUE(failed);
  EXPECT_EQ(contents(path), "earlier block\r\n");
}

}  // namespace
}  // namespace vortelin::extract
