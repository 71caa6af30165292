// Reads back an extract file as the blocks it is made of: header, session and summary blocks,
// and whether anything else (a cut block, stray bytes) is in it.
#pragma once

#include <string>
#include <vector>

namespace vortelin::testing {

// The blocks an extract file is made of, and whether it holds nothing else.
struct Blocks {
  bool whole = false;  // only complete blocks, nothing before, between or after them
  int headers = 0;
  int sessions = 0;
  std::vector<int> found;  // the count of each summary block's "Found" line
};

// Cuts an extract file into its header, session and summary blocks.
Blocks readBlocks(const std::string& bytes);

// The session blocks of an extract file, one after the other: its lines but those of its header
// and summary blocks.
std::string sessionBlocks(const std::string& extract);

}  // namespace vortelin::testing
