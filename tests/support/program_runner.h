// Runs the real program as a child process, as a script would: no terminal, standard input
// from a file, standard output and standard error captured.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vortelin::testing {

struct ProgramResult {
  int exitStatus = -1;  // the exit status, or 128 + n when signal n ended it
  std::string out;
  std::string err;
};

struct ProgramRun {
  std::vector<std::string> arguments;    // without the program name
  std::string directory;                 // working directory; empty for the current one
  std::vector<std::string> environment;  // NAME=VALUE entries added to the child's environment
  std::string input = "/dev/null";       // standard input
  std::vector<std::string> launcher;     // a program and its arguments that run the program
  long long fileSizeLimit = -1;          // the largest file the child may write; -1 for none
  int signalAfterMillis = -1;            // when not -1, signalNumber is sent after this long
  int signalNumber = 0;
  // Called with the child's process id once it runs, before the run waits for it to end.
  std::function<void(int pid)> whileRunning;
};

// Runs the program built with the tests; several threads may run it at once.
ProgramResult runVortelin(const ProgramRun& run);

// The environment entries that freeze the clock at a local time "YYYY-MM-DD hh:mm:ss.hh".
std::vector<std::string> frozenClock(const std::string& localTime);

// A fresh temporary directory.
std::string makeTempDir();

// The bytes of a file, or an empty string when it cannot be read.
std::string readFile(const std::string& path);

// Writes bytes to a file.
void writeFile(const std::string& path, const std::string& bytes);

// Sets a file's modification time to noon (UTC) of a day; throws when that fails.
void setChangeTime(const std::string& path, int year, int month, int day);

}  // namespace vortelin::testing
