#include "text/read_ahead.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace vortelin::text {
namespace {

constexpr std::uint64_t kNoUnit = UINT64_MAX;

}  // namespace

std::size_t defaultJobs() {
  if (const char* asked = std::getenv("VORTELIN_JOBS"); asked != nullptr) {
    const std::string_view text(asked);
    if (!text.empty() && text.size() <= 2 &&
        text.find_first_not_of("0123456789") == std::string_view::npos && text != "0" &&
        text != "00") {
      return static_cast<std::size_t>(std::stoi(std::string(text)));
    }
  }
  // Threads reading ahead pay once there are processors for them: as many as the process may
  // run on, up to four, past which the thread that handles the lines sets the pace.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    return 1;
  }
  return static_cast<std::size_t>(std::clamp(CPU_COUNT(&allowed), 1, kDefaultJobsAtMost));
}

ReadAhead::ReadAhead(int fd, std::uint64_t base, std::uint64_t limit, std::size_t unitBytes,
                     std::size_t threads, const NeedleTable& table, bool bellsWanted)
    : fd_(fd),
      base_(base),
      limit_(limit),
      unitBytes_(std::max<std::size_t>(unitBytes, 1)),
      units_(limit / unitBytes_ + (limit % unitBytes_ != 0 ? 1 : 0)),
      table_(table),
      bellsWanted_(bellsWanted),
      slots_(std::max<std::size_t>(threads, 1) * kReadAheadUnitsPerThread) {
  for (Slot& slot : slots_) {
    slot.storage.resize(unitBytes_ + kBlockPadding);
    slot.unit = kNoUnit;
  }
  // The threads take no signal: they stay with the thread that reads the log and writes the
  // extract, whose waits they must interrupt (a signal taken here would leave a write to a
  // stalled pipe waiting for ever). A new thread starts with the mask of the one that starts it.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
      threads_.emplace_back([this] { work(); });
    }
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // No thread to be had: those started end before the failure goes on.
    stop();
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ReadAhead::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  freed_.notify_all();
  for (std::thread& thread : threads_) {
    thread.join();
  }
  threads_.clear();
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::work() {
  // The masks of one unit, a word more each, so that the 64 bits from any place can be read.
  std::vector<std::uint64_t> special((unitBytes_ + 63) / 64 + 1);
  std::vector<std::uint64_t> candidates((unitBytes_ + 63) / 64 + 1);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_ || nextToRead_ >= units_) {
      return;
    }
    const std::uint64_t unit = nextToRead_++;
    Slot& slot = slots_[unit % slots_.size()];
    // The slot is free once the reader has given back the unit a ring before this one; a later
    // unit that shares the slot waits its turn.
    if (!stopping_ && unit >= nextToHand_ + slots_.size()) {
      ++workersWaiting_;
      freed_.wait(lock, [&] { return stopping_ || unit < nextToHand_ + slots_.size(); });
      --workersWaiting_;
    }
    if (stopping_) {
      return;
    }
    slot.unit = unit;
    slot.ready = false;
    lock.unlock();
    fill(slot, unit, special, candidates);
    lock.lock();
    slot.ready = true;
    if (readerWaiting_) {
      filled_.notify_one();
    }
  }
}

void ReadAhead::fill(Slot& slot, std::uint64_t unit, std::vector<std::uint64_t>& special,
                     std::vector<std::uint64_t>& candidates) {
  const std::uint64_t offset = unit * unitBytes_;
  const auto wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(unitBytes_, limit_ - offset));
  char* bytes = slot.storage.data();
  slot.size = 0;
  slot.error = 0;
  slot.outOfMemory = false;
  slot.records.clear();
  slot.leftOut.clear();
  while (slot.size < wanted) {
    const ssize_t got = ::pread(fd_, bytes + slot.size, wanted - slot.size,
                                static_cast<off_t>(base_ + offset + slot.size));
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      slot.error = errno;
      return;
    }
    if (got == 0) {
      break;
    }
    slot.size += static_cast<std::size_t>(got);
  }
  std::fill(bytes + slot.size, bytes + slot.size + kBlockPadding, 0);
  // Whoever shows the lines rings a bell for each character 7: a unit without one spares it a
  // look at every byte.
  slot.holdsBell = !bellsWanted_ || std::memchr(bytes, '\a', slot.size) != nullptr;
  classifyBlock(bytes, slot.size, table_.patterns, special.data(), candidates.data());
  special[(slot.size + 63) / 64] = 0;
  candidates[(slot.size + 63) / 64] = 0;
  try {
    // The lines past the most a unit records are found by the reader itself: a unit of
    // nothing but empty lines costs no more memory than one of the usual lines.
    const std::size_t most = unitBytes_ / kLeastRecordedLineBytes + 1;
    slot.records.reserve(most);
    findRecords(bytes, slot.size, slot.size, table_, special.data(), candidates.data(),
                {0, 0, false, false, most, table_.recordOn}, slot.records, &slot.leftOut);
  } catch (const std::bad_alloc&) {
    slot.records.clear();
    slot.leftOut.clear();
    slot.outOfMemory = true;
  }
}

bool ReadAhead::next(Unit& unit, int waitMillis) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (nextToHand_ >= units_) {
    unit = Unit{};
    unit.last = true;
    return true;
  }
  Slot& slot = slots_[nextToHand_ % slots_.size()];
  const auto ready = [&] { return slot.unit == nextToHand_ && slot.ready; };
  if (!ready()) {
    // The threads wait to be woken until half the ring is free (see release): they are woken
    // now, since one of them may hold the unit wanted.
    if (workersWaiting_ > 0) {
      lock.unlock();
      freed_.notify_all();
      lock.lock();
    }
    readerWaiting_ = true;
    const bool filled = filled_.wait_for(lock, std::chrono::milliseconds(waitMillis), ready);
    readerWaiting_ = false;
    if (!filled) {
      return false;
    }
  }
  unit.bytes = slot.storage.data();
  unit.size = slot.size;
  unit.records = slot.records;
  unit.leftOut = &slot.leftOut;
  unit.error = slot.error;
  unit.outOfMemory = slot.outOfMemory;
  unit.holdsBell = slot.holdsBell;
  const std::uint64_t wanted =
      std::min<std::uint64_t>(unitBytes_, limit_ - nextToHand_ * unitBytes_);
  unit.last = nextToHand_ + 1 == units_ || slot.size < wanted;
  return true;
}

void ReadAhead::release() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (nextToHand_ >= units_) {
    return;
  }
  Slot& slot = slots_[nextToHand_ % slots_.size()];
  slot.unit = kNoUnit;
  slot.ready = false;
  ++nextToHand_;
  // A wake-up costs the reader about as much as a unit's lines take it, so the waiting threads
  // are woken together once half the ring is free, each then filling several slots, rather than
  // once for each slot given back.
  if (workersWaiting_ > 0 && 2 * (nextToRead_ - nextToHand_) <= slots_.size()) {
    lock.unlock();
    freed_.notify_all();
  }
}

}  // namespace vortelin::text
