// What the calls report adds to a run: the whole quiet run on a generated log, without a report
// and with one in each format written to a file, on the usual log and on a hub's (a fifth of
// the calls to or from one system); the detector's marker tests on the same lines held in
// memory with and without a call tracker following the sessions; the report made from the
// records at the end; and the report written in each format, whole and in pieces as a report
// file gets it. RunReport / RunQuiet is the run's cost of a report, to be at most 1.2; its
// parts are DetectAndTrack - DetectOnly, Build and the writing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "extract/extract_file.h"
#include "extract/session_detector.h"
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
  std::string hubLog;
  std::string config;
  std::string extract;
  std::string report;
  std::vector<std::string> lines;

  Files() = default;
  Files(const Files&) = delete;
  Files(Files&& other) noexcept
      : dir(std::exchange(other.dir, {})),
        log(std::move(other.log)),
        hubLog(std::move(other.hubLog)),
        config(std::move(other.config)),
        extract(std::move(other.extract)),
        report(std::move(other.report)),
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
    f.report = f.dir + "/REPORT";
    f.hubLog = f.dir + "/HUB.LOG";
    bench::writeLog(f.log, kLogMegabytes << 20, 1);
    bench::Hub hub;
    hub.percent = 20;
    bench::writeLog(f.hubLog, kLogMegabytes << 20, 1, hub);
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

// A quiet run on the usual log (hub 0) or the hub's (hub 1), with the switches given.
void runQuiet(benchmark::State& state, const std::string& switches) {
  const Files& f = files();
  const std::string command = "-n1:234/5 -c" + f.config + " -s" +
                              (state.range(0) != 0 ? f.hubLog : f.log) + " -d" + f.extract +
                              " -$27" + switches;
  for (auto _ : state) {
    run::RunState run(run::diskFiles());
    run::ScanPorts ports;
    ports.clock = text::fixedClock({2026, 3, 5, 14, 2, 9, 50});
    if (run::runProgram(run, run::readCommandLine(command), ports).status != 0) {
      state.SkipWithError("the run failed");
    }
    benchmark::DoNotOptimize(run.scan.counters.linesRead);
  }
  countLines(state);
}

void BM_RunQuiet(benchmark::State& state) { runQuiet(state, ""); }
void BM_RunReportText(benchmark::State& state) {
  runQuiet(state, " --report=text --report-file=" + files().report);
}
void BM_RunReportCsv(benchmark::State& state) {
  runQuiet(state, " --report=csv --report-file=" + files().report);
}
void BM_RunReportJson(benchmark::State& state) {
  runQuiet(state, " --report=json --report-file=" + files().report);
}

// The detector's steps on every line; with track, a tracker follows the sessions as the driver
// will make it.
// The request of the usual run: the last call in 2024, 27 cents a minute.
toll::ReportRequest flatRequest() {
  toll::ReportRequest request;
  request.lastYear = 2024;
  request.costText = "27";
  return request;
}

template <bool track>
toll::CallLog detect(const std::vector<std::string>& lines) {
  const extract::LineNeedles needles =
      extract::lineNeedles({"DIALING", "CONNECT", "END OF", "CARRIER"});
  toll::CallTracker tracker("DIALING");
  extract::DetectorState detector;
  std::size_t stored = 0;
  for (const std::string& line : lines) {
    if (!extract::containsFolded(line, needles.tag)) {
      continue;
    }
    const extract::LineMarks marks = extract::marksInLine(line, needles);
    const extract::DetectStep step = extract::detectMarks(detector, marks);
    if constexpr (track) {
      if (step.flushed) {
        tracker.finish(false);
      }
      tracker.follow(line, {step.emptied, step.stored, step.begin, step.connect && !step.begin,
                            marks.end, marks.noConnect});
    }
    stored += step.stored ? 1 : 0;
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
    benchmark::DoNotOptimize(toll::buildCallReport(std::move(log), flatRequest()));
  }
}

// Writes the report of the whole log, made once, in a format: whole in one string, or (pieces)
// in the pieces a report file is written in, each only looked at.
template <bool pieces>
void write(benchmark::State& state, toll::ReportFormat format) {
  static const toll::CallReport report =
      toll::buildCallReport(detect<true>(files().lines), flatRequest());
  std::size_t bytes = 0;
  for (auto _ : state) {
    if constexpr (pieces) {
      bytes = 0;
      toll::formatReport(report, format, [&bytes](std::string_view piece) {
        benchmark::DoNotOptimize(piece.data());
        bytes += piece.size();
      });
    } else {
      bytes = toll::formatReport(report, format).size();
    }
  }
  state.counters["sessions"] = static_cast<double>(report.calls.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_WriteCsv(benchmark::State& state) { write<false>(state, toll::ReportFormat::kCsv); }
void BM_WriteJson(benchmark::State& state) { write<false>(state, toll::ReportFormat::kJson); }
void BM_WriteText(benchmark::State& state) { write<false>(state, toll::ReportFormat::kText); }
void BM_WriteCsvPieces(benchmark::State& state) { write<true>(state, toll::ReportFormat::kCsv); }
void BM_WriteJsonPieces(benchmark::State& state) { write<true>(state, toll::ReportFormat::kJson); }

// Arg 0: the usual log; 1: the hub's.
BENCHMARK(BM_RunQuiet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunReportText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunReportCsv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunReportJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectAndTrack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteJson)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteCsvPieces)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteJsonPieces)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
