#include "text/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "text/scan_kernels.h"

namespace vortelin::text {
namespace {

struct Lines {
  std::vector<std::string> texts;
  std::uint64_t bytes = 0;
};

Lines readAll(LineReader& reader) {
  Lines out;
  ReadLine line;
  bool sawLast = false;
  while (readLine(reader, line)) {
    EXPECT_FALSE(sawLast) << "a line came after the one said to be last";
    sawLast = line.lastLine;
    out.texts.emplace_back(line.text);
    out.bytes += line.bytesTaken;
  }
  EXPECT_EQ(sawLast, !out.texts.empty()) << "the last line was not marked";
  return out;
}

struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
  std::uint64_t bytes;  // bytes taken before the end of the input
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {"empty", "", {}, 0},
      {"only end mark",
       "\x1a"
       "abc",
       {},
       0},
      {"crlf", "a\r\nb\r\n", {"a", "b"}, 6},
      {"lone cr and lone lf", "a\rb\nc", {"a", "b", "c"}, 5},
      {"lf cr is two line ends", "a\n\rb", {"a", "", "b"}, 4},
      {"empty lines", "\r\n\r\n", {"", ""}, 4},
      {"no line end on last line", "abc", {"abc"}, 3},
      {"nul dropped but counted", std::string("a\0b\r\n", 5), {"ab"}, 5},
      {"end mark inside a line",
       "ab\x1a"
       "cd\r\n",
       {"ab"},
       2},
      {"end mark after line end", "ab\r\n\x1a\r\n", {"ab"}, 4},
      {"only nuls", std::string(3, '\0'), {""}, 3},
  };
  return table;
}

TEST(LineReader, MemoryInputFollowsTheLineRules) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    LineReader reader = lineReaderForMemory(c.input);
    Lines got = readAll(reader);
    EXPECT_EQ(got.texts, c.lines);
    EXPECT_EQ(got.bytes, c.bytes);
    EXPECT_TRUE(atEnd(reader));
  }
}

// How a file is read: in blocks of a size by the reader, or by threads ahead of it in units of
// that size.
struct FileReading {
  std::size_t size;
  std::size_t readersAhead;
};

std::string readingName(const FileReading& reading) {
  return (reading.readersAhead == 0
              ? "block "
              : std::to_string(reading.readersAhead) + " readers ahead, unit ") +
         std::to_string(reading.size);
}

// A reader of the file's first limit bytes, read as given.
LineReader readerFor(int fd, std::uint64_t limit, const FileReading& reading) {
  return reading.readersAhead == 0
             ? lineReaderForFile(fd, reading.size, limit)
             : lineReaderForFile(fd, kReadBlockSize, limit, reading.readersAhead, reading.size);
}

// The same cases through a file read in tiny blocks or units, so that every line end, NUL and
// end mark falls on a block boundary somewhere.
TEST(LineReader, FileInputReadInSmallBlocksGivesTheSameLines) {
  for (const Case& c : cases()) {
    for (const FileReading reading :
         {FileReading{1, 0}, FileReading{2, 0}, FileReading{3, 0}, FileReading{7, 0},
          FileReading{1, 2}, FileReading{3, 1}, FileReading{7, 3}}) {
      SCOPED_TRACE(std::string(c.name) + " " + readingName(reading));
      char path[] = "/tmp/vortelin-lines-XXXXXX";
      int fd = mkstemp(path);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
      lseek(fd, 0, SEEK_SET);
      Lines got;
      {
        // The reader's threads are joined before the file is closed under them.
        LineReader reader = readerFor(fd, c.input.size(), reading);
        got = readAll(reader);
      }
      close(fd);
      unlink(path);
      EXPECT_EQ(got.texts, c.lines);
      EXPECT_EQ(got.bytes, c.bytes);
    }
  }
}

// Blocks as another thread would hand them: a script of blocks, each made ready after a number
// of calls that find none. A block given back is overwritten at once, as the maker reuses it.
class ScriptedBlocks final : public TextBlocks {
 public:
  struct Step {
    std::string bytes;
    int pausesBefore = 0;
  };
  explicit ScriptedBlocks(std::vector<Step> script) : script_(std::move(script)) {}

  bool next(std::string_view& block, int waitMillis) override {
    if (handed_ > 0) {
      std::string& back = script_[handed_ - 1].bytes;
      std::fill(back.begin(), back.end(), '#');
    }
    if (handed_ == script_.size()) {
      if (pausesAtEnd_ < 0) {
        // The maker never says more: a reader that waits for it without end hangs.
        EXPECT_GE(waitMillis, 0) << "waited for a block without end";
        return false;
      }
      block = {};
      return true;
    }
    if (script_[handed_].pausesBefore > 0) {
      --script_[handed_].pausesBefore;
      return false;
    }
    block = script_[handed_++].bytes;
    return true;
  }
  void pauseForeverAtEnd() { pausesAtEnd_ = -1; }

 private:
  std::vector<Step> script_;
  std::size_t handed_ = 0;
  int pausesAtEnd_ = 0;
};

// The same cases through blocks that cut every line end, NUL and end mark somewhere: no line
// keeps a view into a block the reader has given back.
TEST(LineReader, BlocksFromAnotherThreadGiveTheSameLines) {
  for (const Case& c : cases()) {
    for (const std::size_t size : {1, 2, 3, 7}) {
      SCOPED_TRACE(std::string(c.name) + " block " + std::to_string(size));
      std::vector<ScriptedBlocks::Step> script;
      for (std::size_t at = 0; at < c.input.size(); at += size) {
        script.push_back({c.input.substr(at, size), static_cast<int>(at % 2)});
      }
      ScriptedBlocks blocks(std::move(script));
      LineReader reader = lineReaderForBlocks(blocks);
      const Lines got = readAll(reader);
      EXPECT_EQ(got.texts, c.lines);
      EXPECT_EQ(got.bytes, c.bytes);
    }
  }
}

TEST(LineReader, AtEndIsFalseWhileALineIsLeft) {
  LineReader reader = lineReaderForMemory("a\r\nb");
  ReadLine line;
  EXPECT_FALSE(atEnd(reader));
  ASSERT_TRUE(readLine(reader, line));
  EXPECT_FALSE(atEnd(reader));
  ASSERT_TRUE(readLine(reader, line));
  EXPECT_EQ(line.text, "b");
  EXPECT_TRUE(atEnd(reader));
  EXPECT_FALSE(readLine(reader, line));
}

// A plain byte-at-a-time statement of the line rules, to compare the reader against.
Lines referenceLines(const std::string& input) {
  Lines out;
  std::string current;
  bool open = false;
  std::size_t i = 0;
  for (; i < input.size() && input[i] != '\x1a'; ++i) {
    char c = input[i];
    if (c == '\r' || c == '\n') {
      out.texts.push_back(current);
      current.clear();
      open = false;
      if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') {
        ++i;
      }
      continue;
    }
    open = true;
    if (c != '\0') {
      current += c;
    }
  }
  if (open) {
    out.texts.push_back(current);
  }
  out.bytes = i;
  return out;
}

// Random inputs rich in line ends, NULs and end marks, read from memory and from a file in
// blocks of several sizes, give the lines of the plain statement of the rules.
TEST(LineReader, RandomInputsMatchTheLineRules) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', 'b', 'a', 'b', 'a', '\r', '\n', '\0', '\x1a'};
  for (int round = 0; round < 300; ++round) {
    std::string input;
    std::size_t length = random() % 200;
    bool allowEnd = round % 3 == 0;
    for (std::size_t i = 0; i < length; ++i) {
      char c = alphabet[random() % (allowEnd ? 9 : 8)];
      input += c;
    }
    SCOPED_TRACE(round);
    Lines expected = referenceLines(input);
    LineReader memory = lineReaderForMemory(input);
    Lines got = readAll(memory);
    EXPECT_EQ(got.texts, expected.texts);
    EXPECT_EQ(got.bytes, expected.bytes);
    char path[] = "/tmp/vortelin-lines-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    for (const FileReading reading : {FileReading{5, 0}, FileReading{17, 0}, FileReading{64, 0},
                                      FileReading{5, 3}, FileReading{64, 1}}) {
      lseek(fd, 0, SEEK_SET);
      LineReader file = readerFor(fd, input.size(), reading);
      Lines fromFile = readAll(file);
      EXPECT_EQ(fromFile.texts, expected.texts) << readingName(reading);
      EXPECT_EQ(fromFile.bytes, expected.bytes) << readingName(reading);
    }
    close(fd);
    unlink(path);
  }
}

TEST(LineReader, LongLineIsWhole) {
  std::string big(3 << 20, 'x');
  std::string input = big + "\r\nend";
  LineReader reader = lineReaderForMemory(input);
  Lines got = readAll(reader);
  ASSERT_EQ(got.texts.size(), 2u);
  EXPECT_EQ(got.texts[0], big);
  EXPECT_EQ(got.bytes, input.size());
}

TEST(LineReader, LineLongerThanItsLimitStreamsToTheSpill) {
  struct Expected {
    std::string whole;  // the line's text, NUL bytes dropped
    bool holdsMark;
  };
  const std::string x40(40, 'x');
  // A marker only past the limit, one spanning blocks, a NUL in a spilled line, a line of
  // exactly the limit and one a byte longer, and short lines between.
  const std::string input = std::string("short\r\n") + x40 + "ma" + "rk\r\n" + "x" +
                            std::string("a\0b", 3) + x40 + "\r\n" + std::string(20, 'y') + "\n" +
                            "mark" + std::string(17, 'z') + "\r\n" + std::string(65534, 'w') +
                            "mark\r\n" + "tail";
  const std::vector<Expected> expected = {
      {"short", false},
      {x40 + "mark", true},
      {"xab" + x40, false},
      {std::string(20, 'y'), false},
      {"mark" + std::string(17, 'z'), true},
      {std::string(65534, 'w') + "mark", true},  // across two blocks of the spill file
      {"tail", false},
  };
  char path[] = "/tmp/vortelin-lines-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  lseek(fd, 0, SEEK_SET);
  LineReader reader = lineReaderForFile(fd, 7);
  reader.longLineBytes = 20;
  reader.longLine.memoryLimit = 8;
  const std::uint32_t mark = watchFor(reader, "MARK");
  ReadLine line;
  std::uint64_t taken = 0;
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.whole.substr(0, 30));
    ASSERT_TRUE(readLine(reader, line));
    taken += line.bytesTaken;
    EXPECT_EQ(line.text, e.whole.substr(0, 20));
    EXPECT_EQ(line.spilled, e.whole.size() > 20);
    EXPECT_EQ((line.holds & mark) != 0, e.holdsMark);
    if (line.spilled) {
      std::string held;
      readSpool(reader.longLine, [&held](std::string_view piece) { held.append(piece); });
      EXPECT_EQ(held, e.whole);
    }
  }
  EXPECT_FALSE(readLine(reader, line));
  EXPECT_EQ(taken, input.size());
  close(fd);
  unlink(path);
}

TEST(LineReader, ByteLimitEndsTheInputWhereverTheFileHasGrownTo) {
  char path[] = "/tmp/vortelin-limit-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string first = "one\r\ntwo\r\n";
  const std::string later = "three\r\nfour";
  ASSERT_EQ(write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  for (std::size_t blockSize : {3u, 64u}) {
    SCOPED_TRACE(blockSize);
    lseek(fd, 0, SEEK_SET);
    LineReader reader = lineReaderForFile(fd, blockSize, first.size());
    ReadLine line;
    ASSERT_TRUE(readLine(reader, line));
    EXPECT_EQ(line.text, "one");
    // The mailer appends while the log is read: the lines past the limit are not taken.
    ASSERT_EQ(pwrite(fd, later.data(), later.size(), static_cast<off_t>(first.size())),
              static_cast<ssize_t>(later.size()));
    Lines rest = readAll(reader);
    EXPECT_EQ(rest.texts, std::vector<std::string>{"two"});
    EXPECT_TRUE(atEnd(reader));
  }
  close(fd);
  unlink(path);
}

// A pipe whose read end a reader takes.
struct Pipe {
  int ends[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(ends), 0); }
  ~Pipe() {
    closeWriter();
    ::close(ends[0]);
  }
  void write(const std::string& bytes) const {
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void closeWriter() {
    if (ends[1] >= 0) {
      ::close(ends[1]);
      ends[1] = -1;
    }
  }
};

// Reads "one\r\ntwo\r", a pause of three idle calls of the waiting hook, then "\nthree" and the
// input's end: each line goes out once its line end has come, and the CR, which may be the first
// half of a CR LF, makes the reader wait for the next byte, live.
void expectLinesAcrossAPause(LineReader& reader, const int& idleCalls) {
  ReadLine line;
  ASSERT_TRUE(readLine(reader, line));
  EXPECT_EQ(line.text, "one");
  EXPECT_FALSE(line.lastLine);
  EXPECT_EQ(idleCalls, 0);
  ASSERT_TRUE(readLine(reader, line));
  EXPECT_EQ(line.text, "two");
  EXPECT_EQ(line.bytesTaken, 5u);
  EXPECT_EQ(idleCalls, 3);
  ASSERT_TRUE(readLine(reader, line));
  EXPECT_EQ(line.text, "three");
  EXPECT_TRUE(line.lastLine);
  EXPECT_FALSE(readLine(reader, line));
  EXPECT_FALSE(reader.cutShort);
}

// Reads "four\r\nfi" and a silence that the waiting hook ends: "four" goes out before anything
// more comes, and what arrived of the next line is the last line.
void expectInputEndedAtWhatArrived(LineReader& reader) {
  ReadLine line;
  ASSERT_TRUE(readLine(reader, line));
  EXPECT_EQ(line.text, "four");
  ASSERT_TRUE(readLine(reader, line));
  EXPECT_EQ(line.text, "fi");
  EXPECT_TRUE(line.lastLine);
  EXPECT_TRUE(reader.cutShort);
  EXPECT_FALSE(readLine(reader, line));
}

// A reader with a waiting hook hands out each line as soon as its line end has arrived, and
// calls the hook while the pipe is silent instead of blocking, until the input goes on or the
// hook ends it.
TEST(LineReader, WaitingHookKeepsAPauseLiveAndHandsOutWhatArrived) {
  Pipe pipe;
  LineReader reader = lineReaderForFile(pipe.ends[0], 64);
  int idleCalls = 0;
  int readCalls = 0;
  reader.waiting = [&](bool idle) {
    if (!idle) {
      ++readCalls;
      return false;
    }
    if (++idleCalls == 3) {
      pipe.write("\nthree");
      pipe.closeWriter();
    }
    return false;
  };
  pipe.write("one\r\ntwo\r");
  expectLinesAcrossAPause(reader, idleCalls);
  EXPECT_GT(readCalls, 0) << "told before each read as well";

  // Lines that arrived go out before the pipe says more: "four" while the pipe stays silent.
  Pipe paused;
  LineReader live = lineReaderForFile(paused.ends[0], 64);
  idleCalls = 0;
  live.waiting = [&](bool idle) {
    idleCalls += idle ? 1 : 0;
    return idle;  // Escape: the input ends at what has arrived
  };
  paused.write("four\r\nfi");
  expectInputEndedAtWhatArrived(live);
  EXPECT_EQ(idleCalls, 1);
}

// Blocks that are slow to come are waited for as a silent pipe is: the hook is told while none
// comes, a line whose end has come goes out at once, and the hook can end the input there.
TEST(LineReader, WaitingHookKeepsBlocksThatPauseLive) {
  ScriptedBlocks blocks({{"one\r\ntwo\r", 0}, {"\nthree", 3}});
  LineReader reader = lineReaderForBlocks(blocks);
  int idleCalls = 0;
  reader.waiting = [&](bool idle) {
    idleCalls += idle ? 1 : 0;
    return false;
  };
  expectLinesAcrossAPause(reader, idleCalls);

  ScriptedBlocks paused({{"four\r\nfi", 0}});
  paused.pauseForeverAtEnd();
  LineReader live = lineReaderForBlocks(paused);
  live.waiting = [](bool idle) { return idle; };  // Escape while nothing comes
  expectInputEndedAtWhatArrived(live);

  // Without a waiting hook, a signal still ends the wait for a block that does not come.
  ScriptedBlocks stalled({{"six\r\nse", 0}});
  stalled.pauseForeverAtEnd();
  LineReader quiet = lineReaderForBlocks(stalled);
  int looks = 0;
  quiet.signalPending = [&looks] { return ++looks > 3 ? SIGTERM : 0; };
  ReadLine line;
  ASSERT_TRUE(readLine(quiet, line));
  EXPECT_EQ(line.text, "six");
  try {
    readLine(quiet, line);
    ADD_FAILURE() << "no signal ended the wait";
  } catch (const SignalEnded& ended) {
    EXPECT_EQ(ended.signalNumber, SIGTERM);
  }
}

// The thread that took the signal of the test below.
std::atomic<pid_t> signalTaker{0};

// A signal sent to the process while threads read ahead is taken by the thread that reads the
// lines, whose waits it must end, and by none of theirs: here that thread holds it back for a
// moment while the threads wait for room in their ring, and takes it once it lets it through.
TEST(LineReader, ThreadsReadingAheadTakeNoSignal) {
  char path[] = "/tmp/vortelin-signal-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string input(1 << 18, 'x');
  ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  struct sigaction taking {};
  struct sigaction previous {};
  taking.sa_handler = [](int) { signalTaker = static_cast<pid_t>(::syscall(SYS_gettid)); };
  ASSERT_EQ(sigaction(SIGUSR1, &taking, &previous), 0);
  {
    ReadAhead ahead(fd, 0, input.size(), 4096, 3, NeedleTable{});
    ReadAhead::Unit unit;
    ASSERT_TRUE(ahead.next(unit, 5000));  // the threads are at work
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, nullptr), 0);
    ::kill(::getpid(), SIGUSR1);
    ::usleep(20000);
    EXPECT_EQ(signalTaker.load(), 0) << "a thread reading ahead took the signal";
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr), 0);
    EXPECT_EQ(signalTaker.load(), static_cast<pid_t>(::syscall(SYS_gettid)));
  }
  sigaction(SIGUSR1, &previous, nullptr);
  close(fd);
  unlink(path);
}

// Puts the input in the file in place of what it held, and runs the check under each kernel
// the processor has, as the active one.
template <typename Check>
void underEachKernel(int fd, const std::string& input, const Check& check) {
  ASSERT_EQ(ftruncate(fd, 0), 0);
  ASSERT_EQ(pwrite(fd, input.data(), input.size(), 0), static_cast<ssize_t>(input.size()));
  for (Kernel kernel : {Kernel::kPlain, Kernel::kSse2, Kernel::kAvx2}) {
    if (!kernelAvailable(kernel)) {
      continue;
    }
    forceKernel(kernel);
    check(kernel);
  }
}

// True when the line's upper-case copy holds the needle as it stands.
bool upperCopyHolds(std::string_view line, std::string_view needle) {
  std::string upper;
  for (char c : line) {
    upper += static_cast<char>(kUpperCase[static_cast<unsigned char>(c)]);
  }
  return upper.find(needle) != std::string::npos;
}

// The watched needles' bits agree with a search of each line's text, with every kernel, for
// inputs read from memory and from a file in blocks that cut lines, CR LF pairs and needles:
// lines of every length up to several chunks, NUL bytes inside needles, character 26.
TEST(LineReader, WatchedNeedlesAgreeWithASearchOfEachLine) {
  std::mt19937 random(3);
  const std::string alphabet("bBiInNkK \r\n\0x", 13);
  // The last two (of ten) hold bytes that no line's text holds: they are never found, not even
  // across a line end or a dropped NUL.
  const std::vector<std::string> needles = {"BINK",
                                            "",
                                            "K",
                                            "NK B",
                                            std::string(70, 'B'),
                                            "BINKBINK",
                                            "BINKBINKB",
                                            "KNIB BINKBINKBINKB",
                                            "K\rB",
                                            std::string("I\0N", 3)};
  const Kernel before = activeKernel();
  char path[] = "/tmp/vortelin-watch-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  for (int round = 0; round < 60; ++round) {
    std::string input;
    const std::size_t length = random() % (round % 4 == 0 ? 20000 : 600);
    const std::size_t runLength = round % 2 == 0 ? 1 : 500;  // long runs make long lines
    while (input.size() < length) {
      char c = alphabet[random() % alphabet.size()];
      if (runLength > 1 && (c == '\r' || c == '\n') && random() % 8 != 0) {
        c = 'b';
      }
      input.append(random() % runLength + 1, c);
    }
    if (round % 5 == 0) {
      input.insert(random() % (input.size() + 1), 1, '\x1a');
    }
    SCOPED_TRACE("round " + std::to_string(round));
    underEachKernel(fd, input, [&](Kernel kernel) {
      // Size 0: from memory.
      for (const FileReading reading :
           {FileReading{0, 0}, FileReading{7, 0}, FileReading{64, 0}, FileReading{4099, 0},
            FileReading{64, 3}, FileReading{4099, 2}}) {
        SCOPED_TRACE(std::string(kernelName(kernel)) + " " + readingName(reading));
        lseek(fd, 0, SEEK_SET);
        LineReader reader =
            reading.size == 0 ? lineReaderForMemory(input) : readerFor(fd, input.size(), reading);
        std::vector<std::uint32_t> bits;
        for (const std::string& needle : needles) {
          bits.push_back(watchFor(reader, needle));
        }
        ReadLine line;
        while (readLine(reader, line)) {
          for (std::size_t k = 0; k < needles.size(); ++k) {
            ASSERT_EQ((line.holds & bits[k]) != 0, upperCopyHolds(line.text, needles[k]))
                << "needle " << k << " in a line of " << line.text.size();
          }
        }
      }
    });
  }
  forceKernel(before);
  close(fd);
  unlink(path);
}

// Lines with a needle at every place around the edges of the 64-byte words and of the chunks,
// from memory and from a file read in blocks that the long lines span (joined, then judged).
TEST(LineReader, WatchedNeedleFoundAtEveryPlace) {
  char path[] = "/tmp/vortelin-places-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  for (std::size_t lineLength : {4u, 63u, 64u, 65u, 130u, 4095u, 4096u, 4097u, 9000u}) {
    std::string input;
    // Every place near a line's ends and near the first chunk's end, and some between.
    const auto near = [lineLength](std::size_t at) {
      return at < 140 || at + 140 > lineLength || (at + 70 > kChunkBytes && at < kChunkBytes + 70);
    };
    for (std::size_t at = 0; at + 4 <= lineLength; at += near(at) || near(at + 97) ? 1 : 97) {
      std::string line(lineLength, 'x');
      line.replace(at, 4, "bInK");
      input += line + "\r\n" + std::string(lineLength, 'x') + "\n";
    }
    ASSERT_EQ(ftruncate(fd, 0), 0);
    ASSERT_EQ(pwrite(fd, input.data(), input.size(), 0), static_cast<ssize_t>(input.size()));
    for (const std::size_t block : {std::size_t{0}, std::size_t{1000}}) {
      SCOPED_TRACE(std::to_string(lineLength) + " block " + std::to_string(block));
      lseek(fd, 0, SEEK_SET);
      LineReader reader =
          block == 0 ? lineReaderForMemory(input) : lineReaderForFile(fd, block, input.size());
      const std::uint32_t bit = watchFor(reader, "BINK");
      watchFor(reader, "XXXXXXXXXXXX");  // a longer needle: the chunks overlap by its reach
      ReadLine line;
      std::size_t index = 0;
      while (readLine(reader, line)) {
        ASSERT_EQ((line.holds & bit) != 0, index % 2 == 0) << "line " << index;
        ++index;
      }
      EXPECT_EQ(index, input.size() / (2 * lineLength + 3) * 2);
    }
  }
  close(fd);
  unlink(path);
}

// The threads reading ahead, or the reader recording its own blocks, test the lines that hold
// the needle given, and only those: their records say what the test said, whatever the unit or
// block size; the lines handed out by readLine do not carry the test's bit. Threads asked to
// leave out the long runs of lines without the tag make no record of most of those, and every
// line still comes, through the records or from the reader.
TEST(LineReader, LinesTestedAheadCarryTheTestsAnswer) {
  std::mt19937 random(5);
  std::string input;
  std::size_t quiet = 0;  // the lines of the long runs without the tag
  for (int i = 0; i < 3000; ++i) {
    input += std::string(random() % 40, 'x') + (random() % 3 == 0 ? "BINK" : "") +
             (random() % 2 == 0 ? "!" : "") + (random() % 5 == 0 ? "\n" : "\r\n");
    if (i % 300 == 0) {
      for (int k = 0; k < 200; ++k, ++quiet) {
        input += "quiet " + std::to_string(k) + "\r\n";
      }
    }
  }
  char path[] = "/tmp/vortelin-tested-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  const auto endsLoud = [](const void*, std::string_view text) {
    return !text.empty() && text.back() == '!';
  };
  for (const bool leaveOut : {false, true}) {
    for (const FileReading reading :
         {FileReading{61, 0}, FileReading{4099, 0}, FileReading{61, 1}, FileReading{4099, 3}}) {
      SCOPED_TRACE(readingName(reading) + (leaveOut ? ", long runs left out" : ""));
      lseek(fd, 0, SEEK_SET);
      LineReader reader = readerFor(fd, input.size(), reading);
      const std::uint32_t tag = watchFor(reader, "BINK");
      testLinesAhead(reader, tag, endsLoud, nullptr);
      if (leaveOut) {
        recordLinesAheadHolding(reader, tag);
      }
      std::size_t tested = 0;
      std::size_t lines = 0;
      std::size_t quietRecorded = 0;
      ReadLine line;
      for (;;) {
        const RecordedLines recorded = recordedLines(reader);
        if (!recorded.records.empty()) {
          EXPECT_TRUE(recorded.tested);
          const LineRecord& record = recorded.records.front();
          const std::string_view text(recorded.bytes + record.start, record.length);
          const bool holdsTag = text.find("BINK") != std::string_view::npos;
          EXPECT_EQ((record.holds & tag) != 0, holdsTag) << text;
          EXPECT_EQ((record.holds & kLineTestBit) != 0, holdsTag && endsLoud(nullptr, text))
              << text;
          tested += holdsTag ? 1 : 0;
          quietRecorded += text.starts_with("quiet") ? 1 : 0;
          ++lines;
          skipRecordedLines(reader, 1, record.taken);
          continue;
        }
        if (!readLine(reader, line)) {
          break;
        }
        EXPECT_EQ(line.holds & kLineTestBit, 0u);
        ++lines;
      }
      EXPECT_EQ(lines, 3000u + quiet);
      EXPECT_GT(tested, 500u);
      if (reading.readersAhead > 0 && reading.size > 1000) {
        EXPECT_EQ(quietRecorded < quiet / 2, leaveOut) << quietRecorded << " of " << quiet;
      }
    }
  }
  close(fd);
  unlink(path);
}

// A unit or block of nothing but empty lines records no more of them than one of the usual
// lines would, so the records take bounded memory; the reader finds the rest itself, and every
// line is there.
TEST(LineReader, EmptyLinesReadAheadKeepTheRecordsBounded) {
  const std::string input = std::string(40000, '\n') + "tail\r\n" + std::string(30000, '\r');
  char path[] = "/tmp/vortelin-empty-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  for (const FileReading reading :
       {FileReading{1024, 0}, FileReading{1024, 1}, FileReading{4096, 3}}) {
    SCOPED_TRACE(readingName(reading));
    lseek(fd, 0, SEEK_SET);
    LineReader reader = readerFor(fd, input.size(), reading);
    std::size_t lines = 0;
    std::uint64_t bytes = 0;
    ReadLine line;
    for (;;) {
      if (const RecordedLines recorded = recordedLines(reader); !recorded.records.empty()) {
        EXPECT_LE(recorded.records.size(), reading.size / kLeastRecordedLineBytes + 1);
        const LineRecord& record = recorded.records.front();
        ++lines;
        bytes += record.taken;
        skipRecordedLines(reader, 1, record.taken);
        continue;
      }
      if (!readLine(reader, line)) {
        break;
      }
      ++lines;
      bytes += line.bytesTaken;
    }
    EXPECT_EQ(lines, 70001u);
    EXPECT_EQ(bytes, input.size());
  }
  close(fd);
  unlink(path);
}

// Without VORTELIN_JOBS, a scan takes as many jobs as there are processors the process may run
// on, up to four; VORTELIN_JOBS, when it is a number of jobs, wins.
TEST(LineReader, DefaultJobsFollowTheProcessorsAllowed) {
  const char* const asked = std::getenv("VORTELIN_JOBS");
  const std::string keptJobs = asked != nullptr ? asked : "";
  cpu_set_t kept;
  ASSERT_EQ(sched_getaffinity(0, sizeof kept, &kept), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &kept)) {
      allowed.push_back(cpu);
    }
  }
  ::unsetenv("VORTELIN_JOBS");
  for (std::size_t count = 1; count <= std::min<std::size_t>(allowed.size(), 6); ++count) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < count; ++i) {
      CPU_SET(allowed[i], &some);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(defaultJobs(), std::min<std::size_t>(count, 4)) << count << " processors";
  }
  ::setenv("VORTELIN_JOBS", "7", 1);
  EXPECT_EQ(defaultJobs(), 7u);
  ::setenv("VORTELIN_JOBS", "0", 1);
  EXPECT_EQ(defaultJobs(), std::min<std::size_t>(allowed.size(), 4));
  sched_setaffinity(0, sizeof kept, &kept);
  if (asked != nullptr) {
    ::setenv("VORTELIN_JOBS", keptJobs.c_str(), 1);
  } else {
    ::unsetenv("VORTELIN_JOBS");
  }
}

}  // namespace
}  // namespace vortelin::text

namespace vortelin::text {
namespace {

// One line as readLine gives it: its text, its bytes, and whether it holds the tag.
struct Taken {
  std::string text;
  std::uint64_t bytes;
  bool tagged;
  bool operator==(const Taken&) const = default;
};

// Runs of lines without the tag and lines taken from the records, mixed with readLine calls,
// are the lines that readLine alone gives, with their texts, bytes and tags, whatever the line
// ends, NUL bytes, end marks, false starts of the tag, line lengths, block sizes, threads reading
// ahead and kernels.
TEST(LineReader, RunsAndRecordsAreTheLinesReadLineGives) {
  std::mt19937 random(11);
  const std::vector<std::string> pieces = {"SQSH Tossing", " back ", "bInK", "BINX", "\r\n", "\n",
                                           "\r",           "\r\n",   "\r\n", "\n",   "x",    "yz",
                                           "BIN",          "K\r\nB", "INK"};
  char path[] = "/tmp/vortelin-runs-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const Kernel before = activeKernel();
  for (int round = 0; round < 40; ++round) {
    std::string input;
    const std::size_t length = random() % (round % 4 == 0 ? 30000 : 3000);
    // Mostly tagged lines in some rounds, mostly untagged ones in others.
    const unsigned tagShare = round % 2 == 0 ? 8 : 2;
    while (input.size() < length) {
      if (round % 3 == 0 && random() % 50 == 0) {
        input.append(random() % 9000, 'w');  // a line longer than a chunk
      }
      input +=
          random() % tagShare == 0 ? pieces[random() % pieces.size()] : pieces[random() % 2 + 4];
      input += pieces[10 + random() % 2];
    }
    if (round % 5 == 1) {
      input.insert(random() % (input.size() + 1), 1, '\0');
    }
    if (round % 5 == 2) {
      input.insert(random() % (input.size() + 1), 1, '\x1a');
    }
    SCOPED_TRACE("round " + std::to_string(round));
    underEachKernel(fd, input, [&](Kernel kernel) {
      for (const FileReading reading : {FileReading{0, 0}, FileReading{61, 0}, FileReading{4099, 0},
                                        FileReading{1 << 16, 0}, FileReading{4099, 2}}) {
        SCOPED_TRACE(std::string(kernelName(kernel)) + " " + readingName(reading));
        const auto reader = [&] {
          lseek(fd, 0, SEEK_SET);
          return reading.size == 0 ? lineReaderForMemory(input)
                                   : readerFor(fd, input.size(), reading);
        };
        std::vector<Taken> expected;
        {
          LineReader plain = reader();
          const std::uint32_t plainBit = watchFor(plain, "BINK");
          ReadLine line;
          while (readLine(plain, line)) {
            expected.push_back(
                {std::string(line.text), line.bytesTaken, (line.holds & plainBit) != 0});
          }
        }
        LineReader runs = reader();
        const std::uint32_t bit = watchFor(runs, "BINK");
        watchFor(runs, "CONNECT");
        // In half the rounds the threads leave the long runs without the tag out of their
        // records, and count their lines for the scan.
        const bool leaveOut = round % 2 == 1;
        if (leaveOut) {
          recordLinesAheadHolding(runs, bit);
        }
        std::size_t next = 0;
        std::size_t counted = 0;
        std::size_t countedAhead = 0;
        std::size_t recorded = 0;
        ReadLine line;
        for (;;) {
          if (const RecordedLines lines = recordedLines(runs);
              !lines.records.empty() && random() % 4 != 0) {
            // Some of the records that follow each other, as a scan takes them.
            const std::size_t wanted = random() % lines.records.size() + 1;
            std::size_t count = 0;
            std::size_t bytes = 0;
            for (const LineRecord& record : lines.records) {
              if (count == wanted || record.start != lines.records.front().start + bytes) {
                break;
              }
              ASSERT_LT(next + count, expected.size());
              EXPECT_EQ((Taken{std::string(lines.bytes + record.start, record.length), record.taken,
                               ((record.holds | lines.alwaysHeld) & bit) != 0}),
                        expected[next + count])
                  << "line " << next + count;
              bytes += record.taken;
              ++count;
            }
            skipRecordedLines(runs, count, bytes);
            next += count;
            recorded += count;
            continue;
          }
          const std::size_t most = random() % 100 + 1;
          LineRun run = skipLeftOutLines(runs, bit, most);
          countedAhead += run.lines;
          if (run.lines == 0) {
            run = skipLinesWithout(runs, bit, most);
          }
          if (run.lines > 0) {
            ASSERT_LE(next + run.lines, expected.size());
            std::uint64_t bytes = 0;
            for (std::size_t k = next; k < next + run.lines; ++k) {
              ASSERT_FALSE(expected[k].tagged) << "line " << k;
              bytes += expected[k].bytes;
            }
            EXPECT_EQ(run.bytes, bytes);
            EXPECT_EQ(run.lastStart, bytes - expected[next + run.lines - 1].bytes);
            next += run.lines;
            counted += run.lines;
            continue;
          }
          if (!readLine(runs, line)) {
            break;
          }
          ASSERT_LT(next, expected.size());
          EXPECT_EQ((Taken{std::string(line.text), line.bytesTaken, (line.holds & bit) != 0}),
                    expected[next]);
          ++next;
        }
        EXPECT_EQ(next, expected.size());
        if (input.size() > 20000 && reading.size != 61) {  // a run needs more than a block of 61
          EXPECT_GT(counted, 0u) << "no run was taken";
          if (reading.size != 0) {
            EXPECT_GT(recorded, 0u) << "no record was taken";
          }
          if (leaveOut && reading.readersAhead > 0) {
            EXPECT_GT(countedAhead, 0u) << "no line left out was counted";
          }
        }
        if (!leaveOut || reading.readersAhead == 0) {
          EXPECT_EQ(countedAhead, 0u);
        }
      }
    });
  }
  forceKernel(before);
  close(fd);
  unlink(path);
}

// The lines as readLine alone gives them, and as a scan takes them: every record it is given,
// and readLine where it is given none.
std::vector<Taken> linesOf(LineReader& reader, bool fromRecords) {
  const std::uint32_t bit = watchFor(reader, "BINK");
  std::vector<Taken> lines;
  ReadLine line;
  for (;;) {
    if (const RecordedLines recorded = fromRecords ? recordedLines(reader) : RecordedLines{};
        !recorded.records.empty()) {
      const LineRecord& record = recorded.records.front();
      lines.push_back({std::string(recorded.bytes + record.start, record.length), record.taken,
                       ((record.holds | recorded.alwaysHeld) & bit) != 0});
      skipRecordedLines(reader, 1, record.taken);
      continue;
    }
    if (!readLine(reader, line)) {
      return lines;
    }
    lines.push_back({std::string(line.text), line.bytesTaken, (line.holds & bit) != 0});
  }
}

// A reader records its block a stretch at a time: a CR LF, a needle or a NUL cut by a
// stretch's end, by a block's end, or by both, is read as readLine reads it.
TEST(LineReader, RecordsAgreeAcrossTheEdgesOfTheirStretches) {
  char path[] = "/tmp/vortelin-stretch-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  for (const std::string_view cut :
       {std::string_view("\r\n"), std::string_view("BINK"), std::string_view("B\0INK", 5)}) {
    for (std::size_t first = 1000; first < 1040; ++first) {
      // The first line ends about the first stretch's end, the later ones each hold the tag, so
      // that the stretches grow; then a line with the cut at the end of each following stretch.
      std::string input = "BINK\r\n" + std::string(first, 'x') + std::string(cut) + "\r\n";
      for (std::size_t end = 2048; end <= 8192; end *= 2) {
        while (input.size() + 12 < end - (first - 1000)) {
          input += "BINK yz\r\n";
        }
        input += std::string(end - (first - 1000) - input.size(), 'w') + std::string(cut) + "\n";
      }
      SCOPED_TRACE(std::to_string(first) + " " + std::to_string(cut.size()));
      ASSERT_EQ(ftruncate(fd, 0), 0);
      ASSERT_EQ(pwrite(fd, input.data(), input.size(), 0), static_cast<ssize_t>(input.size()));
      for (const std::size_t block : {std::size_t{1024}, std::size_t{4096}, std::size_t{1 << 16}}) {
        lseek(fd, 0, SEEK_SET);
        LineReader plain = lineReaderForFile(fd, block, input.size());
        const std::vector<Taken> expected = linesOf(plain, false);
        lseek(fd, 0, SEEK_SET);
        LineReader recorded = lineReaderForFile(fd, block, input.size());
        EXPECT_EQ(linesOf(recorded, true), expected) << "block " << block;
      }
    }
  }
  close(fd);
  unlink(path);
}

// A needle watched for after some lines were taken from the records holds from the next line
// on, also where the masks of the block's stretch were made before it came.
TEST(LineReader, NeedleWatchedMidwayHoldsInTheRecordsAfter) {
  std::string input;
  for (int i = 0; i < 400; ++i) {
    input += "BINK " + std::string(i % 2 == 0 ? "Connect" : "Dialing") + " line\r\n";
  }
  char path[] = "/tmp/vortelin-midway-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  lseek(fd, 0, SEEK_SET);
  LineReader reader = lineReaderForFile(fd, 1 << 16, input.size());
  watchFor(reader, "BINK");
  ReadLine line;
  ASSERT_TRUE(readLine(reader, line));
  RecordedLines recorded = recordedLines(reader);
  ASSERT_FALSE(recorded.records.empty());
  skipRecordedLines(reader, 1, recorded.records.front().taken);
  const std::uint32_t connect = watchFor(reader, "CONNECT");
  std::size_t index = 2;
  for (;; ++index) {
    recorded = recordedLines(reader);
    if (recorded.records.empty()) {
      break;
    }
    EXPECT_EQ((recorded.records.front().holds & connect) != 0, index % 2 == 0) << "line " << index;
    skipRecordedLines(reader, 1, recorded.records.front().taken);
  }
  EXPECT_GT(index, 300u);
  close(fd);
  unlink(path);
}

}  // namespace
}  // namespace vortelin::text
