// What the calls report adds to a run: the whole quiet run on a generated log, the detector's
// marker tests on the same lines held in memory with and without a call tracker following the
// sessions, the report made from the records at the end, and the report written in each format.
// What a report adds to a run is (DetectAndTrack - DetectOnly + Build + Write) / RunQuiet.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "extract/extract_file.h"
#include "extract/text_search.h"
#include "log_generator.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "text/clock.h"
#include "toll/call_report.h"
#include "toll/report_format.h"

namespace {

using namespace vortelin;

constexpr std::uint64_t kLogMegabytes = 64;

struct Files {
  std::string dir;
  std::string log;
  std::string config;
  std::string extract;
  std::vector<std::string> lines;

  Files() = default;
  Files(const Files&) = delete;
  Files(Files&& other) noexcept
      : dir(std::exchange(other.dir, {})),
        log(std::move(other.log)),
        config(std::move(other.config)),
        extract(std::move(other.extract)),
        lines(std::move(other.lines)) {}
  ~Files() {
    if (!dir.empty()) {
      std::filesystem::remove_all(dir);
    }
  }
};

const Files& files() {
  static const Files made = [] {
    Files f;
    char pattern[] = "/tmp/vortelin-report-bench-XXXXXX";
    f.dir = mkdtemp(pattern);
    f.log = f.dir + "/BINKLEY.LOG";
    f.config = f.dir + "/VORTELIN.CFG";
    f.extract = f.dir + "/VORTELIN.OUT";
    bench::writeLog(f.log, kLogMegabytes << 20, 1);
    std::ofstream(f.config) << "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\n"
                               "NOCONNECT Carrier\r\n";
    std::ifstream in(f.log, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') {
        line.pop_back();
      }
      f.lines.push_back(line);
    }
    return f;
  }();
  return made;
}

void countLines(benchmark::State& state) {
  state.counters["ns/line"] = benchmark::Counter(
      static_cast<double>(files().lines.size()) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RunQuiet(benchmark::State& state) {
  const Files& f = files();
  const std::string command =
      "-n1:234/5 -c" + f.config + " -s" + f.log + " -d" + f.extract + " -$27";
  for (auto _ : state) {
    run::RunState run;
    run.platform.clock = text::fixedClock({2026, 3, 5, 14, 2, 9, 50});
    if (run::runProgram(run, command) != 0) {
      state.SkipWithError("the run failed");
    }
    benchmark::DoNotOptimize(run.counters.linesRead);
  }
  countLines(state);
}

// The detector's steps on every line; with track, a tracker follows the sessions as the driver
// will make it.
template <bool track>
toll::CallLog detect(const std::vector<std::string>& lines) {
  const extract::FoldedNeedle tag = extract::foldedNeedle("BINK");
  const extract::FoldedNeedle begin = extract::foldedNeedle("DIALING");
  const extract::FoldedNeedle connect = extract::foldedNeedle("CONNECT");
  const extract::FoldedNeedle end = extract::foldedNeedle("END OF");
  const extract::FoldedNeedle noConnect = extract::foldedNeedle("CARRIER");
  toll::CallTracker tracker("DIALING", "CONNECT", "END OF", "CARRIER");
  bool inSession = false;
  bool endSeen = false;
  bool beginSeen = false;
  std::size_t stored = 0;
  for (const std::string& line : lines) {
    if (!extract::containsFolded(line, tag)) {
      continue;
    }
    if (endSeen) {
      endSeen = false;
      inSession = false;
      if constexpr (track) {
        tracker.finish(false);
      }
    }
    const bool b = extract::containsFolded(line, begin);
    const bool c = !b && extract::containsFolded(line, connect);
    if (!inSession || b || (c && !beginSeen)) {
      beginSeen = beginSeen && inSession;
      if constexpr (track) {
        tracker.startSession();
      }
    }
    if (b) {
      inSession = true;
      beginSeen = true;
    }
    inSession = inSession || c;
    const bool e = extract::containsFolded(line, end) || extract::containsFolded(line, noConnect);
    endSeen = endSeen || e;
    if (inSession) {
      ++stored;
      if constexpr (track) {
        tracker.addLine(line, {b, c, e});
      }
    }
  }
  benchmark::DoNotOptimize(stored);
  if constexpr (track) {
    tracker.finish(false);
  }
  return tracker.takeLog();
}

void BM_DetectOnly(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(detect<false>(files().lines));
  }
  countLines(state);
}

void BM_DetectAndTrack(benchmark::State& state) {
  std::size_t sessions = 0;
  for (auto _ : state) {
    sessions = detect<true>(files().lines).records.size();
  }
  countLines(state);
  state.counters["sessions"] = static_cast<double>(sessions);
}

void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    toll::CallLog log = detect<true>(files().lines);
    state.ResumeTiming();
    benchmark::DoNotOptimize(
        toll::buildCallReport(std::move(log), {2024, std::nullopt, toll::flatRatePricer(27), {}}));
  }
}

// Writes the report of the whole log, made once, in a format.
void write(benchmark::State& state, toll::ReportFormat format) {
  static const toll::CallReport report = toll::buildCallReport(
      detect<true>(files().lines), {2024, std::nullopt, toll::flatRatePricer(27), {}});
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = toll::formatReport(report, format).size();
  }
  state.counters["sessions"] = static_cast<double>(report.calls.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_WriteCsv(benchmark::State& state) { write(state, toll::ReportFormat::kCsv); }
void BM_WriteJson(benchmark::State& state) { write(state, toll::ReportFormat::kJson); }
void BM_WriteText(benchmark::State& state) { write(state, toll::ReportFormat::kText); }

BENCHMARK(BM_RunQuiet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectAndTrack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
