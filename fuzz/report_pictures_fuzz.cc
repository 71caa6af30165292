// Fuzzes the pictures of the calls report: a report of made-up calls (any bytes for the start
// time and the dialled number, any day, month, year, node and cost, any bands) is drawn as the
// text charts, in blocks and in '#', and as the HTML page. The charts must be valid UTF-8 with no
// line wider than the chart's columns; the page must be valid UTF-8, and every '<' in it must
// open or close one of the page's own elements, so that no text from the log adds markup.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "toll/call_report.h"
#include "toll/report_charts.h"
#include "toll/report_html.h"

namespace {

namespace toll = vortelin::toll;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

// The length of the UTF-8 sequence that starts with the byte, 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xc2 && lead <= 0xdf) {
    return 2;
  }
  if (lead >= 0xe0 && lead <= 0xef) {
    return 3;
  }
  if (lead >= 0xf0 && lead <= 0xf4) {
    return 4;
  }
  return 0;
}

bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceLength(static_cast<unsigned char>(text[i]));
    if (length == 0 || i + length > text.size()) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

std::size_t columnsOf(std::string_view line) {
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// The elements the page is made of; a '<' followed by anything else came from elsewhere.
constexpr std::array<std::string_view, 28> kPageTags = {
    "!DOCTYPE", "html",  "head",  "meta", "title",   "style",  "body", "header", "h1",   "h2",
    "dl",       "dt",    "dd",    "div",  "section", "figure", "svg",  "rect",   "text", "table",
    "thead",    "tbody", "tfoot", "tr",   "th",      "td",     "p",    "span"};

bool onlyPageMarkup(std::string_view page) {
  for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    std::size_t from = at + 1;
    if (from < page.size() && page[from] == '/') {
      ++from;
    }
    const std::size_t end = page.find_first_of(" >", from);
    if (end == std::string_view::npos) {
      return false;
    }
    const std::string_view name = page.substr(from, end - from);
    if (std::find(kPageTags.begin(), kPageTags.end(), name) == kPageTags.end()) {
      return false;
    }
  }
  return true;
}

toll::CallTotals madeTotals(FuzzedDataProvider& input) {
  toll::CallTotals totals;
  totals.sessions = input.ConsumeIntegralInRange<std::int32_t>(0, INT32_MAX);
  totals.tollCalls = input.ConsumeIntegralInRange<std::int32_t>(0, INT32_MAX);
  totals.costCents = input.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX);
  totals.tollSeconds = input.ConsumeIntegral<std::int32_t>();
  return totals;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  toll::CallReport report;
  const int calls = input.ConsumeIntegralInRange<int>(0, 40);
  for (int i = 0; i < calls; ++i) {
    toll::CallRecord call;
    call.day = input.ConsumeIntegralInRange<std::uint8_t>(0, 40);
    call.month = input.ConsumeIntegralInRange<std::uint8_t>(0, 13);
    call.year = input.ConsumeIntegralInRange<std::uint16_t>(0, 9999);
    const std::string start = input.ConsumeRandomLengthString(8);
    call.startSize = static_cast<std::uint8_t>(start.size());
    std::copy(start.begin(), start.end(), call.start.begin());
    call.toll = input.ConsumeBool();
    call.connected = input.ConsumeBool();
    call.hasNode = input.ConsumeBool();
    call.node = {input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>(),
                 input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>()};
    call.number = report.log.numbers.intern(input.ConsumeRandomLengthString(100));
    call.durationS = input.ConsumeIntegral<std::int32_t>();
    call.billedS = input.ConsumeIntegral<std::int32_t>();
    call.costCents = input.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX);
    report.log.records.push_back(call);
    if (input.ConsumeBool()) {
      report.calls.push_back(report.log.records.size() - 1);
    }
  }
  const int groups = input.ConsumeIntegralInRange<int>(0, 14);
  for (int g = 0; g < groups; ++g) {
    const toll::NodeAddress address{
        input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>(),
        input.ConsumeIntegral<std::uint32_t>(), input.ConsumeIntegral<std::uint32_t>()};
    report.nodes.push_back({g == 0 ? std::string() : toll::nodeText(address), madeTotals(input)});
    report.months.push_back(
        {g == 0 ? std::string() : std::to_string(input.ConsumeIntegralInRange(1, 9999)) + "-03",
         madeTotals(input)});
  }
  report.totals = madeTotals(input);

  std::optional<toll::HourBands> bands;
  if (input.ConsumeBool()) {
    bands.emplace();
    const int count = input.ConsumeIntegralInRange<int>(1, 30);
    for (int b = 0; b < count; ++b) {
      bands->names.push_back(input.ConsumeRandomLengthString(40));
    }
    for (auto& day : bands->band) {
      for (std::uint8_t& hour : day) {
        hour = input.ConsumeIntegralInRange<std::uint8_t>(0, static_cast<std::uint8_t>(count));
      }
    }
  }
  // Band names come from a tariff file, which is UTF-8; only such names are drawn.
  const bool namesUtf8 =
      !bands || std::all_of(bands->names.begin(), bands->names.end(),
                            [](const std::string& name) { return validUtf8(name); });

  for (const toll::BarGlyphs glyphs : {toll::BarGlyphs::kBlocks, toll::BarGlyphs::kAscii}) {
    const std::string charts = toll::textCharts(report, bands ? &*bands : nullptr, glyphs);
    if (namesUtf8) {
      require(validUtf8(charts));
      std::size_t from = 0;
      for (std::size_t end = charts.find('\n'); end != std::string::npos;
           from = end + 1, end = charts.find('\n', from)) {
        require(columnsOf(std::string_view(charts).substr(from, end - from)) <=
                toll::kChartColumns);
      }
    }
  }
  toll::TextOptions options;
  options.look.bands = bands;
  options.calls = input.ConsumeBool() ? toll::CallList::kAll : toll::CallList::kToll;
  const std::string page = toll::htmlReport(report, options);
  require(validUtf8(page));
  require(onlyPageMarkup(page));
  return 0;
}
