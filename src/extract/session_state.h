// The state of the session detector and of the extracted sessions, kept for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vortelin::extract {

// The detector's flags.
struct DetectorState {
  bool inSession = false;  // a session is being collected
  bool endSeen = false;    // its end or no-connect line has been stored
  bool beginSeen = false;  // its begin line has been seen
};

// The raw mailer lines of the session being collected. Slots count from 1; the buffer holds
// slots 1 to nextSlot - 1. Slot strings are reused from session to session so that collecting a
// session does not allocate once the buffer has grown.
struct SessionBuffer {
  std::vector<std::string> slots;  // slots[0] is slot 1
  std::int64_t nextSlot = 0;       // 0 at program start, 1 after every flush; both mean empty
};

// One extracted session.
struct SessionRow {
  std::string startTime;  // characters 10 to 17 of the session's first line
  std::string endTime;    // characters 10 to 17 of its last line
  std::string kind;       // "TOLL" or "FREE"
};

// The extracted sessions in extraction order; row r is rows[r - 1].
struct SessionTable {
  std::vector<SessionRow> rows;
};

// The four texts a session must contain one of to be extracted, in the order they are tested.
using SearchKeys = std::array<std::string, 4>;

}  // namespace vortelin::extract
