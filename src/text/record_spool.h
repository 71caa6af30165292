// A sequence of small fixed-size records, kept in memory up to a bound and past it in the
// unnamed temporary file of a Spool, so that keeping a record of every session of a decade's log
// until the end costs disk (the page cache, mostly), not memory.
//
// The records go in at the end and are read back by their index, in any order, but cheaply in
// order: the ones in the file are read back a chunk at a time into one of two chunks held for
// it. A reference to a record stays valid until a record of a third chunk in the file is taken;
// a record changed through one is written back to the file when its chunk makes room for another.
// Without a temporary directory that takes the file, the records stay in memory, as many as
// there are.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/spool.h"

namespace vortelin::text {

// The bytes of records a RecordSpool keeps in memory at most, unless told otherwise. A month's
// log of a busy system has a few thousand sessions, about this many bytes of records; past it
// the records of a long log go to the file, so that the report costs well under a MiB of
// records whatever the log's length.
inline constexpr std::size_t kRecordMemoryBytes = std::size_t{256} << 10;

// Copies size bytes held in a spool from offset on into out; a failed read of its file throws
// Failure.
void readSpoolAt(const Spool& spool, std::uint64_t offset, char* out, std::size_t size);

// Puts size bytes over the ones held in a spool from offset on; a failed write of its file throws
// Failure.
void writeSpoolAt(Spool& spool, std::uint64_t offset, const char* bytes, std::size_t size);

template <typename T>
class RecordSpool {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // Records go to the file and come back a chunk of this many at a time: 64 KiB, so that the
  // two chunks held for reading back cost little beside the ones in memory.
  static constexpr std::size_t kChunkRecords =
      std::max<std::size_t>(1, (std::size_t{64} << 10) / sizeof(T));

  // At most memoryBytes in memory (one chunk at least); the file in directory, or where Spool
  // puts it when that is empty.
  explicit RecordSpool(std::size_t memoryBytes = kRecordMemoryBytes, std::string directory = {})
      : memoryChunks_(std::max<std::size_t>(1, memoryBytes / kChunkBytes)), spool_(newSpool()) {
    spool_.directory = std::move(directory);
  }
  // The records move; the one moved from is left empty.
  RecordSpool(RecordSpool&& other) noexcept { take(other); }
  RecordSpool& operator=(RecordSpool&& other) noexcept {
    if (this != &other) {
      take(other);
    }
    return *this;
  }
  RecordSpool(const RecordSpool&) = delete;
  RecordSpool& operator=(const RecordSpool&) = delete;
  ~RecordSpool() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Some of the records are in the file.
  bool spilled() const { return spilledChunks_ > 0; }

  void push_back(const T& record) {
    if (chunks_.empty() || chunks_.back().size() == kChunkRecords) {
      startChunk();
    }
    chunks_.back().push_back(record);
    ++size_;
  }

  // Copies count records from first on into out, without touching the chunks held for reading
  // back: several threads may copy at once while nothing changes the records. A failed read of
  // the file throws Failure.
  void copyOut(std::size_t first, std::size_t count, T* out) const {
    while (count > 0) {
      const std::size_t chunk = first / kChunkRecords;
      const std::size_t from = first % kChunkRecords;
      const std::size_t taken = std::min(count, kChunkRecords - from);
      const T* held = nullptr;
      if (chunk >= spilledChunks_) {
        held = chunks_[chunk - spilledChunks_].data();
      } else if (cache_[0].chunk == chunk || cache_[1].chunk == chunk) {
        held = cache_[cache_[0].chunk == chunk ? 0 : 1].records.data();
      }
      if (held != nullptr) {
        std::copy(held + from, held + from + taken, out);
      } else {
        readSpoolAt(spool_, (chunk * kChunkRecords + from) * sizeof(T),
                    reinterpret_cast<char*>(out), taken * sizeof(T));
      }
      first += taken;
      count -= taken;
      out += taken;
    }
  }

  // Puts count records from in over the ones from first on, a chunk at a time: in memory, or
  // written to the file at once (and to a chunk held for reading back). A failed write of the
  // file throws Failure.
  void overwrite(std::size_t first, std::size_t count, const T* in) {
    while (count > 0) {
      const std::size_t chunk = first / kChunkRecords;
      const std::size_t from = first % kChunkRecords;
      const std::size_t taken = std::min(count, kChunkRecords - from);
      if (chunk >= spilledChunks_) {
        std::copy(in, in + taken, chunks_[chunk - spilledChunks_].data() + from);
      } else {
        writeSpoolAt(spool_, (chunk * kChunkRecords + from) * sizeof(T),
                     reinterpret_cast<const char*>(in), taken * sizeof(T));
        for (Cached& cached : cache_) {
          if (cached.chunk == chunk) {
            std::copy(in, in + taken, cached.records.data() + from);
          }
        }
      }
      first += taken;
      count -= taken;
      in += taken;
    }
  }

  const T& operator[](std::size_t i) const { return at(i, false); }
  T& operator[](std::size_t i) { return at(i, true); }
  const T& front() const { return (*this)[0]; }
  T& front() { return (*this)[0]; }
  const T& back() const { return (*this)[size_ - 1]; }
  T& back() { return (*this)[size_ - 1]; }

  template <bool kConst>
  class Iterator {
   public:
    using Owner = std::conditional_t<kConst, const RecordSpool, RecordSpool>;
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<kConst, const T&, T&>;
    using pointer = std::conditional_t<kConst, const T*, T*>;

    Iterator() = default;
    Iterator(Owner* owner, std::size_t index) : owner_(owner), index_(index) {}
    reference operator*() const { return (*owner_)[index_]; }
    pointer operator->() const { return &(*owner_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    Owner* owner_ = nullptr;
    std::size_t index_ = 0;
  };

  Iterator<true> begin() const { return {this, 0}; }
  Iterator<true> end() const { return {this, size_}; }
  Iterator<false> begin() { return {this, 0}; }
  Iterator<false> end() { return {this, size_}; }

 private:
  static constexpr std::size_t kChunkBytes = kChunkRecords * sizeof(T);
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  // A chunk of the file read back.
  struct Cached {
    std::size_t chunk = kNone;
    std::vector<T> records;
    bool changed = false;
  };

  // Writes straight to its file, and holds the bytes in memory, however many, only when no file
  // can be made.
  static Spool newSpool() {
    Spool spool;
    spool.memoryLimit = 0;
    spool.fallbackLimit = std::numeric_limits<std::size_t>::max();
    return spool;
  }

  void take(RecordSpool& other) {
    memoryChunks_ = other.memoryChunks_;
    size_ = std::exchange(other.size_, 0);
    spilledChunks_ = std::exchange(other.spilledChunks_, 0);
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    spool_ = std::exchange(other.spool_, newSpool());
    cache_ = std::exchange(other.cache_, {});
    lastSlot_ = other.lastSlot_;
  }

  // A new chunk at the end; the oldest one held moves to the file when the memory is full.
  // Only whole chunks go there, so that chunk k lies at k * kChunkBytes.
  void startChunk() {
    if (chunks_.size() >= memoryChunks_) {
      const std::vector<T>& oldest = chunks_.front();
      appendToSpool(spool_, {reinterpret_cast<const char*>(oldest.data()), kChunkBytes});
      chunks_.pop_front();
      ++spilledChunks_;
    }
    chunks_.emplace_back().reserve(kChunkRecords);
  }

  T& at(std::size_t i, bool changing) const {
    const std::size_t chunk = i / kChunkRecords;
    if (chunk >= spilledChunks_) {
      return chunks_[chunk - spilledChunks_][i % kChunkRecords];
    }
    std::size_t slot = cache_[0].chunk == chunk ? 0 : cache_[1].chunk == chunk ? 1 : kNone;
    if (slot == kNone) {
      slot = 1 - lastSlot_;
      Cached& cached = cache_[slot];
      if (cached.changed) {
        writeSpoolAt(spool_, cached.chunk * kChunkBytes,
                     reinterpret_cast<const char*>(cached.records.data()), kChunkBytes);
        cached.changed = false;
      }
      cached.chunk = kNone;
      cached.records.resize(kChunkRecords);
      readSpoolAt(spool_, chunk * kChunkBytes, reinterpret_cast<char*>(cached.records.data()),
                  kChunkBytes);
      cached.chunk = chunk;
    }
    lastSlot_ = slot;
    cache_[slot].changed = cache_[slot].changed || changing;
    return cache_[slot].records[i % kChunkRecords];
  }

  std::size_t memoryChunks_ = 1;
  std::size_t size_ = 0;
  std::size_t spilledChunks_ = 0;
  // The chunks from spilledChunks_ on; a deque, so that the records held never move.
  mutable std::deque<std::vector<T>> chunks_;
  mutable Spool spool_;
  mutable std::array<Cached, 2> cache_;
  mutable std::size_t lastSlot_ = 0;
};

}  // namespace vortelin::text
