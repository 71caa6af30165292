// The session filter and extract writer: a finished session that holds one of the search keys
// is appended to the extract file as one block and recorded in the session table; any other
// session passes through the view window as ordinary lines.
#pragma once

#include "run/run_state.h"

namespace vortelin::extract {

// Tests the buffered session against the search keys, writes and records it or shows it, and
// leaves the buffer empty. A session block that cannot be written throws Failure.
void flushSession(run::RunState& run);

}  // namespace vortelin::extract
