// The command line: switch tokens taken from left to right into the run settings, and the test
// of the node address.
//
// The command text is cut into tokens at blanks (character 32 only); a token is a prefix "-" or
// "/", a switch letter and a value. Letters and the node and cost values are compared in upper
// case; the values of -s, -d and -c are file paths and keep their letters as written. Every
// refusal ends the run through a message screen, which throws RunEnded.
#pragma once

#include <string>
#include <string_view>

#include "run/run_state.h"

namespace vortelin::run {

// The program's arguments after its name, joined with single blanks.
std::string commandTextFromArguments(int argc, const char* const* argv);

// The command-line step: takes every switch of the command text into run.settings and requires
// a node address. Ends the run (RunEnded) on the usage screen for an empty text, a token that is
// no switch or asks for help, on the joke screen, on the bad-node screen, and on the general
// failure screen when the cost value cannot be read.
void readCommandLine(RunState& run, std::string_view commandText);

// Takes one token off the front of the remaining text (blanks at both ends of what is left are
// removed) and gives its switch name ("NODE", "SOURCE", "DEST", "VIDEO", "CONFIG", "APPEND",
// "COST", or empty when only blanks were left) and its value: as written for SOURCE, DEST and
// CONFIG, in upper case for the others, "0" for a cost not above 0. Shows the screen a token
// calls for; for NODE it sets the node address itself.
void readSwitch(RunState& run, std::string& remaining, std::string& value, std::string& name);

// Sets run.settings.nodeAddress (zone:net/node.point, ".0" added when no point is given) and
// run.settings.nodeShort (without the point part) from an upper-case node value; shows the
// bad-node screen with the value when it is not 0-5 digits, ":", 1-5 digits, "/", 1-5 digits,
// and optionally "." and 0-5 digits.
void validateNodeAddress(RunState& run, std::string_view value);

}  // namespace vortelin::run
