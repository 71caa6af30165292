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
#include <utility>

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

// Written here or behind the scan by a thread of its own (which is only for a file emptied):
// none, a few or many blocks, past several batches and with a session's piece too large to
// go through one, all in order after what an appended file held.
TEST_F(ExtractWriter, EmptiesOrAppendsAndWritesTheBlocksInOrder) {
  text::Spool large;
  text::appendToSpool(large, std::string(3 << 19, 'L') + "\r\n");
  for (const bool append : {false, true}) {
    for (const bool behind : {false, true}) {
      for (const int blocks : {0, 2, 3000}) {
        SCOPED_TRACE(std::string(append ? "appended" : "emptied") + (behind ? ", behind" : "") +
                     ", blocks " + std::to_string(blocks));
        write(path_, "an earlier run\r\n");
        run::ExtractWriter writer;
        run::RunFiles files(run::diskFiles());
        run::openExtract(writer, files, path_, append, behind);
        std::string expected = append ? "an earlier run\r\n" : "";
        for (int block = 0; block < blocks; ++block) {
          const std::string text = std::to_string(block) + std::string(block % 1000, '.') + "\r\n";
          run::addBlock(writer, text);
          expected += text;
          if (block == blocks / 2 && blocks > 2) {
            run::addSessionBlock(writer, "! stamp ", "head\r\n", large, "last\r\n");
            expected += "! stamp head\r\n" + std::string(3 << 19, 'L') + "\r\nlast\r\n\r\n";
          }
        }
        run::closeExtract(writer);
        EXPECT_TRUE(contents(path_) == expected) << "the file differs";
      }
    }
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

// In an appended file, and in an emptied one written here or behind the scan.
TEST_F(ExtractWriter, ShortWriteCutsTheFileBackToTheLastWholeBlock) {
  for (const auto& [append, behind] : {std::pair{true, false}, {false, false}, {false, true}}) {
    SCOPED_TRACE(std::string(append ? "appended" : "emptied") + (behind ? ", behind" : ""));
    write(path_, "earlier block\r\n");
    run::ExtractWriter writer;
    run::openExtract(writer, files_, path_, append, behind);
    // Two blocks in one write: the device takes the first and part of the second.
    run::addBlock(writer, "whole block\r\n");
    run::addBlock(writer, std::string(200, 'x'));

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
      run::writeBlocks(writer);
    } catch (const text::Failure& failure) {
      failed = true;
      EXPECT_EQ(failure.path, path_);
    }
    // Nothing more goes out after a failure.
    run::addBlock(writer, "later\r\n");
    run::writeBlocks(writer);
    run::closeExtract(writer);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_TRUE(failed);
    EXPECT_EQ(contents(path_), std::string(append ? "earlier block\r\n" : "") + "whole block\r\n");
  }
}

// A write that fails after batches went out whole, here or behind the scan, leaves the file
// at the last whole block before the limit, and the failure is taken by the writer's next
// call at the latest by the close; also when the blocks are too large to be gathered.
TEST_F(ExtractWriter, FailureAfterManyBatchesKeepsTheWholeBlocksBeforeIt) {
  constexpr std::size_t kLimit = (3 << 19) + 77;
  for (const auto& [behind, large] :
       {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::string(behind ? "behind" : "here") + (large ? ", large blocks" : ""));
    run::ExtractWriter writer;
    run::openExtract(writer, files_, path_, false, behind);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = kLimit;
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string kept;
    std::size_t added = 0;
    int failures = 0;
    try {
      for (int block = 0; added < 2 * kLimit; ++block) {
        const std::string text =
            std::to_string(block) + std::string((large ? 1 << 20 : 0) + block % 997, '.') + "\r\n";
        run::addBlock(writer, text);
        added += text.size();
        if (added <= kLimit) {
          kept += text;
        }
      }
    } catch (const text::Failure&) {
      ++failures;
    }
    try {
      run::closeExtract(writer);
    } catch (const text::Failure&) {
      ++failures;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(contents(path_) == kept)
        << "the file holds " << contents(path_).size() << " bytes, not " << kept.size();
  }
}

}  // namespace
}  // namespace vortelin
