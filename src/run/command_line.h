// The command line: switches and long options taken from left to right into the run settings,
// and the test of the node address.
//
// Each argument is read on its own:
// - An argument that begins with "--" is a long option: --name=VALUE, or --name with its value
//   in the next argument; the value is taken as it stands, blanks included. Names are compared
//   without regard to case. "--" alone ends the options; no argument may follow it.
// - Any other argument is cut into switch tokens at blanks (character 32 only), as a DOS command
//   tail is: a token is a prefix "-" or "/", a switch letter and a value ("?" first asks for
//   help). A value switch (-n, -s, -d, -c, -$) whose value is empty and which ends its argument
//   takes the next argument as its value, as it stands, when that argument begins with none of
//   "-", "/" and "?", or is "-" alone (-s mar.log, -s -).
// Letters and the node and cost values are compared in upper case; paths keep their letters.
// Reading stops at the first refusal, which names the argument and why in its reason line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/message_screens.h"
#include "run/settings.h"

namespace vortelin::run {

// The program's arguments after its name, one text each as the system handed them over. A
// command text given as one string, such as a DOS command tail, is one argument: its switches are
// cut at its blanks.
struct CommandLine {
  std::vector<std::string> arguments;

  CommandLine() = default;
  explicit CommandLine(std::vector<std::string> each) : arguments(std::move(each)) {}
  // One command text. Not explicit, so that a text can stand where a command line is asked for.
  CommandLine(std::string_view commandText) : arguments{std::string(commandText)} {}
  CommandLine(const std::string& commandText) : arguments{commandText} {}
  CommandLine(const char* commandText) : arguments{std::string(commandText)} {}
};

// The arguments of main after the program's name.
CommandLine commandLineFromArguments(int argc, const char* const* argv);

// What the command line gave: the settings it set (every other field empty, the configuration
// path "VORTELIN.CFG" unless set), or the refusal that ends the run. On a refusal the settings
// hold what the arguments before it set.
struct Parsed {
  RunSettings settings;
  std::optional<Refusal> refusal;
};

// What main must know before the terminal is set up: whether --version came before anything
// that ends the run, and whether -q or --quiet came on a command line that was accepted (help
// and refusals are shown whatever -q says).
bool versionAsked(const Parsed& parsed);
bool quietRun(const Parsed& parsed);

// Reads every switch and option into the settings and requires a node address. Refuses on the
// usage screen for no arguments, a token that is no switch, an unknown or malformed option, or
// help asked for (exit status 0); with no screen for --version; on the joke screen, on the
// bad-node screen, and on the general failure screen when the cost value cannot be read.
Parsed readCommandLine(const CommandLine& commandLine);

// Sets settings.nodeAddress (zone:net/node.point, ".0" added when no point is given) and
// settings.nodeShort (without the point part) from an upper-case node value; refuses on the
// bad-node screen with the value when it is not 0-5 digits, ":", 1-5 digits, "/", 1-5 digits,
// and optionally "." and 0-5 digits. The reason line names the argument given, or else the
// value.
std::optional<Refusal> validateNodeAddress(RunSettings& settings, std::string_view value,
                                           std::string_view argument = {});

// The threads the run may use: --jobs (VORTELIN_JOBS), else the smaller of 4 and the processors
// the process may run on.
std::size_t runJobs(const RunSettings& settings);

// The names of the long options the command line takes, in lower case and without "--".
std::vector<std::string> longOptionNames();

}  // namespace vortelin::run
