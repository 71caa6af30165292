/*
 * Runs a command-line compressor through the shell on a file in a fresh temporary directory and
 * returns what it sent to standard output.
 */
#include "support/compressors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/program_runner.h"

namespace vortelin::testing {

const std::vector<std::string>& compressorTools() {
  static const std::vector<std::string> tools = {"gzip", "bzip2", "xz", "zstd"};
  return tools;
}

std::string compressedWith(const std::string& tool, const std::string& bytes) {
  const std::string dir = makeTempDir();
  const std::string plain = dir + "/plain";
  const std::string packed = dir + "/packed";
  writeFile(plain, bytes);
  const std::string command = tool + " -q -c '" + plain + "' > '" + packed + "'";
  // An ASSERT needs a function returning void; with EXPECT the directory is still removed after a
  // failure.
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::string out = readFile(packed);
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace vortelin::testing
