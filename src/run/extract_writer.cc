#include "run/extract_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "text/failure.h"

namespace vortelin::run {

// The thread of writeBehind: it writes each batch handed to it and keeps what the write did
// until the scan's thread takes it. Only the handing over is shared: the scan's thread hands a
// batch over once it has taken the outcome of the one before, and touches the batch being
// written only to learn its size; the thread touches nothing else of the writer.
struct BatchWriter {
  // A thread whose first job, when emptying, is to empty the file.
  BatchWriter(Files* writerFiles, int writerFd, bool emptying)
      : files(writerFiles), fd(writerFd), busy(emptying), emptyFirst(emptying) {
    // The thread takes no signal: they stay with the thread that reads the log, which they must
    // interrupt.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;
  // Ends the thread once the batch it holds is written.
  ~BatchWriter() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    handed.notify_one();
    thread.join();
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      handed.wait(lock, [this] { return busy || stopping; });
      if (!busy) {
        return;
      }
      const bool emptying = emptyFirst;
      lock.unlock();
      text::WriteOutcome done;
      int error = 0;
      if (emptying) {
        error = files->truncate(fd, 0);
      } else {
        done = files->write(fd, bytes);
      }
      lock.lock();
      emptyFirst = false;
      emptyError = error;
      outcome = done;
      busy = false;
      written.notify_one();
    }
  }

  Files* files;
  int fd;
  std::string bytes;                     // the batch handed over
  std::vector<std::uint64_t> blockEnds;  // where its whole blocks end; the scan's thread's own
  std::mutex mutex;
  std::condition_variable handed;   // a batch was handed over, or the thread is to end
  std::condition_variable written;  // the batch handed over is written
  bool busy = false;                // guarded by mutex: a batch is being written
  bool stopping = false;            // guarded by mutex
  bool emptyFirst = false;          // guarded by mutex: the job is to empty the file
  int emptyError = 0;               // guarded by mutex: -errno of a failed emptying
  text::WriteOutcome outcome;       // guarded by mutex: what the last write did
  std::thread thread;
};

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

// Takes in what a write of bytes that follow those written before did: the whole blocks that
// end among ends that the device took. After a failure the file is cut back to the last whole
// block the device took, and nothing more is written.
void takeOutcome(ExtractWriter& writer, const text::WriteOutcome& outcome,
                 std::vector<std::uint64_t>& ends) {
  writer.taken += outcome.written;
  std::erase_if(ends, [&writer](std::uint64_t end) {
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

// Writes bytes that follow those written before here: the batch, or a large piece of a block.
void writeOut(ExtractWriter& writer, std::string_view bytes) {
  lockForBatch(writer);
  takeOutcome(writer, writer.files->write(writer.file.get(), bytes), writer.blockEnds);
}

// Takes the outcome of the batch handed over to the thread, once it is written.
void takeHandedOver(ExtractWriter& writer) {
  if (!writer.batchHandedOver) {
    return;
  }
  BatchWriter& behind = *writer.behind;
  text::WriteOutcome outcome;
  int emptyError = 0;
  {
    std::unique_lock<std::mutex> lock(behind.mutex);
    behind.written.wait(lock, [&behind] { return !behind.busy; });
    outcome = behind.outcome;
    emptyError = std::exchange(behind.emptyError, 0);
  }
  writer.batchHandedOver = false;
  if (emptyError != 0) {
    // The file could not be emptied: it is left as it was, as by a refusal at its open.
    writer.broken = true;
    writer.batch.clear();
    throw text::openFailureForErrno(writer.path, -emptyError);
  }
  takeOutcome(writer, outcome, behind.blockEnds);
}

// Writes the batch, or hands it over to the thread that writes behind the scan unless it is to
// be written here.
void writeBatch(ExtractWriter& writer, bool here = false) {
  takeHandedOver(writer);
  if (writer.batch.empty() || writer.broken) {
    return;
  }
  if (!writer.behind || here) {
    writeOut(writer, writer.batch);
    writer.batch.clear();
    return;
  }
  BatchWriter& behind = *writer.behind;
  behind.bytes.clear();
  behind.blockEnds.clear();
  std::swap(behind.bytes, writer.batch);
  std::swap(behind.blockEnds, writer.blockEnds);
  {
    std::lock_guard<std::mutex> lock(behind.mutex);
    behind.busy = true;
  }
  behind.handed.notify_one();
  writer.batchHandedOver = true;
}

// Where the bytes added next will stand among those the device is to take.
std::uint64_t addedEnd(const ExtractWriter& writer) {
  return writer.taken + (writer.batchHandedOver ? writer.behind->bytes.size() : 0) +
         writer.batch.size();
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
  // The batch and the piece go out here, in order: the thread behind the scan would be handed
  // the batch only to be waited for.
  writeBatch(writer, true);
  if (!writer.broken) {
    writeOut(writer, bytes);
  }
}

// Marks the end of a whole block, and writes the batch once it holds enough.
void endBlock(ExtractWriter& writer) {
  if (writer.broken) {
    return;
  }
  writer.blockEnds.push_back(addedEnd(writer));
  if (writer.batch.size() >= writer.batchBytes) {
    writeBatch(writer);
  }
}

}  // namespace

void openExtract(ExtractWriter& writer, RunFiles& files, const std::string& path, bool append,
                 bool behind) {
  writer.behind.reset();
  writer.batchHandedOver = false;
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
  const bool emptying = !append && writer.regular && writer.startSize > 0;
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
  if (behind && writer.regular && !append) {
    try {
      // The thread empties the file before it writes the first batch: the pages of a large
      // extract from the run before take a while to give back.
      writer.behind = std::make_shared<BatchWriter>(writer.files, writer.file.get(), emptying);
      writer.batchHandedOver = emptying;
      if (writer.batchBytes == kExtractBatchBytes) {
        writer.batchBytes = kBehindBatchBytes;  // a size asked for stays
      }
    } catch (const std::system_error&) {
      // No thread to be had: the file is emptied and written here.
    }
  }
  if (emptying && !writer.behind) {
    if (const int error = writer.files->truncate(writer.file.get(), 0); error != 0) {
      writer.broken = true;
      throw text::openFailureForErrno(path, -error);
    }
  }
  if (emptying) {
    writer.startSize = 0;
  }
}

void addBlock(ExtractWriter& writer, std::string_view block) {
  put(writer, block);
  endBlock(writer);
}

void addSessionBlock(ExtractWriter& writer, std::string_view stamp, std::string_view headRest,
                     const text::Spool& lines, std::string_view followingLines) {
  if (lines.fileBytes == 0 && lines.blocks.empty() && !writer.broken) {
    // The usual block, held in memory and small: gathered in one go.
    const std::string_view held(lines.memory.data(), lines.memory.size());
    const std::size_t size =
        stamp.size() + headRest.size() + held.size() + followingLines.size() + 2;
    if (writer.batch.size() + size < kPieceBytes) {
      writer.batch.append(stamp)
          .append(headRest)
          .append(held)
          .append(followingLines)
          .append("\r\n");
      endBlock(writer);
      return;
    }
  }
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
    takeHandedOver(writer);
  }
}

void closeExtract(ExtractWriter& writer) {
  if (!writer.file.isOpen()) {
    return;
  }
  takeHandedOver(writer);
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
  takeHandedOver(writer);
  writer.behind.reset();
  unlock(writer);
  if (const int error = writer.file.close(); error != 0) {
    throw text::Failure(text::failureNumberForErrno(error), error, writer.path);
  }
}

}  // namespace vortelin::run
