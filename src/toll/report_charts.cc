#include "toll/report_charts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <numeric>
#include <utility>

#include "text/letters.h"
#include "toll/call_slices.h"
#include "toll/ordered_pieces.h"
#include "toll/report_format.h"

namespace vortelin::toll {

namespace {

// The blocks of one to seven eighths of a cell, filled from the left and from the bottom.
constexpr std::array<std::string_view, 8> kLeftEighths = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
constexpr std::array<std::string_view, 8> kLowerEighths = {" ", "▁", "▂", "▃", "▄", "▅", "▆", "▇"};
constexpr std::string_view kFullBlock = "█";

// The widest label beside a bar; a longer one is cut and ends in '~'.
constexpr std::size_t kLabelColumns = 24;

// The rows of each column chart of the hours.
constexpr int kHourRows = 6;
// The columns left of the hours: the days a row of bands is for.
constexpr std::size_t kHourMargin = 7;

// The length of a bar in steps (eighths or whole cells) of at most steps: in proportion to the
// largest value, and at least one step for a value above zero.
std::int64_t barSteps(std::int64_t value, std::int64_t largest, std::int64_t steps) {
  if (value <= 0 || largest <= 0) {
    return 0;
  }
  const long double share = static_cast<long double>(value) / static_cast<long double>(largest);
  const auto length = static_cast<std::int64_t>(std::llround(share * steps));
  return std::clamp<std::int64_t>(length, 1, steps);
}

// The columns a text takes on a terminal: every byte of UTF-8 but its continuation bytes.
std::size_t columnsOf(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

std::string padded(std::string text, std::size_t columns) {
  const std::size_t taken = columnsOf(text);
  if (taken < columns) {
    text.append(columns - taken, ' ');
  }
  return text;
}

// A label of at most kLabelColumns columns: a longer one keeps its first characters, whole,
// and ends in '~'.
std::string shortLabel(const std::string& label) {
  if (columnsOf(label) <= kLabelColumns) {
    return label;
  }
  std::size_t kept = 0;
  for (std::size_t columns = 0; kept < label.size(); ++kept) {
    const bool starts = (static_cast<unsigned char>(label[kept]) & 0xc0) != 0x80;
    if (starts && ++columns == kLabelColumns) {
      break;
    }
  }
  return label.substr(0, kept) + "~";
}

// A chart of labelled bars, one a line: the label, the bar and its figure beside it.
struct LabelledBar {
  std::string label;
  std::int64_t value = 0;
  std::string figure;
};

// The lines of count bars, bar i made by barOf, handed to take one by one: the bars are made
// twice, to measure them and to draw them, so that thousands are never held at once.
void barLines(std::size_t count, const std::function<LabelledBar(std::size_t)>& barOf,
              BarGlyphs glyphs, const ChartPieces& take) {
  std::size_t labelWidth = 0;
  std::size_t figureWidth = 0;
  std::int64_t largest = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const LabelledBar bar = barOf(i);
    labelWidth = std::max(labelWidth, columnsOf(bar.label));
    figureWidth = std::max(figureWidth, bar.figure.size());
    largest = std::max(largest, bar.value);
  }
  const std::size_t used = labelWidth + 2 + 1 + figureWidth;
  const std::size_t cells = kChartColumns > used ? kChartColumns - used : 1;
  std::string line;
  for (std::size_t i = 0; i < count; ++i) {
    const LabelledBar bar = barOf(i);
    line = padded(bar.label, labelWidth) + "  ";
    line += horizontalBar(bar.value, largest, cells, glyphs);
    if (bar.value > 0) {
      line += ' ';
    }
    line += bar.figure;
    line += '\n';
    take(line);
  }
}

std::string barLines(const std::vector<LabelledBar>& bars, BarGlyphs glyphs) {
  std::string out;
  barLines(
      bars.size(), [&bars](std::size_t i) { return bars[i]; }, glyphs,
      [&out](std::string_view line) { out.append(line); });
  return out;
}

// The letter that marks each band under the hour axis: the first letter or digit of its name
// that no band before it took, else a digit, else '?'. The bands that hold the most hours of the
// week choose first, so that the usual ones keep their initials.
std::vector<char> bandLetters(const HourBands& bands) {
  const std::size_t count = bands.names.size();
  std::vector<int> hours(count, 0);
  for (const auto& day : bands.band) {
    for (const std::uint8_t band : day) {
      hours[band < count ? band : 0] += band < count ? 1 : 0;
    }
  }
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&hours](std::size_t a, std::size_t b) { return hours[a] > hours[b]; });
  std::vector<char> letters(count, '?');
  const auto taken = [&letters](char c) {
    return std::find(letters.begin(), letters.end(), c) != letters.end();
  };
  for (const std::size_t b : order) {
    for (const char c : bands.names[b]) {
      const char lower = text::lowerCase(c);
      const bool usable = (lower >= 'a' && lower <= 'z') || text::isDigit(lower);
      if (usable && !taken(lower)) {
        letters[b] = lower;
        break;
      }
    }
    for (char digit = '1'; letters[b] == '?' && digit <= '9'; ++digit) {
      if (!taken(digit)) {
        letters[b] = digit;
      }
    }
  }
  return letters;
}

// The rows of one column chart: a column of two cells per hour, each a cell apart.
std::string hourColumns(const std::array<std::int64_t, 24>& values, BarGlyphs glyphs) {
  const std::int64_t largest = *std::max_element(values.begin(), values.end());
  const std::int64_t steps = glyphs == BarGlyphs::kBlocks ? kHourRows * 8 : kHourRows;
  const std::int64_t perRow = glyphs == BarGlyphs::kBlocks ? 8 : 1;
  std::array<std::int64_t, 24> heights{};
  for (std::size_t h = 0; h < 24; ++h) {
    heights[h] = barSteps(values[h], largest, steps);
  }
  std::string out;
  for (int row = kHourRows - 1; row >= 0; --row) {
    std::string line(kHourMargin, ' ');
    for (std::size_t h = 0; h < 24; ++h) {
      const std::int64_t fill = std::clamp<std::int64_t>(heights[h] - row * perRow, 0, perRow);
      std::string_view cell;
      if (glyphs == BarGlyphs::kAscii) {
        cell = fill > 0 ? "#" : " ";
      } else {
        cell = fill == 8 ? kFullBlock : kLowerEighths[static_cast<std::size_t>(fill)];
      }
      line += ' ';
      line += cell;
      line += cell;
    }
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    out += line + "\n";
  }
  return out;
}

std::string axisLine(BarGlyphs glyphs) {
  std::string line(kHourMargin, ' ');
  for (std::size_t i = 0; i < 24 * 3; ++i) {
    line += glyphs == BarGlyphs::kBlocks ? "─" : "-";
  }
  return line + "\n";
}

// The days of a row of bands as seven places, Monday first: a day's initial where the row is
// for it, '.' where not.
std::string dayPlaces(const std::array<bool, 7>& days) {
  static constexpr std::string_view kInitials = "MTWTFSS";
  std::string places;
  for (std::size_t d = 0; d < 7; ++d) {
    places += days[d] ? kInitials[d] : '.';
  }
  return places;
}

std::string bandRows(const HourBands& bands) {
  const std::vector<char> letters = bandLetters(bands);
  std::string out;
  std::array<bool, 7> shown{};
  for (std::size_t d = 0; d < 7; ++d) {
    if (shown[d]) {
      continue;
    }
    std::array<bool, 7> days{};
    for (std::size_t other = d; other < 7; ++other) {
      if (bands.band[other] == bands.band[d]) {
        days[other] = true;
        shown[other] = true;
      }
    }
    std::string line = dayPlaces(days);
    for (const std::uint8_t band : bands.band[d]) {
      const char letter = band < letters.size() ? letters[band] : '?';
      line += ' ';
      line += letter;
      line += letter;
    }
    out += line + "\n";
  }
  std::string legend = "Bands:";
  for (std::size_t b = 0; b < bands.names.size(); ++b) {
    const std::string entry = std::string(" ") + letters[b] + " " + shortLabel(bands.names[b]) +
                              (b + 1 < bands.names.size() ? "," : "");
    if (b > 0 && columnsOf(legend) + columnsOf(entry) > kChartColumns) {
      out += legend + "\n";
      legend = "      ";
    }
    legend += entry;
  }
  return out + legend + "\n";
}

}  // namespace

HourBands hourBandsOf(const Tariff& tariff) {
  HourBands bands;
  bands.names = tariff.bandNames;
  if (tariff.week.size() < static_cast<std::size_t>(kMinutesPerWeek)) {
    return bands;
  }
  // A band's minutes in the hour, counted in the order the bands come in it.
  std::vector<std::pair<std::uint8_t, int>> minutes;
  for (std::size_t d = 0; d < 7; ++d) {
    for (std::size_t h = 0; h < 24; ++h) {
      minutes.clear();
      const std::size_t first = d * kMinutesPerDay + h * 60;
      for (std::size_t m = first; m < first + 60; ++m) {
        const std::uint8_t band = tariff.week[m];
        const auto found = std::find_if(minutes.begin(), minutes.end(),
                                        [band](const auto& seen) { return seen.first == band; });
        if (found == minutes.end()) {
          minutes.emplace_back(band, 1);
        } else {
          ++found->second;
        }
      }
      bands.band[d][h] =
          std::max_element(minutes.begin(), minutes.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
          })->first;
    }
  }
  return bands;
}

std::optional<int> weekdayOf(const CallRecord& call) {
  if (!call.dated()) {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{
      std::chrono::year(call.year), std::chrono::month(call.month), std::chrono::day(call.day)};
  if (!date.ok()) {
    return std::nullopt;
  }
  return static_cast<int>(std::chrono::weekday(std::chrono::sys_days(date)).iso_encoding()) - 1;
}

std::optional<int> startHour(const CallRecord& call) {
  const std::string_view time = call.startTime();
  if (time.size() < 2 || time[0] < '0' || time[0] > '2' || time[1] < '0' || time[1] > '9') {
    return std::nullopt;
  }
  const int hour = (time[0] - '0') * 10 + (time[1] - '0');
  return hour < 24 ? std::optional<int>(hour) : std::nullopt;
}

namespace {

// Adds the toll calls of a report to the figures, one by one; the weekday of a day is worked
// out once for the calls of that day that follow each other.
class HourAdder {
 public:
  explicit HourAdder(HourFigures& figures) : figures_(figures) {}

  void add(const CallRecord& call) {
    if (!call.toll) {
      return;
    }
    const std::optional<int> hour = startHour(call);
    if (!hour) {
      ++figures_.untimed;
      return;
    }
    const auto h = static_cast<std::size_t>(*hour);
    ++figures_.calls[h];
    addCents(figures_.cents[h], call.costCents);
    const std::uint32_t day = call.dated() ? dayKey(call.year, call.month, call.day) : 0;
    if (day != lastDay_) {
      lastDay_ = day;
      weekday_ = weekdayOf(call);
    }
    if (weekday_) {
      addCents(figures_.weekCents[static_cast<std::size_t>(*weekday_)][h], call.costCents);
    }
  }

 private:
  HourFigures& figures_;
  std::uint32_t lastDay_ = 0;  // the day of weekday_, 0 for an undated call
  std::optional<int> weekday_;
};

}  // namespace

HourFigures hourFigures(const CallReport& report, const RowWork& work) {
  const CallSlices slices(report.calls, sumSlice(work));
  HourFigures figures = sumsInOrder<HourFigures>(
      slices.count(), work.threads, {},
      [&](std::size_t k, HourFigures& part) {
        HourAdder adder(part);
        bool negative = false;
        slices.forEachCall(report, k, [&](const CallRecord& call) {
          adder.add(call);
          negative = negative || call.costCents < 0;
        });
        return negative;
      },
      [](HourFigures& whole, const HourFigures& part) {
        whole.untimed += part.untimed;
        for (std::size_t h = 0; h < 24; ++h) {
          whole.calls[h] += part.calls[h];
          addCents(whole.cents[h], part.cents[h]);
          for (std::size_t d = 0; d < 7; ++d) {
            addCents(whole.weekCents[d][h], part.weekCents[d][h]);
          }
        }
      });
  figures.currency = reportCurrency(report);
  return figures;
}

std::vector<GroupTotals> mostCostly(const std::vector<GroupTotals>& groups, std::size_t count) {
  std::vector<GroupTotals> costly;
  std::copy_if(groups.begin(), groups.end(), std::back_inserter(costly),
               [](const GroupTotals& group) { return group.totals.costCents > 0; });
  std::stable_sort(costly.begin(), costly.end(), [](const GroupTotals& a, const GroupTotals& b) {
    return a.totals.costCents > b.totals.costCents;
  });
  if (costly.size() > count) {
    costly.resize(count);
  }
  return costly;
}

std::string horizontalBar(std::int64_t value, std::int64_t largest, std::size_t cells,
                          BarGlyphs glyphs) {
  const auto width = static_cast<std::int64_t>(cells);
  if (glyphs == BarGlyphs::kAscii) {
    return std::string(static_cast<std::size_t>(barSteps(value, largest, width)), '#');
  }
  const std::int64_t eighths = barSteps(value, largest, width * 8);
  std::string bar;
  for (std::int64_t i = 0; i < eighths / 8; ++i) {
    bar += kFullBlock;
  }
  bar += kLeftEighths[static_cast<std::size_t>(eighths % 8)];
  return bar;
}

void monthCostChart(const CallReport& report, BarGlyphs glyphs, const ChartPieces& take) {
  take("Cost per month\n");
  if (report.months.empty()) {
    take("(no calls)\n");
    return;
  }
  const Currency currency = reportCurrency(report);
  barLines(
      report.months.size(),
      [&](std::size_t i) {
        const GroupTotals& month = report.months[i];
        return LabelledBar{month.name.empty() ? "undated" : month.name, month.totals.costCents,
                           moneyText(month.totals.costCents, currency)};
      },
      glyphs, take);
}

std::string monthCostChart(const CallReport& report, BarGlyphs glyphs) {
  std::string out;
  monthCostChart(report, glyphs, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

std::string hourChart(const HourFigures& figures, const HourBands* bands, BarGlyphs glyphs) {
  std::string out = "Calls and cost by hour of day (toll calls, by the hour they began)\n";
  const std::int64_t calls =
      std::accumulate(figures.calls.begin(), figures.calls.end(), std::int64_t{0});
  if (calls == 0) {
    out += "(no toll calls with a start time)\n";
  } else {
    const std::int64_t mostCalls = *std::max_element(figures.calls.begin(), figures.calls.end());
    const std::int64_t mostCents = *std::max_element(figures.cents.begin(), figures.cents.end());
    out += "Calls (highest " + std::to_string(mostCalls) + ")\n";
    out += hourColumns(figures.calls, glyphs) + axisLine(glyphs);
    if (mostCents > 0) {
      out += "Cost (highest " + moneyText(mostCents, figures.currency) + ")\n";
      out += hourColumns(figures.cents, glyphs) + axisLine(glyphs);
    } else {
      out += "Cost: none of these calls cost anything.\n";
    }
    std::string hours(kHourMargin, ' ');
    for (int h = 0; h < 24; ++h) {
      hours += h < 10 ? " 0" : " ";
      hours += std::to_string(h);
    }
    out += hours + "\n";
    if (bands != nullptr && !bands->names.empty()) {
      out += bandRows(*bands);
    }
  }
  if (figures.untimed > 0) {
    out += std::to_string(figures.untimed) +
           (figures.untimed == 1 ? " toll call has" : " toll calls have") +
           " no readable start time and is not shown.\n";
  }
  return out;
}

std::string topNodesChart(const CallReport& report, BarGlyphs glyphs) {
  std::string out = "Top nodes by cost\n";
  const std::vector<GroupTotals> top = mostCostly(report.nodes, 10);
  if (top.empty()) {
    return out + "(no node has a cost)\n";
  }
  std::vector<LabelledBar> bars;
  for (const GroupTotals& node : top) {
    bars.push_back({shortLabel(node.name.empty() ? "(no node)" : node.name), node.totals.costCents,
                    moneyText(node.totals.costCents, reportCurrency(report))});
  }
  return out + barLines(bars, glyphs);
}

void textCharts(const CallReport& report, const HourBands* bands, BarGlyphs glyphs,
                const ChartPieces& take, const RowWork& work) {
  monthCostChart(report, glyphs, take);
  take("\n");
  take(hourChart(hourFigures(report, work), bands, glyphs) + "\n");
  take(topNodesChart(report, glyphs) + "\n");
}

std::string textCharts(const CallReport& report, const HourBands* bands, BarGlyphs glyphs,
                       const RowWork& work) {
  std::string out;
  textCharts(
      report, bands, glyphs, [&out](std::string_view piece) { out.append(piece); }, work);
  return out;
}

bool localeIsUtf8(std::string_view lcAll, std::string_view lcCtype, std::string_view lang) {
  const std::string_view chosen = !lcAll.empty() ? lcAll : !lcCtype.empty() ? lcCtype : lang;
  const std::size_t dot = chosen.find('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  std::string codeset;
  for (const char c : chosen.substr(dot + 1)) {
    if (c == '@') {
      break;
    }
    if (c != '-' && c != '_') {
      codeset += text::lowerCase(c);
    }
  }
  return codeset == "utf8";
}

}  // namespace vortelin::toll
