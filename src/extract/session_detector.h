// The session detector: cuts the mailer's lines into sessions with the four markers.
//
// A begin or connect line starts a session; a begin line always restarts the one being
// collected, a connect line only one that a connect line started. An end or no-connect line is
// stored as the session's last line, and the next mailer line flushes the session before it is
// looked at itself. Only mailer lines (those holding "BINK" in any case) reach the detector.
#pragma once

#include <string_view>

#include "run/run_state.h"

namespace vortelin::extract {

// Takes one mailer line as read: flushes a finished session, then starts, restarts, extends or
// ends the session being collected. The markers are looked for in the line's upper-case form.
void detectLine(run::RunState& run, std::string_view rawLine);

}  // namespace vortelin::extract
