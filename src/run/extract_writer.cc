#include "run/extract_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "text/failure.h"

namespace vortelin::run {
namespace {

// Pieces of a block from this size on are written as they come rather than gathered, so that the
// batch never holds much of a long session.
constexpr std::size_t kPieceBytes = 1 << 20;

// The size a failed write cuts the file back to: the end of the last whole block, and in an
// appended file never below the size it had when this batch took the lock.
std::uint64_t cutBackSize(const ExtractWriter& writer) {
  if (writer.locked) {
    return writer.lockedSize +
           (std::max(writer.wholeTaken, writer.lockedTaken) - writer.lockedTaken);
  }
  return writer.startSize + writer.wholeTaken;
}

// Gives back the lock of an appended file.
void unlock(ExtractWriter& writer) {
  if (writer.locked) {
    writer.files->lock(writer.file.get(), false);
    writer.locked = false;
  }
}

// Takes the lock of an appended file for the batch that begins now, and notes the file's size.
void lockForBatch(ExtractWriter& writer) {
  if (!writer.append || !writer.regular || writer.locked) {
    return;
  }
  int error = 0;
  while ((error = writer.files->lock(writer.file.get(), true)) == -EINTR) {
    throwIfSignalEnded(writer.pendingSignal, error);
  }
  if (error != 0) {
    throw text::Failure(text::failureNumberForErrno(-error), -error, writer.path);
  }
  writer.locked = true;
  struct stat info {};
  if (const int statError = writer.files->status(writer.file.get(), info); statError != 0) {
    unlock(writer);
    throw text::Failure(text::failureNumberForErrno(-statError), -statError, writer.path);
  }
  writer.lockedSize = static_cast<std::uint64_t>(info.st_size);
  writer.lockedTaken = writer.taken;
}

// Writes bytes that follow those written before: the batch, or a large piece of a block. After
// a failure the file is cut back to the last whole block the device took, and nothing more is
// written.
void writeOut(ExtractWriter& writer, std::string_view bytes) {
  lockForBatch(writer);
  const text::WriteOutcome outcome = writer.files->write(writer.file.get(), bytes);
  writer.taken += outcome.written;
  std::erase_if(writer.blockEnds, [&writer](std::uint64_t end) {
    if (end > writer.taken) {
      return false;
    }
    writer.wholeTaken = end;
    return true;
  });
  if (outcome.error != 0) {
    writer.broken = true;
    writer.batch.clear();
    if (writer.regular) {
      // Best effort: the failure being reported is the write's, not this one's.
      writer.files->truncate(writer.file.get(), static_cast<std::int64_t>(cutBackSize(writer)));
    }
    unlock(writer);
    throwIfSignalEnded(writer.pendingSignal, outcome.error);
    throw text::Failure(text::failureNumberForErrno(outcome.error), outcome.error, writer.path);
  }
  if (writer.wholeTaken == writer.taken) {
    // The batch ends with a whole block: other runs may append now.
    unlock(writer);
  }
}

// Writes the batch.
void writeBatch(ExtractWriter& writer) {
  if (writer.batch.empty() || writer.broken) {
    return;
  }
  writeOut(writer, writer.batch);
  writer.batch.clear();
}

// Adds bytes of the block being added. A large piece goes to the file at once, after the batch,
// rather than through it.
void put(ExtractWriter& writer, std::string_view bytes) {
  if (writer.broken) {
    return;
  }
  if (writer.batch.size() + bytes.size() < kPieceBytes) {
    writer.batch.append(bytes);
    return;
  }
  writeBatch(writer);
  writeOut(writer, bytes);
}

// Marks the end of a whole block, and writes the batch once it holds enough.
void endBlock(ExtractWriter& writer) {
  if (writer.broken) {
    return;
  }
  writer.blockEnds.push_back(writer.taken + writer.batch.size());
  if (writer.batch.size() >= writer.batchBytes) {
    writeBatch(writer);
  }
}

}  // namespace

void openExtract(ExtractWriter& writer, RunFiles& files, const std::string& path, bool append) {
  // O_NOCTTY: a terminal named here is refused below, and must not become the program's own.
  OpenedFile opened =
      openFile(files, path, O_WRONLY | O_CREAT | O_NOCTTY | (append ? O_APPEND : 0));
  claimFile(files, FileRole::kExtract, path, opened);
  const int fd = opened.descriptor.get();
  if (files.files->isTerminal(fd)) {
    throw text::OpenFailure(path, text::kPermissionDenied, 0, "is a terminal");
  }
  writer.identity = opened.identity();
  writer.regular = opened.regular();
  writer.startSize = writer.regular ? static_cast<std::uint64_t>(opened.info.st_size) : 0;
  if (!append && writer.regular && writer.startSize > 0) {
    if (const int error = files.files->truncate(fd, 0); error != 0) {
      throw text::openFailureForErrno(path, -error);
    }
    writer.startSize = 0;
  }
  writer.files = files.files;
  writer.pendingSignal = files.pendingSignal;
  writer.append = append;
  writer.locked = false;
  writer.path = path;
  writer.file = std::move(opened.descriptor);
  writer.taken = 0;
  writer.wholeTaken = 0;
  writer.batch.clear();
  writer.blockEnds.clear();
  writer.broken = false;
}

void addBlock(ExtractWriter& writer, std::string_view block) {
  put(writer, block);
  endBlock(writer);
}

void addSessionBlock(ExtractWriter& writer, std::string_view stamp, std::string_view headRest,
                     const text::Spool& lines, std::string_view followingLines) {
  put(writer, stamp);
  put(writer, headRest);
  if (lines.fileBytes == 0 && lines.blocks.empty()) {
    put(writer, std::string_view(lines.memory.data(), lines.memory.size()));
  } else {
    text::readSpool(lines, [&writer](std::string_view piece) { put(writer, piece); });
  }
  put(writer, followingLines);
  put(writer, "\r\n");
  endBlock(writer);
}

void writeBlocks(ExtractWriter& writer) {
  if (writer.file.isOpen()) {
    writeBatch(writer);
  }
}

void closeExtract(ExtractWriter& writer) {
  if (!writer.file.isOpen()) {
    return;
  }
  const std::uint64_t wholeEnd =
      writer.blockEnds.empty() ? writer.wholeTaken : writer.blockEnds.back();
  if (!writer.broken && wholeEnd < writer.taken + writer.batch.size()) {
    // The run ended while a block was being added: only the blocks before it are kept.
    if (wholeEnd >= writer.taken) {
      writer.batch.resize(wholeEnd - writer.taken);
    } else {
      writer.batch.clear();
      writer.broken = true;
      if (writer.regular) {
        writer.files->truncate(writer.file.get(), static_cast<std::int64_t>(cutBackSize(writer)));
      }
    }
  }
  writeBatch(writer);
  unlock(writer);
  if (const int error = writer.file.close(); error != 0) {
    throw text::Failure(text::failureNumberForErrno(error), error, writer.path);
  }
}

}  // namespace vortelin::run
