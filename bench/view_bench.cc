// The view window's cost per line: the lines of a generated log in memory, each shown in the
// view window as the scan shows it, with the console asked for (as a frame asks) every so many
// lines; and the same lines taken as runs of 64 lines, as the scan takes lines without the tag.
// The lines shown later (read only when a frame or a keep needs them) against them.
// Shapes: the usual log, and the wide one (a line of several kilobytes in every call).
// items_per_second counts log lines.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "log_generator.h"
#include "screen/status_screen.h"

namespace {

namespace bench = vortelin::bench;
namespace screen = vortelin::screen;

// Small enough to stay in the caches, as the lines the scan has just read are.
constexpr std::size_t kLogBytes = 1 << 20;

// A generated log of a shape.
static std::string logs[2];

// The lines of a generated log of a shape, without their line ends.
const std::vector<std::string_view>& linesOf(bench::LogShape shape) {
  static std::vector<std::string_view> lines[2];
  const int which = shape == bench::LogShape::kWide ? 1 : 0;
  if (lines[which].empty()) {
    std::mt19937_64 random(1);
    int day = 0;
    int seconds = 0;
    std::string& log = logs[which];
    while (log.size() < kLogBytes) {
      bench::logShapedEvent(log, random, day, seconds, {}, shape);
      seconds += 600;
      if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
      }
    }
    std::string_view rest(log);
    while (!rest.empty()) {
      const std::size_t end = rest.find("\r\n");
      lines[which].push_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
    }
  }
  return lines[which];
}

// range(0): the shape (0 usual, 1 wide); range(1): lines between two frames.
void BM_ShowViewLines(benchmark::State& state) {
  const auto shape = state.range(0) == 0 ? bench::LogShape::kUsual : bench::LogShape::kWide;
  const std::vector<std::string_view>& lines = linesOf(shape);
  const auto linesPerFrame = static_cast<std::size_t>(state.range(1));
  screen::StatusDisplay display;
  screen::drawStatusScreen(display,
                           {"BINKLEY.LOG", "VORTELIN.OUT", "VORTELIN.CFG", "2:345/6", "ON"});
  std::size_t shown = 0;
  for (auto _ : state) {
    for (const std::string_view line : lines) {
      screen::showViewLine(display, line, screen::kNormalColour);
      if (++shown % linesPerFrame == 0) {
        benchmark::DoNotOptimize(display.console().cells);
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_ShowViewLines)->Args({0, 20000})->Args({1, 2000})->Args({0, 1});

// The same lines shown later, as the scan shows the lines it read itself, with a keep every
// 4000 lines (about a unit read ahead) and a frame every range(1) lines; range(2) 1: the bytes
// are known to hold no bell.
void BM_ShowViewLinesLater(benchmark::State& state) {
  const auto shape = state.range(0) == 0 ? bench::LogShape::kUsual : bench::LogShape::kWide;
  const std::vector<std::string_view>& lines = linesOf(shape);
  const auto linesPerFrame = static_cast<std::size_t>(state.range(1));
  constexpr std::size_t kLinesPerKeep = 4000;
  screen::StatusDisplay display;
  screen::drawStatusScreen(display,
                           {"BINKLEY.LOG", "VORTELIN.OUT", "VORTELIN.CFG", "2:345/6", "ON"});
  if (state.range(2) == 1) {
    screen::viewBytesWithoutBells(display, logs[shape == bench::LogShape::kWide ? 1 : 0]);
  }
  std::size_t shown = 0;
  for (auto _ : state) {
    for (const std::string_view line : lines) {
      screen::showViewLineLater(display, line, screen::kNormalColour);
      if (++shown % kLinesPerKeep == 0) {
        screen::keepViewLines(display);
      }
      if (shown % linesPerFrame == 0) {
        benchmark::DoNotOptimize(display.console().cells);
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_ShowViewLinesLater)
    ->Args({0, 20000, 0})
    ->Args({0, 20000, 1})
    ->Args({1, 2000, 0})
    ->Args({0, 1, 0});

// The usual log's lines as runs of 64 lines, the console asked for every 20000 lines.
void BM_ShowViewRuns(benchmark::State& state) {
  const std::vector<std::string_view>& lines = linesOf(bench::LogShape::kUsual);
  screen::StatusDisplay display;
  screen::drawStatusScreen(display,
                           {"BINKLEY.LOG", "VORTELIN.OUT", "VORTELIN.CFG", "2:345/6", "ON"});
  constexpr std::size_t kRunLines = 64;
  std::size_t shown = 0;
  for (auto _ : state) {
    for (std::size_t first = 0; first + kRunLines <= lines.size(); first += kRunLines) {
      // The run's bytes reach from its first line's start to its last line's CR LF.
      const std::string_view& last = lines[first + kRunLines - 1];
      const char* start = lines[first].data();
      screen::showViewRun(
          display,
          std::string_view(start, static_cast<std::size_t>(last.data() + last.size() + 2 - start)),
          kRunLines, screen::kNormalColour);
      shown += kRunLines;
      if (shown % 20000 < kRunLines) {
        benchmark::DoNotOptimize(display.console().cells);
      }
    }
  }
  state.SetItemsProcessed(
      static_cast<std::int64_t>(state.iterations() * (lines.size() / kRunLines * kRunLines)));
}
BENCHMARK(BM_ShowViewRuns);

}  // namespace

BENCHMARK_MAIN();
