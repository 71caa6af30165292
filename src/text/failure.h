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
inline constexpr int kDivisionByZero = 11;
inline constexpr int kTypeMismatch = 13;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kDiskFull = 61;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;

// A run-time failure: the general failure screen shows its number.
struct Failure : std::runtime_error {
  explicit Failure(int failureNumber)
      : std::runtime_error("failure " + std::to_string(failureNumber)), number(failureNumber) {}
  int number;
};

// A file that could not be opened: the open-failure screen names its path.
struct OpenFailure : std::runtime_error {
  OpenFailure(std::string failedPath, int failureNumber)
      : std::runtime_error("could not open " + failedPath),
        path(std::move(failedPath)),
        number(failureNumber) {}
  std::string path;
  int number;
};

// The failure number shown for an error of a file operation (an errno value).
int failureNumberForErrno(int errnoValue);

}  // namespace vortelin::text
