/*
 * Maps errno values to the failure numbers of the screens, builds the exceptions that carry both,
 * and words the reason from whichever of the two tells more.
 */
#include "text/failure.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace vortelin::text {

int failureNumberForErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return kPermissionDenied;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    // Takes every errno not listed above, 0 and ENOENT included, so a missing file gets 57; the
    // exact cause survives only in the errno kept beside the number.
    default:
      return kDeviceIoError;
  }
}

Failure failureForErrno(int errnoValue, std::string path) {
  return Failure(failureNumberForErrno(errnoValue), errnoValue, std::move(path));
}

OpenFailure openFailureForErrno(std::string path, int errnoValue) {
  return OpenFailure(std::move(path), failureNumberForErrno(errnoValue), errnoValue);
}

namespace {

// The names of the failure numbers that no system error stands behind.
std::string_view failureName(int failureNumber) {
  switch (failureNumber) {
    case kIllegalFunctionCall:
      return "illegal function call";
    case kOverflow:
      return "overflow";
    case kOutOfMemory:
      return "out of memory";
    case kDivisionByZero:
      return "division by zero";
    case kTypeMismatch:
      return "type mismatch";
    case kDiskFull:
      return "disk full";
    case kDeviceUnavailable:
      return "device unavailable";
    case kPermissionDenied:
      return "permission denied";
    // Serves kDeviceIoError and any number without a case of its own.
    default:
      return "device I/O error";
  }
}

}  // namespace

std::string failureReason(int failureNumber, int errnoValue) {
  // Must come before the general errno test, which would otherwise return the system's own wording
  // for EISDIR.
  if (errnoValue == EISDIR) {
    return "is a directory";
  }
  // A nonzero errno hides the failure number: (7, 0) gives "out of memory (error code 7)", but 7
  // with EAGAIN gives only the system's text.
  if (errnoValue != 0) {
    return std::strerror(errnoValue);
  }
  return std::string(failureName(failureNumber)) + " (error code " + std::to_string(failureNumber) +
         ")";
}

}  // namespace vortelin::text
