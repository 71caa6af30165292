// The line scan alone, over generated logs held in memory, with each kernel: the line reader,
// the test for the mailer's tag and the four marker tests that the detector makes on a mailer
// line, done three ways:
//   ByCall      the reader finds the line ends; the tag and markers are searched in each line;
//   TagWatched  the reader's pass also answers for the tag; the markers are searched;
//   AllWatched  the reader's pass answers for the tag and the markers;
//   AllRecorded as AllWatched, the log read from a file with one job, its lines taken from the
//               records the reader makes of each block, as a quiet run takes them.
// A grep-like count (memmem for "BINK", then memchr to the line's end) gives the yardstick.
// Every form must find the same counts, or the benchmark reports an error.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "extract/text_search.h"
#include "log_generator.h"
#include "text/line_reader.h"
#include "text/scan_kernels.h"

namespace {

namespace bench = vortelin::bench;
namespace text = vortelin::text;
namespace extract = vortelin::extract;

constexpr std::size_t kLogBytes = 64 << 20;

// A log of the given shape in memory: hubPercent as for make_log.
const std::string& logOfShape(int hubPercent) {
  static std::string logs[2];
  std::string& log = logs[hubPercent > 0 ? 1 : 0];
  if (log.empty()) {
    std::mt19937_64 random(1);
    bench::Hub hub;
    hub.percent = hubPercent;
    int day = 0;
    int seconds = 0;
    while (log.size() < kLogBytes) {
      bench::logEvent(log, random, day, seconds, hub);
      seconds += 600;
      if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
      }
    }
  }
  return log;
}

constexpr const char* kMarkers[4] = {"DIALING", "CONNECT", "END OF", "CARRIER"};

// What a scan found: mailer lines and lines with each marker among them.
struct Found {
  std::int64_t lines = 0;
  std::int64_t tagged = 0;
  std::int64_t markers = 0;
  bool operator==(const Found&) const = default;
};

// The marker tests in the detector's order: the connect marker only without the begin marker,
// the no-connect marker only without the end marker.
template <typename Holds>
std::int64_t markerHits(Holds holds) {
  const bool begin = holds(0);
  const bool connect = !begin && holds(1);
  const bool end = holds(2) || holds(3);
  return begin + connect + end;
}

enum Form { kByCall, kTagWatched, kAllWatched, kAllRecorded };

// The log in a file of its own, removed at once, which stays open for the benchmark's run.
int fileOf(const std::string& log) {
  static std::map<const std::string*, int> files;
  auto [file, made] = files.try_emplace(&log, -1);
  if (made) {
    char path[] = "/tmp/vortelin-line-scan-XXXXXX";
    file->second = mkstemp(path);
    if (file->second < 0 || unlink(path) != 0 ||
        write(file->second, log.data(), log.size()) != static_cast<ssize_t>(log.size())) {
      std::perror("line_scan_bench: the log's file");
      std::exit(1);
    }
  }
  return file->second;
}

Found scan(const std::string& log, Form form) {
  if (form == kAllRecorded) {
    lseek(fileOf(log), 0, SEEK_SET);
  }
  text::LineReader reader =
      form == kAllRecorded ? text::lineReaderForFile(fileOf(log), text::kReadBlockSize, log.size())
                           : text::lineReaderForMemory(log);
  const extract::FoldedNeedle tag = extract::foldedNeedle("BINK");
  extract::FoldedNeedle markers[4];
  for (int m = 0; m < 4; ++m) {
    markers[m] = extract::foldedNeedle(kMarkers[m]);
  }
  std::uint32_t tagBit = 0;
  std::uint32_t markerBits[4] = {};
  if (form != kByCall) {
    tagBit = text::watchFor(reader, "BINK");
  }
  if (form == kAllWatched || form == kAllRecorded) {
    for (int m = 0; m < 4; ++m) {
      markerBits[m] = text::watchFor(reader, kMarkers[m]);
    }
  }
  Found found;
  const auto countHolds = [&](std::uint32_t holds) {
    ++found.lines;
    if ((holds & tagBit) != 0) {
      ++found.tagged;
      found.markers += markerHits([&](int m) { return (holds & markerBits[m]) != 0; });
    }
  };
  text::ReadLine line;
  while (form == kAllRecorded) {
    // The records that follow each other in one go, the other lines one by one.
    const text::RecordedLines recorded = text::recordedLines(reader);
    if (recorded.records.empty()) {
      if (!text::readLine(reader, line)) {
        return found;
      }
      countHolds(line.holds);
      continue;
    }
    std::size_t count = 0;
    std::size_t bytes = 0;
    for (const text::LineRecord& record : recorded.records) {
      if (record.start != recorded.records.front().start + bytes) {
        break;
      }
      countHolds(record.holds | recorded.alwaysHeld);
      bytes += record.taken;
      ++count;
    }
    text::skipRecordedLines(reader, count, bytes);
  }
  while (text::readLine(reader, line)) {
    ++found.lines;
    const bool tagged =
        form == kByCall ? extract::containsFolded(line.text, tag) : (line.holds & tagBit) != 0;
    if (!tagged) {
      continue;
    }
    ++found.tagged;
    if (form == kAllWatched) {
      found.markers += markerHits([&](int m) { return (line.holds & markerBits[m]) != 0; });
    } else {
      found.markers +=
          markerHits([&](int m) { return extract::containsFolded(line.text, markers[m]); });
    }
  }
  return found;
}

// Lines holding "BINK" as it stands, counted the way grep -c does.
std::int64_t grepCount(const std::string& log) {
  std::int64_t count = 0;
  const char* p = log.data();
  const char* end = p + log.size();
  while (p < end) {
    const void* hit = memmem(p, static_cast<std::size_t>(end - p), "BINK", 4);
    if (hit == nullptr) {
      break;
    }
    ++count;
    const char* from = static_cast<const char*>(hit);
    const void* lineEnd = std::memchr(from, '\n', static_cast<std::size_t>(end - from));
    p = lineEnd == nullptr ? end : static_cast<const char*>(lineEnd) + 1;
  }
  return count;
}

void setRates(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

void BM_GrepLike(benchmark::State& state) {
  const std::string& log = logOfShape(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(grepCount(log));
  }
  setRates(state, log.size());
}

void BM_Scan(benchmark::State& state, Form form) {
  const std::string& log = logOfShape(static_cast<int>(state.range(0)));
  const auto kernel = static_cast<text::Kernel>(state.range(1));
  if (!text::kernelAvailable(kernel)) {
    state.SkipWithError("the processor lacks this kernel");
    return;
  }
  const text::Kernel before = text::activeKernel();
  text::forceKernel(text::Kernel::kPlain);
  const Found reference = scan(log, kByCall);
  text::forceKernel(kernel);
  state.SetLabel(std::string(text::kernelName(kernel)) +
                 (state.range(0) > 0 ? ", hub log" : ", plain log"));
  for (auto _ : state) {
    const Found found = scan(log, form);
    if (!(found == reference)) {
      state.SkipWithError("the counts differ from the plain kernel's");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  text::forceKernel(before);
  setRates(state, log.size());
  state.counters["mailer lines"] = static_cast<double>(reference.tagged);
}

void byCall(benchmark::State& state) { BM_Scan(state, kByCall); }
void tagWatched(benchmark::State& state) { BM_Scan(state, kTagWatched); }
void allWatched(benchmark::State& state) { BM_Scan(state, kAllWatched); }
void allRecorded(benchmark::State& state) { BM_Scan(state, kAllRecorded); }

// Shapes (0: today's log, 20: the hub's log) by kernels (0 plain, 1 SSE2, 2 AVX2).
void shapesAndKernels(benchmark::internal::Benchmark* b) {
  b->ArgNames({"hub", "kernel"});
  for (int hub : {0, 20}) {
    for (int kernel : {0, 1, 2}) {
      b->Args({hub, kernel});
    }
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_GrepLike)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(byCall)->Name("ByCall")->Apply(shapesAndKernels);
BENCHMARK(tagWatched)->Name("TagWatched")->Apply(shapesAndKernels);
BENCHMARK(allWatched)->Name("AllWatched")->Apply(shapesAndKernels);
BENCHMARK(allRecorded)->Name("AllRecorded")->Apply(shapesAndKernels);

}  // namespace

BENCHMARK_MAIN();
