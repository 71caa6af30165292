// The extract file's blocks as the run writes them: the header block at the start of every run,
// the search keys a session must hold, and the appender through which every block reaches the
// file. Each block is built in memory and appended with one write, so that an interruption never
// leaves part of a block behind.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace vortelin::extract {

// The four header lines of a run, CR LF ended: three stamped with ":" (each stamp read from the
// clock as its line is made) and one holding a single blank.
std::string headerBlockText(run::RunState& run);

// Fills run.searchKeys from the node address: "(full)", "(short)", "CALLED full",
// "CALLED short".
void buildSearchKeys(run::RunState& run);

// Appends a block to a file, creating it (mode 0666 before the umask) when it does not exist.
// A file that cannot be opened throws OpenFailure; a write or close that fails, or stops short,
// throws Failure (61 for a full disk) after cutting the file back to its size before the block.
void appendBlockToFile(const std::string& path, std::string_view block);

}  // namespace vortelin::extract
