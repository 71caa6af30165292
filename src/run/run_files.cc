/*
 * Turns file system calls into results the run can act on: thin wrappers give back -errno, and the
 * functions built on them throw a failure naming the path, or SignalEnded when a signal cut the
 * work short. An input or output file is opened, checked on its descriptor and then claimed for a
 * role, and the identities kept in RunFiles let a later claim notice that two roles share a file.
 * Whole-file replacement writes a new file in the target's directory and renames it at the end.
 * Closed standard streams have to be held before other files are opened, since a new descriptor
 * takes the lowest free number.
 */
#include "run/run_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "run/platform.h"
#include "text/failure.h"

namespace vortelin::run {
namespace {

// The operating system's calls behind Files.
class DiskFiles final : public Files {
 public:
  int open(const std::string& path, int flags) override {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    return fd >= 0 ? fd : -errno;
  }
  int status(int fd, struct stat& info) override { return ::fstat(fd, &info) == 0 ? 0 : -errno; }
  text::WriteOutcome write(int fd, std::string_view bytes) override {
    return text::writeAll(fd, bytes, endingSignalCaught);
  }
  int truncate(int fd, std::int64_t size) override {
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : -errno;
  }
  bool isTerminal(int fd) override { return ::isatty(fd) != 0; }
};

// Where a role stands in kFileRoles.
std::size_t indexOf(FileRole role) {
  // The search has no end check, so a role added to FileRole needs its row in kFileRoles too.
  std::size_t index = 0;
  while (kFileRoles[index].role != role) {
    ++index;
  }
  return index;
}

// A new file beside target, made for this run alone: its path, and the descriptor open on it.
// Failures name path.
std::pair<std::string, text::FileDescriptor> createBeside(const RunFiles& files,
                                                          const std::string& target,
                                                          const std::string& path) {
  const std::filesystem::path place(target);
  // For target /data/out.txt and process 4321 the first name tried is /data/.out.txt.4321-0.
  // Staying in the target's directory keeps the later rename within one file system.
  const std::string stem =
      (place.parent_path() / ("." + place.filename().string() + ".")).string() +
      std::to_string(::getpid()) + "-";
  for (int attempt = 0;; ++attempt) {
    const std::string newPath = stem + std::to_string(attempt);
    // O_EXCL refuses a name that already exists, even as a symbolic link, so a file left there by
    // something else is never written into.
    const int fd = files.files->open(newPath, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY);
    if (fd >= 0) {
      return {newPath, text::FileDescriptor(fd)};
    }
    throwIfSignalEnded(files.pendingSignal, fd);
    // Only a taken name leads to another try, with the suffixes 0 to 99; after the hundredth,
    // EEXIST itself is reported.
    if (fd != -EEXIST || attempt >= 99) {
      throw text::failureForErrno(-fd, path);
    }
  }
}

// The file that replacing path replaces: the file a symbolic link leads to, so that the link
// stays; path itself when nothing is there yet.
std::string replacedTarget(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved.string();
}

// The names of the standard streams, in the order of their numbers.
constexpr std::array<const char*, 3> kStreamNames = {"standard input", "standard output",
                                                     "standard error"};

// A descriptor at the lowest free number that can be neither read nor written (O_PATH), on an
// unnamed file made for it, so that its identity is its own: -1 when none could be made (no
// memfd, no /proc), and then one on "/" holds the number.
int holdWithOwnFile() {
  const int made = ::memfd_create("vortelin-closed-stream", MFD_CLOEXEC);
  if (made < 0) {
    return -1;
  }
  // Opening through /proc gives a second descriptor on the same unnamed file, which keeps that
  // file and its inode alive once the first is closed.
  const int held = ::open(("/proc/self/fd/" + std::to_string(made)).c_str(), O_PATH);
  ::close(made);
  return held;
}

}  // namespace

std::array<FileIdentity, 3> holdClosedStandardStreams() {
  std::array<FileIdentity, 3> held{};
  // Going upwards matters: the lower streams are open or held by now, so the lowest free number is
  // fd itself.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The memfd takes the lowest free number, fd; the path descriptor opened on it the next.
    const int path = holdWithOwnFile();
    struct stat info {};
    // With only standard input closed, the memfd was 0 and path is, say, 3; closing the memfd
    // freed 0 again, and dup2 now puts the O_PATH descriptor there.
    if (path >= 0 && ::dup2(path, fd) == fd && ::fstat(fd, &info) == 0) {
      held[static_cast<std::size_t>(fd)] = identityOf(info);
    }
    if (path >= 0 && path != fd) {
      ::close(path);
    }
    // Reached with the number still free when no file could be made or dup2 failed; the identity
    // then stays unknown, so openFile cannot match a path to this stream.
    if (::fcntl(fd, F_GETFD) == -1) {
      ::open("/", O_PATH);  // the lowest free number, which is fd
    }
  }
  return held;
}

int Files::statPath(const std::string& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0 ? 0 : -errno;
}

int Files::sync(int fd) { return ::fsync(fd) == 0 ? 0 : -errno; }

int Files::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -errno;
}

int Files::remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : -errno; }

int Files::lock(int fd, bool lock) {
  return ::flock(fd, lock ? LOCK_EX : LOCK_UN) == 0 ? 0 : -errno;
}

int Files::tryLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : -errno; }

void throwIfSignalEnded(const std::function<int()>& pendingSignal, int error) {
  // Both signs are accepted because the Files calls return -errno while a write outcome carries
  // errno. With no signal pending this returns, and the caller reports EINTR as its own failure.
  if ((error == EINTR || error == -EINTR) && pendingSignal) {
    if (const int signalNumber = pendingSignal(); signalNumber != 0) {
      throw text::SignalEnded{signalNumber};
    }
  }
}

Files& diskFiles() {
  static DiskFiles files;
  return files;
}

FileIdentity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino, true}; }

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  // Without the known flags, two roles not opened yet would match, both being device 0 and inode
  // 0.
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

const FileIdentity& identityOf(const RunFiles& files, FileRole role) {
  return files.identities[indexOf(role)];
}

SmallRead readAtMost(const RunFiles& files, int fd, std::size_t limit) {
  SmallRead read;
  char block[1 << 14];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) {
      return read;
    }
    if (got < 0) {
      // An interrupted read is repeated unless a signal asks the run to end.
      if (errno == EINTR) {
        if (const int signalNumber = files.pendingSignal ? files.pendingSignal() : 0;
            signalNumber != 0) {
          throw text::SignalEnded{signalNumber};
        }
        continue;
      }
      read.error = errno;
      return read;
    }
    // Checked before the block is added, so bytes never exceeds limit: with a limit of 100, a file
    // of 100 bytes is read whole and one of 101 is too long.
    if (read.bytes.size() + static_cast<std::size_t>(got) > limit) {
      read.tooLong = true;
      return read;
    }
    read.bytes.append(block, static_cast<std::size_t>(got));
  }
}

OpenedFile openFile(const RunFiles& files, const std::string& path, int flags) {
  const int fd = files.files->open(path, flags);
  if (fd < 0) {
    throwIfSignalEnded(files.pendingSignal, fd);
    throw text::openFailureForErrno(path, -fd);
  }
  OpenedFile opened;
  // The descriptor gets its owner before the checks, so each throw below closes it.
  opened.descriptor = text::FileDescriptor(fd);
  if (const int error = files.files->status(fd, opened.info); error != 0) {
    throw text::openFailureForErrno(path, -error);
  }
  // Opening a directory for reading succeeds, so it has to be refused here.
  if (S_ISDIR(opened.info.st_mode)) {
    throw text::openFailureForErrno(path, EISDIR);
  }
  for (std::size_t stream = 0; stream < kStreamNames.size(); ++stream) {
    if (sameFile(files.closedStreams[stream], opened.identity())) {
      throw text::OpenFailure(path, text::kDeviceUnavailable, EBADF,
                              std::string(kStreamNames[stream]) + " is closed");
    }
  }
  return opened;
}

bool samePlace(const std::string& a, const std::string& b) {
  std::error_code error;
  const auto place = [&error](const std::string& path) {
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  };
  return place(a) == place(b) && !error;
}

void claimFile(RunFiles& files, FileRole role, const std::string& path, const OpenedFile& file) {
  const FileIdentity identity = file.identity();
  const std::size_t claimed = indexOf(role);
  for (std::size_t other = 0; other < kFileRoles.size(); ++other) {
    // A pair is compared when at least one of the two is written; two inputs may share a file.
    const bool written = kFileRoles[other].written || kFileRoles[claimed].written;
    if (other != claimed && written && sameFile(files.identities[other], identity)) {
      // The table's order decides, not the order of opening. An extract file claimed after the log
      // is refused under its own path; a log claimed after the extract file leaves the extract
      // file's path refused, and both times the reason is "is the log".
      const bool laterRefused = other < claimed;
      throw text::OpenFailure(laterRefused ? path : files.paths[other], text::kPermissionDenied, 0,
                              kFileRoles[laterRefused ? other : claimed].sameFileReason);
    }
  }
  if (kFileRoles[claimed].written) {
    for (const FileIdentity& log : files.moreLogs) {
      if (sameFile(log, identity)) {
        throw text::OpenFailure(path, text::kPermissionDenied, 0, kFileRoles[0].sameFileReason);
      }
    }
  }
  // A further log must not overwrite the first one's path and identity, so only its identity is
  // added to the list.
  if (role == FileRole::kLog && files.identities[claimed].known) {
    files.moreLogs.push_back(identity);
    return;
  }
  files.paths[claimed] = path;
  files.identities[claimed] = identity;
}

OpenedFile openRunFile(RunFiles& files, FileRole role, const std::string& path, int flags) {
  OpenedFile opened = openFile(files, path, flags);
  claimFile(files, role, path, opened);
  return opened;
}

void confirmReplaceable(const RunFiles& files, const std::string& path) {
  try {
    auto [newPath, file] = createBeside(files, replacedTarget(path), path);
    file.reset();
    files.files->remove(newPath);
  } catch (const text::Failure& failure) {
    // Keeps the error number but changes the type, so that the caller sees a file that could not
    // be opened.
    throw text::openFailureForErrno(path, failure.errorNumber);
  }
}

void replaceWhole(const RunFiles& files, const std::string& path,
                  const std::function<void(int fd)>& fill) {
  struct stat before {};
  const bool existed = files.files->statPath(path, before) == 0;
  // A symbolic link stays: the file it leads to is the one replaced, in its own directory.
  const std::string target = existed ? replacedTarget(path) : path;
  auto [newPath, file] = createBeside(files, target, path);
  try {
    const auto fail = [&path](int error) { throw text::failureForErrno(error, path); };
    fill(file.get());
    // fchmod is not narrowed by the umask, as the mode at creation was; the mask drops the file
    // type from st_mode.
    if (existed) {
      ::fchmod(file.get(), before.st_mode & 07777);
    }
    // Synced before the rename, so that a crash cannot leave the final name on contents that never
    // reached the disk.
    if (const int error = files.files->sync(file.get()); error != 0) {
      fail(-error);
    }
    if (const int error = file.close(); error != 0) {
      fail(error);
    }
    // The last point where a signal can still leave the old file in place.
    if (const int signalNumber = files.pendingSignal ? files.pendingSignal() : 0;
        signalNumber != 0) {
      throw text::SignalEnded{signalNumber};
    }
    if (const int error = files.files->rename(newPath, target); error != 0) {
      fail(-error);
    }
  } catch (...) {
    // The result of the removal is ignored, so that the first failure is the one that reaches the
    // caller.
    file.reset();
    files.files->remove(newPath);
    throw;
  }
}

void replaceWhole(const RunFiles& files, const std::string& path, std::string_view bytes) {
  replaceWhole(files, path, [&files, &path, bytes](int fd) {
    if (const int error = files.files->write(fd, bytes).error; error != 0) {
      throwIfSignalEnded(files.pendingSignal, error);
      throw text::failureForErrno(error, path);
    }
  });
}

std::string lockPathOf(const std::string& path) { return replacedTarget(path) + ".lock"; }

text::FileDescriptor lockBeside(const RunFiles& files, const std::string& path) {
  const std::string lockPath = lockPathOf(path);
  // flock needs no write access, so the lock file is opened for reading only, and created empty
  // when missing.
  OpenedFile lockFile = openFile(files, lockPath, O_RDONLY | O_CREAT | O_NOCTTY);
  const int error = files.files->tryLock(lockFile.descriptor.get());
  if (error == -EWOULDBLOCK) {
    return {};
  }
  if (error != 0) {
    throw text::openFailureForErrno(lockPath, -error);
  }
  // The lock belongs to the open file, so moving the descriptor out hands the lock to the caller,
  // and closing it gives the lock back.
  return std::move(lockFile.descriptor);
}

}  // namespace vortelin::run
