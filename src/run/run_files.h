// The run's files: the log, the configuration file, the tariff file, the extract file and the
// report file, all opened through one small interface that tests replace.
//
// Each file is opened and checked on its descriptor once: fstat, a directory refused, and a file
// that is one the run opened before refused by name. Of two roles that name one file, the one
// later in kFileRoles is refused as being the earlier one: an extract file that is the log "is
// the log", a report file that is the extract file "is the extract file". Files the run only
// reads may be one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/file_io.h"

namespace vortelin::run {

// The file operations of a run, as the system calls they stand for. Every descriptor they give is
// a real one (a fake may hand out one of a file in memory), which text::FileDescriptor closes; a
// log or a configuration file is read from it directly.
class Files {
 public:
  virtual ~Files() = default;
  // Opens a path with open(2) flags (O_CLOEXEC added, mode 0666 for a file created): the
  // descriptor, or -errno.
  virtual int open(const std::string& path, int flags) = 0;
  // fstat(2): 0, or -errno.
  virtual int status(int fd, struct stat& info) = 0;
  // Writes every byte, as text::writeAll; once a signal asks the run to end, only what goes
  // without waiting, and EINTR tells that the rest was left.
  virtual text::WriteOutcome write(int fd, std::string_view bytes) = 0;
  // ftruncate(2): 0, or -errno.
  virtual int truncate(int fd, std::int64_t size) = 0;
  // isatty(3): true when the descriptor is a terminal.
  virtual bool isTerminal(int fd) = 0;
  // What replacing a file whole and appending beside other runs take; unless replaced, the
  // operating system's calls. stat(2) of a path, following symbolic links: 0, or -errno.
  virtual int statPath(const std::string& path, struct stat& info);
  // fsync(2): 0, or -errno.
  virtual int sync(int fd);
  // rename(2) and unlink(2): 0, or -errno.
  virtual int rename(const std::string& from, const std::string& to);
  virtual int remove(const std::string& path);
  // flock(2): takes the exclusive advisory lock of an open file, waiting for it (lock), or gives
  // it back (!lock): 0, or -errno (-EINTR when a signal cut the wait short).
  virtual int lock(int fd, bool lock);
  // flock(2) without waiting: takes the exclusive advisory lock of an open file: 0, -EWOULDBLOCK
  // when another open file holds it, or -errno.
  virtual int tryLock(int fd);
};

// The file system of the operating system.
Files& diskFiles();

// A file as the system knows it, whatever its path: its device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};

// The identity in a stat record.
FileIdentity identityOf(const struct stat& info);

// True when both identities are known and name one file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The parts a file plays in a run.
enum class FileRole { kLog, kConfig, kTariff, kSecondTariff, kExtract, kReport };

// Each role, whether the run writes its file, and the reason a later role's file is refused
// with when it is this one's file, in the order the checks are made.
struct FileRoleName {
  FileRole role;
  bool written;
  const char* sameFileReason;
};
inline constexpr std::array<FileRoleName, 6> kFileRoles = {{
    {FileRole::kLog, false, "is the log"},
    {FileRole::kConfig, false, "is the configuration file"},
    {FileRole::kTariff, false, "is the tariff file"},
    {FileRole::kSecondTariff, false, "is the second tariff file"},
    {FileRole::kExtract, true, "is the extract file"},
    {FileRole::kReport, true, "is the report file"},
}};

// A file opened for the run: its descriptor and what fstat said of it at the open.
struct OpenedFile {
  text::FileDescriptor descriptor;
  struct stat info {};

  FileIdentity identity() const { return identityOf(info); }
  bool regular() const { return S_ISREG(info.st_mode); }
};

// The files of one run: the interface they go through, and each role's path and identity once
// its file was opened.
struct RunFiles {
  explicit RunFiles(Files& given) : files(&given) {}

  Files* files;
  // The number of a signal that asks the run to end, or 0; empty when none is ever asked for.
  // An open that waited (a FIFO with nobody at its other end) and was cut short by one ends the
  // run with SignalEnded instead of failing.
  std::function<int()> pendingSignal;
  std::array<std::string, kFileRoles.size()> paths;
  std::array<FileIdentity, kFileRoles.size()> identities;
  // A run over several logs: the logs claimed after the first, each refused as a written file
  // the way the first is.
  std::vector<FileIdentity> moreLogs;
  // Standard input, output and error, each the identity of what holds its number when it was
  // closed at start (see holdClosedStandardStreams); not known for one that was open. A path
  // that leads to one of them (/dev/stdin, "-") is refused as that stream closed.
  std::array<FileIdentity, 3> closedStreams{};
};

// Gives each standard stream that is closed at start a descriptor that can be neither read nor
// written, on a file of its own, so that no file of the run takes its number (a report for a
// closed standard output would find the log there) and a path that names it is known by that
// file: the identities of those held, in the order of the streams' numbers.
std::array<FileIdentity, 3> holdClosedStandardStreams();

// Throws text::SignalEnded when an operation failed with EINTR (error, as errno or -errno) and
// pendingSignal (when set) names a signal that asks the run to end.
void throwIfSignalEnded(const std::function<int()>& pendingSignal, int error);

// The identity of the file of a role; not known before it was opened.
const FileIdentity& identityOf(const RunFiles& files, FileRole role);

// Opens the file of a role with open(2) flags and checks it: a path that cannot be opened, a
// directory, or a standard stream closed at start throws text::OpenFailure naming it, with the
// error's number; a signal that cut the open short throws SignalEnded. The file's identity is not
// yet the role's: see claimFile.
OpenedFile openFile(const RunFiles& files, const std::string& path, int flags);

// What a small file held: its bytes, or the errno of a read that failed, or that it holds more
// than was asked for.
struct SmallRead {
  std::string bytes;
  int error = 0;
  bool tooLong = false;
};

// Reads a descriptor to its end, at most limit bytes; a signal that cut a read short throws
// SignalEnded. Each caller names its own failure from what came back.
SmallRead readAtMost(const RunFiles& files, int fd, std::size_t limit);

// True when two paths name one place, though no file may be there yet.
bool samePlace(const std::string& a, const std::string& b);

// Takes an opened file for its role: refused with text::OpenFailure (failure 70) when it is the
// file of a role opened before, named as the header says; else its path and identity are kept
// for the files opened after it.
void claimFile(RunFiles& files, FileRole role, const std::string& path, const OpenedFile& file);

// openFile and then claimFile.
OpenedFile openRunFile(RunFiles& files, FileRole role, const std::string& path, int flags);

// Replaces the file at path whole, so that nobody finds a part of it: what fill writes to the
// descriptor it is given goes to a new file beside it, made for this run alone, which is synced
// and renamed over it. A symbolic link at path stays and the file it names is replaced; the new
// file keeps the permissions of the one it replaces. A failure throws text::Failure naming path,
// a signal that asks the run to end before the rename throws text::SignalEnded (fill's own pass
// through), and whatever stops it removes the new file, so that the previous one stays as it
// was.
void replaceWhole(const RunFiles& files, const std::string& path,
                  const std::function<void(int fd)>& fill);

// Makes and removes the new file that replaceWhole would make for path, so that a place where
// none can be made is found before anything is written, not at the end of the run; one that
// cannot be made throws text::OpenFailure naming path.
void confirmReplaceable(const RunFiles& files, const std::string& path);

// replaceWhole with the bytes of the new file.
void replaceWhole(const RunFiles& files, const std::string& path, std::string_view bytes);

// The path of the lock file of a file that runs replace whole: ".lock" added to the file that
// path names (or a symbolic link at path leads to), so that the lock stays when the file itself
// is replaced by a rename.
std::string lockPathOf(const std::string& path);

// Takes the exclusive lock of the lock file for path, made when missing and left in place (one
// removed could be made again and locked by a third run while a second still holds the old), for
// as long as the descriptor stays open. A descriptor that is not open when another process holds
// the lock; a lock file that cannot be opened or locked throws text::OpenFailure naming it.
text::FileDescriptor lockBeside(const RunFiles& files, const std::string& path);

}  // namespace vortelin::run
