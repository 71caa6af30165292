// The extract writer: the one owner of the extract file, from its open before the scan to the
// wrap-up. Header, session and summary blocks all go through it.
//
// The file is opened once and checked on its descriptor, so that a path re-pointed during the
// run (a symlink swapped, a rename) can never lead the blocks into another file. Whole blocks are
// gathered and written several at a time; a write that fails or stops short cuts the file back
// to the end of the last block the device took whole, so that the file only ever holds whole
// blocks.
//
// A regular file that no other run appends to may be written behind the scan (see openExtract):
// a thread of its own writes each batch while the next one is gathered, and a batch's outcome
// is taken, as a write's is, before the next batch is handed over, before writeBlocks returns
// and at the close.
//
// An appended file is shared with other runs that append to it (cron jobs side by side): each
// batch is written under the file's exclusive advisory lock, which is held from the batch's first
// byte to the end of its last whole block, and a batch that fails is cut back to the size the
// file had when the batch began. A run thus never cuts bytes that another run wrote.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_files.h"
#include "text/file_io.h"
#include "text/spool.h"

namespace vortelin::run {

// How many bytes of whole blocks are gathered before they are written.
inline constexpr std::size_t kExtractBatchBytes = 1 << 16;

// The same for a file written behind the scan: waking its thread costs the scan more than a
// write call, so its batches are larger (two of them, the one written and the one gathered).
inline constexpr std::size_t kBehindBatchBytes = 1 << 19;

// The thread that writes an extract's batches behind the scan (defined in extract_writer.cc).
struct BatchWriter;

struct ExtractWriter {
  Files* files = nullptr;
  std::function<int()> pendingSignal;  // the run's, for a write that a signal ended
  std::string path;                    // as the failure lines name it
  text::FileDescriptor file;
  FileIdentity identity;                 // the file opened
  bool regular = false;                  // a regular file, which a failed write can be cut back in
  std::uint64_t startSize = 0;           // the file's size when this run began to write it
  std::uint64_t taken = 0;               // the bytes the device took since
  std::uint64_t wholeTaken = 0;          // where the last whole block among them ends
  std::string batch;                     // bytes not yet written: whole blocks, or one being added
  std::vector<std::uint64_t> blockEnds;  // where the whole blocks in the batch end
  // The batch is written once it holds this much; left as it is, kBehindBatchBytes for a file
  // written behind the scan.
  std::size_t batchBytes = kExtractBatchBytes;
  bool broken = false;            // a write failed: nothing more is written
  bool append = false;            // other runs may append to the file too
  bool locked = false;            // the file's lock is held: a batch is being written
  std::uint64_t lockedSize = 0;   // the file's size when the lock was taken
  std::uint64_t lockedTaken = 0;  // taken when the lock was taken
  // The thread that writes the batches behind the scan, if any; and whether it holds a batch
  // (or the emptying of the file) whose outcome has not been taken.
  std::shared_ptr<BatchWriter> behind;
  bool batchHandedOver = false;
};

// Opens the extract file once for the whole run: appended to when append is set, else emptied.
// Refuses, with OpenFailure naming the path and before anything is written or emptied, a file
// that is one of the run's files opened before (see claimFile), or a terminal: log lines written
// as they stand would act on it as controls. A path that cannot be opened throws OpenFailure
// with the number of its error, or SignalEnded when a signal cut the open short. behind: a
// regular file that is not appended to is emptied and written behind the scan by a thread of
// its own (when one can be had); the file then holds the same bytes, and every failure is the
// same, as with writes made on the caller's thread, but for when it is taken (a failure to
// empty it too, taken as the first batch's outcome is).
void openExtract(ExtractWriter& writer, RunFiles& files, const std::string& path, bool append,
                 bool behind = false);

// Adds a whole block.
void addBlock(ExtractWriter& writer, std::string_view block);

// Adds a session's block: its head (the stamp, then the rest of it), its stored lines (each CR LF
// ended: those of the spool, then those that follow them) and an empty line.
void addSessionBlock(ExtractWriter& writer, std::string_view stamp, std::string_view headRest,
                     const text::Spool& lines, std::string_view followingLines);

// Writes every whole block added so far. A failed write throws Failure with the number of its
// error (61 for a full disk) after cutting the file back; a write that a signal ended throws
// SignalEnded after cutting it back.
void writeBlocks(ExtractWriter& writer);

// Writes the whole blocks that are left and closes the file; a block still being added (the run
// ended in the middle of it) is left out. A failed close throws Failure too.
void closeExtract(ExtractWriter& writer);

}  // namespace vortelin::run
