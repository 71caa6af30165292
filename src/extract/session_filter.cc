/*
 * Picks the extract block's heading by call direction.
 */
#include "extract/session_filter.h"

namespace vortelin::extract {

// Both views are of literals, so they never expire.
std::string_view sessionHeadLines(bool toll) {
  return toll ? "Xtracting Outgoing (TOLL) Call\r\n\r\n" : "Xtracting Incoming Call\r\n\r\n";
}

}  // namespace vortelin::extract
