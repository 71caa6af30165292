#include "text/failure.h"

#include <cerrno>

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
    default:
      return kDeviceIoError;
  }
}

}  // namespace vortelin::text
