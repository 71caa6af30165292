// The real program with each byte kernel, reading the log from a file with one job and with
// threads reading ahead, and from pipes that hand it over in pieces of different sizes: the
// extract, the calls report, the final screen and the exit status are the same byte for byte, on a
// log made to catch the places where the kernels and the reader's blocks differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "text/scan_kernels.h"

namespace vortelin::testing {
namespace {

std::string twoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

// Calls of many nodes, the node 1:234/5 in every fifth, with CR LF, LF and lone CR line ends
// drawn at random, the tag in mixed case, NUL bytes inside lines and inside the tag, runs of
// lines without the tag inside sessions and between them, a line of three mebibytes inside one
// of the node's sessions, and a character 26 after which the node's sessions are no part of the
// log.
std::string tortureLog() {
  std::mt19937 random(7);
  const char* const ends[] = {"\r\n", "\n", "\r"};
  std::string log;
  auto line = [&](int call, int second, const std::string& text) {
    log += "+ 05 Mar 1" + std::to_string(call / 3600 % 10) + ":" + twoDigits(call / 60) + ":" +
           twoDigits(second) + " " + text;
    log += ends[random() % 3];
  };
  auto session = [&](int call, const std::string& node, const std::string& extra) {
    const std::string tag = call % 7 == 0 ? "bInK" : "BINK";
    line(call, 0, tag + " Dialing 1-555-" + std::to_string(1000 + call));
    line(call, 30, (call % 11 == 0 ? std::string("BI\0NK", 5) : tag) + " Connect 14400");
    line(call, 31, tag + " Node " + std::to_string(call) + " (" + node + ")");
    if (!extra.empty()) {
      line(call, 32, tag + " " + extra);
    }
    line(call, 40, std::string("SQSH Tossing\0 msgs", 18));
    for (int k = 0; k < call % 17 * 9; ++k) {
      line(call, 41, k % 10 == 9 ? "SQSH Bounced back" : "SQSH Tossing msgs " + twoDigits(k));
    }
    line(call, 50, tag + (call % 3 == 0 ? " End of session" : " Carrier lost"));
  };
  for (int call = 0; call < 3000; ++call) {
    const std::string node = call % 5 == 0 ? "1:234/5" : "1:234/" + std::to_string(6 + call % 90);
    session(call, node, call == 1500 ? std::string(3 << 20, 'x') + " 1:234/5" : "");
    for (int k = 0; k < call % 5 * 20; ++k) {
      line(call, 59, "MAIL Scanning area " + twoDigits(k));
    }
  }
  log += '\x1a';
  for (int call = 3000; call < 3010; ++call) {
    session(call, "1:234/5", "AFTER-END");
  }
  return log;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

struct Outputs {
  int status = -1;
  std::string extract;
  std::string report;
  std::string screen;
};

TEST(KernelChoice, EveryKernelAndReadSizeWritesTheSameFiles) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/BINKLEY.LOG", tortureLog());
  writeFile(dir + "/VORTELIN.CFG",
            "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\nNOCONNECT Carrier\r\n");
  // The log as standard input: the file itself, read with one job and with four, and pipes fed
  // in pieces of 4099 and 61 bytes. The screen tells the log's size when it is a file, so it is
  // compared among the readings of one kind.
  struct Reading {
    std::vector<std::string> launcher;
    const char* jobs;
    bool file;
  };
  const std::vector<Reading> readings = {
      {{}, "1", true},
      {{}, "4", true},
      {{"/bin/sh", "-c", "dd bs=4099 status=none <BINKLEY.LOG | \"$0\" \"$@\""}, "4", false},
      {{"/bin/sh", "-c", "dd bs=61 status=none <BINKLEY.LOG | \"$0\" \"$@\""}, "4", false}};
  const text::Kernel kernels[] = {text::Kernel::kPlain, text::Kernel::kSse2, text::Kernel::kAvx2};
  Outputs first;
  Outputs firstOfKind[2];
  for (const Reading& reading : readings) {
    for (text::Kernel kernel : kernels) {
      if (!text::kernelAvailable(kernel)) {
        continue;
      }
      const std::string name = std::string(text::kernelName(kernel));
      SCOPED_TRACE("kernel " + name + ", " + (reading.file ? "file" : "pipe") + ", jobs " +
                   reading.jobs);
      ProgramRun run;
      run.directory = dir;
      run.arguments = {"-n1:234/5",   "-cVORTELIN.CFG",         "-s/dev/stdin",
                       "-$27",        "-dVORTELIN.OUT",         "--report=csv",
                       "--year=1991", "--report-file=CALLS.CSV"};
      run.input = dir + "/BINKLEY.LOG";
      run.launcher = reading.launcher;
      run.environment = frozenClock("2026-03-05 15:30:00.00");
      run.environment.push_back("VORTELIN_KERNEL=" + name);
      run.environment.push_back(std::string("VORTELIN_JOBS=") + reading.jobs);
      const ProgramResult result = runVortelin(run);
      const Outputs outputs{result.exitStatus, readFile(dir + "/VORTELIN.OUT"),
                            readFile(dir + "/CALLS.CSV"), result.out + result.err};
      if (first.status == -1) {
        first = outputs;
        ASSERT_EQ(first.status, 0) << first.screen;
        // What the log holds reached the files: the node's sessions, the long line whole,
        // nothing after the character 26.
        EXPECT_EQ(occurrences(first.extract, "Xtracting"), 600);
        EXPECT_GT(first.extract.size(), std::size_t{3} << 20);
        EXPECT_EQ(first.extract.find("AFTER-END"), std::string::npos);
        EXPECT_GT(std::count(first.report.begin(), first.report.end(), '\n'), 2000);
      }
      EXPECT_EQ(outputs.status, first.status);
      EXPECT_TRUE(outputs.extract == first.extract) << "the extract differs";
      EXPECT_TRUE(outputs.report == first.report) << "the report differs";
      Outputs& ofKind = firstOfKind[reading.file ? 1 : 0];
      if (ofKind.status == -1) {
        ofKind = outputs;
      }
      EXPECT_EQ(outputs.screen, ofKind.screen);
    }
  }
}

}  // namespace
}  // namespace vortelin::testing
