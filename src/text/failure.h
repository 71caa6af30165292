// Failures of a run. Every failure carries the number that the failure screens show; nothing in
// the program exits the process on its own: a failure propagates to the run driver, which shows
// the screen, closes the files and chooses the exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace vortelin::text {

// Failure numbers used by the program.
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kDivisionByZero = 11;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;

// A failure of the run: the general failure screen shows its number, or, for a file that could
// not be opened, the open-failure screen names its path. The error number of the system call
// that failed, and the file it concerned, are kept where known for the reason line, with a word
// of the program's own on what it means where the error alone would not tell.
struct Failure : std::runtime_error {
  explicit Failure(int failureNumber, int errnoValue = 0, std::string failedPath = {},
                   std::string consequence = {})
      : std::runtime_error("failure " + std::to_string(failureNumber)),
        number(failureNumber),
        errorNumber(errnoValue),
        path(std::move(failedPath)),
        advice(std::move(consequence)) {}
  int number;
  int errorNumber;      // errno, 0 when no system call failed
  std::string path;     // empty when no file is concerned
  std::string advice;   // empty when the error tells all
  bool atOpen = false;  // the file at path could not be opened, or was refused
  std::string reason;   // the program's own reason in place of the error's text; empty: none
};

// A file that could not be opened, or that the run refused (the reason says why).
struct OpenFailure : Failure {
  OpenFailure(std::string failedPath, int failureNumber, int errnoValue = 0, std::string why = {})
      : Failure(failureNumber, errnoValue, std::move(failedPath)) {
    atOpen = true;
    reason = std::move(why);
  }
};

// Thrown where a signal asks the run to end: in the scan, in a read that waited, and in an open
// that waited (a FIFO with nobody at its other end) and was cut short by it.
struct SignalEnded {
  int signalNumber;
};

// The failure number shown for an error of a file operation (an errno value).
int failureNumberForErrno(int errnoValue);

// The failures of a system call that set errno, with their number for the screen.
Failure failureForErrno(int errnoValue, std::string path = {});
OpenFailure openFailureForErrno(std::string path, int errnoValue);

// What went wrong, as one short text: the system's text for the error number ("is a directory"
// for a directory), else the name of the failure number with the number itself.
std::string failureReason(int failureNumber, int errnoValue);

}  // namespace vortelin::text
