// The throughput of a whole run on a large generated log, in quiet and in view mode: bytes and
// lines per second, with a fixed clock and the screen kept in memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "log_generator.h"
#include "run/run_driver.h"
#include "run/run_state.h"
#include "text/clock.h"

namespace {

// Shifted left by 20 this is 134,217,728 bytes; the log is cut at exactly that size, so its last
// line may be incomplete.
constexpr std::uint64_t kLogMegabytes = 128;

struct Files {
  std::string dir;
  std::string log;
  std::string config;
  std::string extract;
  std::int64_t lines = 0;
};

// Builds the log on the first call and keeps it for the process, so both benchmarks scan the same
// bytes; runOnce calls this before its timed loop, which keeps the generation out of the
// measurement.
const Files& files() {
  static const Files made = [] {
    Files f;
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/vortelin-bench-XXXXXX";
    f.dir = mkdtemp(pattern);
    f.log = f.dir + "/BINKLEY.LOG";
    f.config = f.dir + "/VORTELIN.CFG";
    f.extract = f.dir + "/VORTELIN.OUT";
    vortelin::bench::writeLog(f.log, kLogMegabytes << 20, 1);
    std::ofstream(f.config) << "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\n"
                               "NOCONNECT Carrier\r\n";
    std::ifstream in(f.log, std::ios::binary);
    std::string line;
    // getline also counts a last line that has no line end.
    while (std::getline(in, line)) {
      ++f.lines;
    }
    return f;
  }();
  return made;
}

void runOnce(benchmark::State& state, const char* viewSwitch) {
  const Files& f = files();
  std::string command =
      "-n1:234/5 -c" + f.config + " -s" + f.log + " -d" + f.extract + " -$27 " + viewSwitch;
  for (auto _ : state) {
    // State and ports are made anew for each iteration, so no run continues from the one before;
    // making them is part of the measured time.
    vortelin::run::RunState run(vortelin::run::diskFiles());
    vortelin::run::ScanPorts ports;
    ports.clock = vortelin::text::fixedClock({2026, 3, 5, 14, 2, 9, 50});
    const int status =
        vortelin::run::runProgram(run, vortelin::run::readCommandLine(command), ports).status;
    if (status != 0) {
      state.SkipWithError("the run failed");
    }
    benchmark::DoNotOptimize(run.scan.counters.linesRead);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kLogMegabytes << 20));
  // kIsRate divides by the elapsed time, so the value given is the total over all iterations.
  state.counters["lines/s"] =
      benchmark::Counter(static_cast<double>(f.lines) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_ScanQuiet(benchmark::State& state) { runOnce(state, ""); }
void BM_ScanView(benchmark::State& state) { runOnce(state, "-v"); }

// Real time makes the rates include waits for the disk, which CPU time would leave out.
BENCHMARK(BM_ScanQuiet)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanView)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
