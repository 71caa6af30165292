// The calls of a report cut into slices, so that several threads go through them at once, each
// slice's records read in batches.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "toll/call_report.h"
#include "toll/ordered_pieces.h"

namespace vortelin::toll {

// The calls of a report cut into slices of perSlice calls (the last one fewer), in order, each
// as runs of consecutive record indexes.
class CallSlices {
 public:
  CallSlices(const CallIndexes& calls, std::size_t perSlice) {
    starts_.push_back(0);
    std::size_t inSlice = 0;
    for (auto [first, last] : calls.runs()) {
      while (first < last) {
        const std::size_t taken = std::min(last - first, perSlice - inSlice);
        runs_.emplace_back(first, first + taken);
        first += taken;
        inSlice += taken;
        if (inSlice == perSlice) {
          starts_.push_back(runs_.size());
          inSlice = 0;
        }
      }
    }
    if (inSlice > 0) {
      starts_.push_back(runs_.size());
    }
  }

  std::size_t count() const { return starts_.size() - 1; }

  // Hands each call of slice k to use, in order, with its tariff's reasons (none without a
  // tariff) when use takes them; the records are copied out of the report a batch at a time, so
  // that several threads read them at once.
  template <typename Use>
  void forEachCall(const CallReport& report, std::size_t k, const Use& use) const {
    constexpr std::size_t kBatch = 256;
    constexpr bool kCallOnly = std::is_invocable_v<const Use&, const CallRecord&>;
    std::array<CallRecord, kBatch> calls;
    std::array<CallTariffing, kCallOnly ? 1 : kBatch> reasons;
    const bool tariff = !kCallOnly && !report.tariffing.empty();
    for (std::size_t r = starts_[k]; r < starts_[k + 1]; ++r) {
      for (std::size_t at = runs_[r].first; at < runs_[r].second; at += kBatch) {
        const std::size_t n = std::min(kBatch, runs_[r].second - at);
        report.log.records.copyOut(at, n, calls.data());
        if (tariff) {
          report.tariffing.copyOut(at, n, reasons.data());
        }
        for (std::size_t i = 0; i < n; ++i) {
          if constexpr (kCallOnly) {
            use(calls[i]);
          } else {
            use(calls[i], tariff ? &reasons[i] : nullptr);
          }
        }
      }
    }
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> runs_;
  std::vector<std::size_t> starts_;  // slice k is runs_[starts_[k]] to runs_[starts_[k + 1] - 1]
};

// How the calls are gone through: on up to threads threads (besides the one that takes the
// pieces of a report), a slice of callsPerSlice calls at a time (0: as many as suit the pass; a
// slice of a format's rows takes a few hundred KiB).
struct RowWork {
  std::size_t threads = 1;
  std::size_t callsPerSlice = 0;
};

// The calls in a slice of a pass that only adds up, unless work says otherwise: few enough
// that the threads share the work evenly.
inline std::size_t sumSlice(const RowWork& work) {
  return work.callsPerSlice > 0 ? work.callsPerSlice : 16384;
}

// Sums of the calls of count slices, made on up to threads threads: sum(k, part) adds the calls
// of slice k to part, each slice into a part of its own that starts as start, and the parts are
// merged in order into one that starts as start too.
// Sums that stop at the largest number they hold are the same so as call by call unless a cost
// below 0 brings one down from there: when sum says a slice had one (returns true), every slice
// is summed again, in order, into one part on the calling thread, which is then the result.
template <typename Part, typename Sum, typename Merge>
Part sumsInOrder(std::size_t count, std::size_t threads, const Part& start, const Sum& sum,
                 const Merge& merge) {
  std::vector<Part> parts(count, start);
  std::vector<char> negative(count, 0);
  forEachOnThreads(count, threads, [&](std::size_t k) { negative[k] = sum(k, parts[k]) ? 1 : 0; });
  Part whole = start;
  if (std::find(negative.begin(), negative.end(), 1) != negative.end()) {
    for (std::size_t k = 0; k < count; ++k) {
      sum(k, whole);
    }
    return whole;
  }
  for (const Part& part : parts) {
    merge(whole, part);
  }
  return whole;
}

}  // namespace vortelin::toll
