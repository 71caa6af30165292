// Compressed files as the compressors that sysops' log rotation runs make them: the real gzip,
// bzip2, xz and zstd tools, run on bytes the test gives.
#pragma once

#include <string>
#include <vector>

namespace vortelin::testing {

// The four compressors, by the name of their tool.
const std::vector<std::string>& compressorTools();

// The bytes that `tool -c` makes of the given bytes; a failing tool fails the test.
std::string compressedWith(const std::string& tool, const std::string& bytes);

}  // namespace vortelin::testing
