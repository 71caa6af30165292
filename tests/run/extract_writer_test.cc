// The extract writer on real files: emptied or appended to, never an input, and never left
// holding part of a block.
#include "run/extract_writer.h"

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

#include "text/failure.h"

namespace vortelin {
namespace {

namespace fs = std::filesystem;

// A directory of its own for each test, removed afterwards, and the real file operations.
class ExtractWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vortelin-append-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "VORTELIN.OUT").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path dir_;
  std::string path_;
  run::RunFiles files_{run::diskFiles()};
  run::ExtractWriter writer_;
};

TEST_F(ExtractWriter, EmptiesOrAppendsAndWritesTheBlocksInOrder) {
  for (bool append : {false, true}) {
    SCOPED_TRACE(append);
    write(path_, "an earlier run\r\n");
    run::ExtractWriter writer;
    run::RunFiles files(run::diskFiles());
    run::openExtract(writer, files, path_, append);
    run::addBlock(writer, "first\r\n");
    run::addBlock(writer, "second\r\n");
    run::closeExtract(writer);
    EXPECT_EQ(contents(path_),
              std::string(append ? "an earlier run\r\n" : "") + "first\r\nsecond\r\n");
  }
}

TEST_F(ExtractWriter, MissingDirectoryIsAnOpenFailureNamingThePath) {
  const std::string path = (dir_ / "no-such-dir" / "VORTELIN.OUT").string();
  try {
    run::openExtract(writer_, files_, path, false);
    FAIL() << "the open must fail";
  } catch (const text::OpenFailure& failure) {
    EXPECT_EQ(failure.path, path);
  }
}

TEST_F(ExtractWriter, FileThatIsAnInputIsRefusedUntouchedWhateverPathLeadsToIt) {
  const fs::path input = dir_ / "VORTELIN.CFG";
  write(input, "BEGINTEXT Dialing\r\n");
  fs::create_symlink(input, path_);
  fs::create_hard_link(input, dir_ / "LINKED.OUT");
  for (const std::string& path : {path_, (dir_ / "LINKED.OUT").string()}) {
    SCOPED_TRACE(path);
    try {
      run::RunFiles files(run::diskFiles());
      run::claimFile(files, run::FileRole::kConfig, input.string(),
                     run::openFile(files, input.string(), O_RDONLY));
      run::openExtract(writer_, files, path, false);
      FAIL() << "an input must be refused";
    } catch (const text::OpenFailure& failure) {
      EXPECT_EQ(failure.path, path);
      EXPECT_EQ(failure.number, text::kPermissionDenied);
    }
    EXPECT_EQ(contents(input), "BEGINTEXT Dialing\r\n");
  }
}

TEST_F(ExtractWriter, FullDiskIsFailureSixtyOne) {
  if (access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "no /dev/full here";
  }
  run::openExtract(writer_, files_, "/dev/full", false);
  run::addBlock(writer_, "a block");
  try {
    run::writeBlocks(writer_);
    FAIL() << "a write to a full disk must fail";
  } catch (const text::Failure& failure) {
    EXPECT_EQ(failure.number, text::kDiskFull);
  }
}

TEST_F(ExtractWriter, ShortWriteCutsTheFileBackToTheLastWholeBlock) {
  write(path_, "earlier block\r\n");
  run::openExtract(writer_, files_, path_, true);
  // Two blocks in one write: the device takes the first and part of the second.
  run::addBlock(writer_, "whole block\r\n");
  run::addBlock(writer_, std::string(200, 'x'));

  // A file size limit makes the kernel take part of the write, then refuse the rest.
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
    run::writeBlocks(writer_);
  } catch (const text::Failure&) {
    failed = true;
  }
  // Nothing more goes out after a failure.
  run::addBlock(writer_, "later\r\n");
  run::writeBlocks(writer_);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_TRUE(failed);
  EXPECT_EQ(contents(path_), "earlier block\r\nwhole block\r\n");
}

}  // namespace
}  // namespace vortelin
