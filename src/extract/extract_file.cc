#include "extract/extract_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "extract/log_stamp.h"
#include "text/failure.h"

namespace vortelin::extract {

std::string headerBlockText(run::RunState& run) {
  std::string block = makeLogStamp(run, ':');
  block += "Extracted with Vortelin Version ";
  block += run::kVersionText;
  block += "\r\n";
  block += makeLogStamp(run, ':');
  block += run::kNoticeLine;
  block += "\r\n";
  block += makeLogStamp(run, ':');
  block += "Filtering node ";
  block += run.settings.nodeAddress;
  block += " from ";
  block += run.settings.logPath;
  block += "\r\n";
  block += " \r\n";
  return block;
}

void buildSearchKeys(run::RunState& run) {
  const run::RunSettings& s = run.settings;
  run.searchKeys = {"(" + s.nodeAddress + ")", "(" + s.nodeShort + ")", "CALLED " + s.nodeAddress,
                    "CALLED " + s.nodeShort};
}

namespace {

// Cuts a regular file back to the size it had before a failed append; anything else (a
// device, a pipe) is left as it is.
void undoPartialAppend(int fd, const struct stat& before) {
  if (S_ISREG(before.st_mode)) {
    // Best effort: the failure being reported is the write's, not this one's.
    [[maybe_unused]] int ignored = ftruncate(fd, before.st_size);
  }
}

}  // namespace

void appendBlockToFile(const std::string& path, std::string_view block) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    throw text::openFailureForErrno(path, errno);
  }
  struct stat before {};
  if (fstat(fd, &before) != 0) {
    const int error = errno;
    close(fd);
    throw text::failureForErrno(error, path);
  }
  std::string_view rest = block;
  while (!rest.empty()) {
    const ssize_t written = write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      // A write that takes nothing without an error leaves no other explanation than no room.
      const int error = written < 0 ? errno : 0;
      const int number = written < 0 ? text::failureNumberForErrno(error) : text::kDiskFull;
      undoPartialAppend(fd, before);
      close(fd);
      throw text::Failure(number, error, path);
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only at close; EINTR leaves the descriptor closed
  // on Linux and says nothing about the data.
  if (close(fd) != 0 && errno != EINTR) {
    throw text::failureForErrno(errno, path);
  }
}

}  // namespace vortelin::extract
