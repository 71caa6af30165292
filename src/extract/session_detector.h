// The session detector: cuts the mailer's lines into sessions with the four markers.
//
// A begin or connect line starts a session; a begin line always restarts the one being
// collected, a connect line only one that a connect line started. An end or no-connect line is
// stored as the session's last line, and the next mailer line flushes the session before it is
// looked at itself. Only mailer lines (those holding "BINK" in any case) reach the detector.
#pragma once

#include <string_view>

#include "extract/text_search.h"
#include "run/run_state.h"

namespace vortelin::extract {

// The mailer's tag "BINK" and the four markers, made ready for the searches of every line.
struct LineNeedles {
  FoldedNeedle tag;
  FoldedNeedle begin;
  FoldedNeedle connect;
  FoldedNeedle end;
  FoldedNeedle noConnect;
};

// Makes the tag and the run's markers ready; the markers must not change afterwards.
LineNeedles lineNeedles(const run::RunState& run);

// Takes one mailer line as read: flushes a finished session, then starts, restarts, extends or
// ends the session being collected. The markers (from lineNeedles) are looked for in the line's
// upper-case form.
void detectLine(run::RunState& run, std::string_view rawLine, const LineNeedles& needles);

}  // namespace vortelin::extract
