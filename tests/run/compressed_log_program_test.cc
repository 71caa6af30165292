// The real program on logs that rotation left compressed: each compressor's file or pipe gives
// the extract of its text, and a file that cannot be decoded to its end fails as an open of the
// log does, keeping the sessions written before the fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/compressors.h"
#include "support/piped_log.h"
#include "support/program_runner.h"

namespace vortelin::testing {
namespace {

const std::string kSource = VORTELIN_SOURCE_DIR;

struct Sample {
  std::string dir = makeTempDir();
  std::string log = readFile(kSource + "/examples/BINKLEY.LOG");
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // The program on a log of the sample's directory; the extract file is VORTELIN.OUT.
  ProgramResult run(const std::string& logName) const {
    ProgramRun program;
    program.directory = dir;
    program.arguments = {"-n1:234/5", "-c" + kSource + "/examples/VORTELIN.CFG", "-s" + logName};
    program.environment = frozenClock("2026-03-05 15:30:00.00");
    return runVortelin(program);
  }

  // The program through the shell, its "$0": for logs that come through a pipe.
  ProgramResult shell(const std::string& script) const {
    ProgramRun program;
    program.directory = dir;
    program.launcher = {"/bin/sh", "-c", script};
    program.environment = frozenClock("2026-03-05 15:30:00.00");
    return runVortelin(program);
  }

  // The sample's expected extract file, for a log of another name.
  static std::string expectedExtract(const std::string& logName) {
    std::string expected = readFile(kSource + "/tests/run/fixtures/sample.out");
    const std::string named = "from examples/BINKLEY.LOG";
    expected.replace(expected.find(named), named.size(), "from " + logName);
    return expected;
  }
};

TEST(CompressedLogProgram, EachCompressorsFileGivesTheExtractOfItsText) {
  Sample sample;
  for (const std::string& tool : compressorTools()) {
    SCOPED_TRACE(tool);
    // A name that says nothing of the compression: the first bytes tell.
    const std::string name = "BINKLEY.LOG." + tool;
    const std::string packed = compressedWith(tool, sample.log);
    writeFile(sample.path(name), packed);
    const ProgramResult result = sample.run(name);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(sample.path("VORTELIN.OUT")), Sample::expectedExtract(name));
    // The progress counts the compressed bytes, and the percentage with them.
    const std::string size = std::to_string(packed.size());
    EXPECT_NE(
        result.out.find("Bytes : " + size + std::string(10 - size.size(), ' ') + "of: " + size),
        std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("Percnt: 100%"), std::string::npos);
  }
}

TEST(CompressedLogProgram, UndecodableGzipFailsAndKeepsTheSessionsBeforeTheFault) {
  Sample sample;
  const std::string packed = compressedWith("gzip", sample.log);
  std::string corrupt = packed;
  for (std::size_t i = packed.size() / 2; i < packed.size() / 2 + 8; ++i) {
    corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
  }
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"cut.gz", packed.substr(0, packed.size() * 2 / 3),
       "truncated gzip data: the file ends inside a stream"},
      {"bad.gz", corrupt, "corrupt gzip data: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(sample.path(c.name), c.bytes);
    const ProgramResult result = sample.run(c.name);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find("Could not open file " + std::string(c.name)), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("vortelin: " + std::string(c.name) + ": " + c.reason),
              std::string::npos)
        << result.err;
    const std::string extract = readFile(sample.path("VORTELIN.OUT"));
    // No summary; the header block and whole session blocks of the text before the fault.
    EXPECT_EQ(extract.find("Found "), std::string::npos);
    EXPECT_NE(extract.find("Filtering node 1:234/5.0 from " + std::string(c.name)),
              std::string::npos);
    if (std::string(c.name) == "cut.gz") {
      EXPECT_NE(extract.find("Xtracting Outgoing (TOLL) Call"), std::string::npos);
      const std::string expected = Sample::expectedExtract(c.name);
      EXPECT_EQ(expected.substr(0, extract.size()), extract);
      EXPECT_TRUE(extract.ends_with("\r\n\r\n")) << "a session block cut short";
    }
  }
}

// A pipe is told by its first bytes as a file is, without losing them to the text: standard
// input or a named pipe fed compressed data, its magic bytes coming in two writes, or cut short.
TEST(CompressedLogProgram, CompressedTextThroughAPipeIsDecoded) {
  Sample sample;
  const std::string run = R"("$0" -n1:234/5 -c)" + kSource + "/examples/VORTELIN.CFG";
  for (const std::string& tool : compressorTools()) {
    SCOPED_TRACE(tool);
    const std::string packed = compressedWith(tool, sample.log);
    writeFile(sample.path("LOG.Z"), packed);
    writeFile(sample.path("CUT.Z"), packed.substr(0, packed.size() / 2));
    struct Case {
      const char* name;
      std::string script;
      const char* logName;  // as the extract's header names it
    };
    const std::vector<Case> cases = {
        {"standard input", "cat LOG.Z | " + run + " -s -", "-"},
        {"the first byte alone, the rest later",
         "{ head -c 1 LOG.Z; sleep 0.1; tail -c +2 LOG.Z; } | " + run + " -s -", "-"},
        {"a named pipe", "mkfifo P && { cat LOG.Z > P & " + run + " -sP; }", "P"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ::unlink(sample.path("P").c_str());
      const ProgramResult result = sample.shell(c.script);
      ASSERT_EQ(result.exitStatus, 0) << result.err;
      EXPECT_EQ(readFile(sample.path("VORTELIN.OUT")), Sample::expectedExtract(c.logName));
    }
    const ProgramResult cut = sample.shell("cat CUT.Z | " + run + " -s -");
    EXPECT_EQ(cut.exitStatus, 1);
    EXPECT_NE(
        cut.err.find("vortelin: -: truncated " + tool + " data: the file ends inside a stream"),
        std::string::npos)
        << cut.err;
  }
}

// A signal ends a run whose compressed pipe went silent inside a stream, at once: the decoder
// waiting for the pipe's next bytes stops with it.
TEST(CompressedLogProgram, SignalEndsTheRunOnASilentCompressedPipe) {
  Sample sample;
  const std::string packed = compressedWith("gzip", sample.log);
  PipedLog piped(sample.path("P"));
  piped.write(packed.substr(0, packed.size() / 2));
  ProgramRun program;
  program.directory = sample.dir;
  program.arguments = {"-n1:234/5", "-c" + kSource + "/examples/VORTELIN.CFG", "-sP"};
  program.signalAfterMillis = 300;
  program.signalNumber = SIGTERM;
  const ProgramResult result = runVortelin(program);
  EXPECT_EQ(result.exitStatus, 128 + SIGTERM) << result.err;
}

// Logs of every kind in one run read as the same logs as files: a compressed file, a
// compressed pipe and plain text.
TEST(CompressedLogProgram, LogsOfEveryKindInOneRunAreOneStream) {
  Sample sample;
  writeFile(sample.path("A.gz"), compressedWith("gzip", sample.log));
  writeFile(sample.path("B.zst"), compressedWith("zstd", sample.log));
  writeFile(sample.path("C.LOG"), sample.log);
  const std::string run =
      R"("$0" -n1:234/5 --keep-order -c)" + kSource + "/examples/VORTELIN.CFG -dX.OUT";
  const ProgramResult files = sample.shell(run + " -sA.gz -sB.zst -sC.LOG");
  ASSERT_EQ(files.exitStatus, 0) << files.err;
  std::string expected = readFile(sample.path("X.OUT"));
  const ProgramResult piped = sample.shell("cat B.zst | " + run + " -sA.gz -s - -sC.LOG");
  ASSERT_EQ(piped.exitStatus, 0) << piped.err;
  const std::string named = "from B.zst";
  ASSERT_NE(expected.find(named), std::string::npos);
  expected.replace(expected.find(named), named.size(), "from -");
  EXPECT_EQ(readFile(sample.path("X.OUT")), expected);
  EXPECT_NE(expected.find("Found 13 Xtracts"), std::string::npos) << expected;
}

}  // namespace
}  // namespace vortelin::testing
