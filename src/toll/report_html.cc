/*
 * Turns a finished calls report into one self-contained HTML page with its style sheet inline. The
 * blocks run in page order and append to one shared markup writer, which escapes their texts,
 * remembers the open elements and hands its buffer to the caller's function whenever it has grown
 * past a threshold. The charts are drawn as inline SVG from the report's totals, and can be
 * switched off. The bill sums its calls in slices, possibly on several threads, before it writes
 * rows on the calling thread up to a limit. The last piece leaves only through the closing
 * handOver(), so that call must end every page.
 */
#include "toll/report_html.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "text/cp437.h"
#include "toll/call_slices.h"
#include "toll/ordered_pieces.h"
#include "toll/report_format.h"

namespace vortelin::toll {

namespace {

// The page's style: light and dark schemes, the phone's narrow screen and A4 paper. The shades
// of the bars and of the heat map differ in lightness, so that a grey-scale print tells them
// apart as the screen does.
constexpr std::string_view kStyle = R"css(
:root { color-scheme: light dark; --ink: #1a1a1a; --paper: #ffffff; --faint: #5c5c5c;
  --rule: #c8c8c8; --band: #f1f1f1; --month: #2f4b73; --node: #8a5a14;
  --h0: #ffffff; --h1: #ccd8e7; --h2: #a9bfd8; --h3: #6f91b9; --h4: #3d6291; --h5: #16325a; }
@media (prefers-color-scheme: dark) {
  :root { --ink: #e8e8e8; --paper: #16181b; --faint: #a8a8a8; --rule: #44484e; --band: #22252a;
    --month: #8fb3e3; --node: #e0b36a;
    --h0: #16181b; --h1: #2a3440; --h2: #3f5670; --h3: #5f83ad; --h4: #9dbde2; --h5: #e6f0fb; }
}
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 60rem; padding: 1rem; background: var(--paper);
  color: var(--ink); font: 15px/1.45 system-ui, "DejaVu Sans", "Liberation Sans", sans-serif; }
h1 { font-size: 1.5rem; margin: 0 0 .5rem; }
h2 { font-size: 1.15rem; margin: 1.6rem 0 .5rem; border-bottom: 1px solid var(--rule); }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: .1rem 1rem; margin: 0; }
dl.facts dt { color: var(--faint); }
dl.facts dd { margin: 0; }
dl.totals { display: flex; flex-wrap: wrap; gap: .5rem; margin: 0; }
dl.totals div { border: 1px solid var(--rule); padding: .35rem .7rem; min-width: 7.5rem; }
dl.totals dt { color: var(--faint); font-size: .85rem; }
dl.totals dd { margin: 0; font-size: 1.2rem; font-variant-numeric: tabular-nums; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: .2rem .6rem; border-bottom: 1px solid var(--rule); white-space: nowrap; }
th { text-align: left; }
td.n, th.n { text-align: right; }
tbody tr:nth-child(even) { background: var(--band); }
tfoot td { font-weight: bold; border-top: 2px solid var(--ink); }
svg { display: block; width: 100%; height: auto; }
svg.bars { max-width: 40rem; }
svg.heat { max-width: 48rem; min-width: 30rem; }
svg text { fill: var(--ink); font-size: 13px; font-family: inherit; }
svg .bar-month { fill: var(--month); }
svg .bar-node { fill: var(--node); }
svg .grid { stroke: var(--rule); fill: none; }
svg .h0 { fill: var(--h0); } svg .h1 { fill: var(--h1); } svg .h2 { fill: var(--h2); }
svg .h3 { fill: var(--h3); } svg .h4 { fill: var(--h4); } svg .h5 { fill: var(--h5); }
svg .cell { stroke: var(--rule); stroke-width: 1; }
p.note { color: var(--faint); }
@media (max-width: 40rem) { body { padding: .5rem; font-size: 14px; } }
@media print {
  @page { size: A4; margin: 14mm; }
  body { max-width: none; padding: 0; font-size: 9.5pt; background: #fff; color: #000; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  .scroll { overflow: visible; }
  figure, tr, dl.totals div { break-inside: avoid; }
  h2 { break-after: avoid; }
}
figure { margin: 0; }
)css";

// Writes the page's markup, handed to take in pieces once they pass kPieceBytes, so that the page
// of a long log is never held whole. Every element opened is closed by close(), in order, so
// that the page has no element left open; every text and attribute value goes through the
// escaping.
class Markup {
 public:
  // A threshold, not a limit: the size is tested after a close() or a line(), so a piece runs over
  // it by whatever was appended since the last test.
  static constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

  // Keeps a reference to take, so the function must outlive this object; the currency is held by
  // value.
  Markup(const ReportPieces& take, Currency currency)
      : take_(take), currency_(std::move(currency)) {
    // The extra quarter leaves room for what is appended between passing the threshold and the
    // next test, so the buffer seldom has to grow.
    out_.reserve(kPieceBytes + kPieceBytes / 4);
  }
  // A copy would hold the same unsent text and the same open elements, and both would hand them to
  // the same take.
  Markup(const Markup&) = delete;
  Markup& operator=(const Markup&) = delete;
  ~Markup() = default;

  // Opens an element; attributes are name and value pairs, the values escaped.
  Markup& open(
      std::string_view tag,
      std::initializer_list<std::pair<std::string_view, std::string_view>> attributes = {}) {
    startTag(tag, attributes);
    // Stores a view of the tag, not a copy, so its characters must last until the matching
    // close(); the callers pass string literals.
    open_.push_back(tag);
    return *this;
  }
  // An element with no content of its own (meta, rect without a title).
  Markup& empty(std::string_view tag,
                std::initializer_list<std::pair<std::string_view, std::string_view>> attributes) {
    // The tag does not go onto open_, so no close() may follow for it. An SVG rect does get an end
    // tag here, since an HTML parser would otherwise nest the elements after it inside it.
    startTag(tag, attributes);
    if (!isVoid(tag)) {
      out_ += "</";
      out_ += tag;
      out_ += '>';
    }
    return *this;
  }
  // Needs an open element: back() and pop_back() on an empty vector are undefined. The tag comes
  // from the stack, so a close() too many or too few in a block shifts every end tag after it.
  Markup& close() {
    out_ += "</";
    out_ += open_.back();
    out_ += '>';
    open_.pop_back();
    // Testing only after a complete end tag keeps tags and multi-byte characters from being split
    // between two pieces.
    if (out_.size() >= kPieceBytes) {
      handOver();
    }
    return *this;
  }
  // UTF-8 text.
  Markup& text(std::string_view utf8) {
    appendHtmlEscaped(out_, utf8);
    return *this;
  }
  // Text from the log, in code page 437.
  Markup& logText(std::string_view cp437) {
    std::size_t plain = 0;
    while (plain < cp437.size() && cp437[plain] >= ' ' && cp437[plain] <= '~') {
      ++plain;
    }
    if (plain == cp437.size()) {
      return text(cp437);
    }
    return text(text::cp437ToUtf8(cp437));
  }
  // An element that holds only a text.
  Markup& leaf(
      std::string_view tag, std::string_view utf8,
      std::initializer_list<std::pair<std::string_view, std::string_view>> attributes = {}) {
    return open(tag, attributes).text(utf8).close();
  }
  // Markup that the page itself spells out, such as its style sheet.
  Markup& raw(std::string_view markup) {
    // Nothing is escaped here, so pass only constant markup, never a text from the report. An
    // element opened this way is unknown to open_ and close().
    out_ += markup;
    return *this;
  }
  Markup& line() {
    out_ += '\n';
    if (out_.size() >= kPieceBytes) {
      handOver();
    }
    return *this;
  }
  // Hands over what is gathered; the page's end calls it last.
  void handOver() {
    // take never gets an empty piece. The view it gets is good only during the call, because the
    // buffer is cleared and reused right after.
    if (!out_.empty()) {
      take_(out_);
      out_.clear();
    }
  }
  bool allClosed() const { return open_.empty(); }
  // An amount in the report's currency.
  std::string money(std::int64_t cents) const { return moneyText(cents, currency_); }

 private:
  // Of the tags given to empty(), only meta is void in HTML. Another void tag used there must be
  // added here, or it gets an end tag.
  static bool isVoid(std::string_view tag) { return tag == "meta"; }

  // The values are often views of temporaries, such as the result of units(), which live until the
  // calling statement ends; they are therefore copied out at once and not stored. Names and tags
  // are written unescaped.
  void startTag(std::string_view tag,
                std::initializer_list<std::pair<std::string_view, std::string_view>> attributes) {
    out_ += '<';
    out_ += tag;
    for (const auto& [name, value] : attributes) {
      out_ += ' ';
      out_ += name;
      out_ += "=\"";
      appendHtmlEscaped(out_, value);
      out_ += '"';
    }
    out_ += '>';
  }

  const ReportPieces& take_;
  // Markup gathered but not yet handed over.
  std::string out_;
  Currency currency_;
  // The open elements, outermost first; close() takes the last one.
  std::vector<std::string_view> open_;
};

std::string number(std::int64_t value) { return std::to_string(value); }

// A length in the SVG's units, to a tenth.
std::string units(double value) {
  // SVG needs a point as the decimal mark, which %.1f writes in the default C locale; 16 becomes
  // "16.0".
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

void titleBlock(Markup& page, const CallReport& report) {
  const std::vector<std::pair<std::string, std::string>> facts = titleFacts(report);
  page.open("header").leaf("h1", "Calls report").line();
  page.open("dl", {{"class", "facts"}});
  for (const auto& [name, value] : facts) {
    page.leaf("dt", name).leaf("dd", value);
  }
  const ScanFacts& scan = report.scan;
  // A whole log of 1200 lines reads "1200 lines, 65536 bytes of 65536, the whole log"; without a
  // log size, " from a pipe" takes the place of " of 65536".
  std::string read = number(scan.linesRead) + " lines, " + number(scan.bytesRead) + " bytes";
  read += scan.logSize ? " of " + number(*scan.logSize) : std::string(" from a pipe");
  read += scan.stopped ? "; stopped by Escape: only the sessions read before are here"
                       : ", the whole log";
  page.leaf("dt", "Scan").leaf("dd", read);
  // Closes the dl, then the header.
  page.close().close().line();
}

void totalsBlock(Markup& page, const CallTotals& totals) {
  page.open("section", {{"id", "totals"}}).leaf("h2", "Totals");
  page.open("dl", {{"class", "totals"}});
  const std::array<std::pair<const char*, std::string>, 6> figures = {{
      {"Sessions", number(totals.sessions)},
      {"Toll calls", number(totals.tollCalls)},
      {"Connected", number(totals.connectedTollCalls)},
      {"Toll time", hoursText(totals.tollSeconds)},
      {"Billed", hoursText(totals.billedSeconds)},
      {"Cost", page.money(totals.costCents)},
  }};
  for (const auto& [name, value] : figures) {
    page.open("div").leaf("dt", name).leaf("dd", value).close();
  }
  page.close().close().line();
}

// The shared geometry of the bar charts, in the SVG's units.
constexpr double kChartWidth = 560;
// The distance from one bar to the next; with bars 16 high it leaves a gap of 8.
constexpr double kBarRow = 24;
constexpr double kBarHeight = 16;
constexpr double kCharWidth = 8;  // about the width of a character of the charts' text

// value sets the length of the bar, while figure is the ready-made text printed after it.
struct SvgBar {
  std::string label;
  std::int64_t value = 0;
  std::string figure;
};

// Horizontal bars, each labelled and with its figure after its end; the longest bar spans the
// room left by the widest label and figure.
void barChart(Markup& page, const char* title, const char* barClass,
              const std::vector<SvgBar>& bars) {
  // Lengths are in bytes, so a label with multi-byte UTF-8 letters reserves somewhat more room
  // than it fills.
  std::size_t labelChars = 1;
  std::size_t figureChars = 1;
  std::int64_t largest = 0;
  for (const SvgBar& bar : bars) {
    labelChars = std::max(labelChars, bar.label.size());
    figureChars = std::max(figureChars, bar.figure.size());
    largest = std::max(largest, bar.value);
  }
  // With the longest label "2024-03" (7) and the longest figure of 6 characters, left is 7 * 8 +
  // 12 = 68 and room is 560 - 68 - 48 - 16 = 428. The longest bar then ends at 496 and its figure
  // runs from 502 to about 550, inside the 560.
  const double left = static_cast<double>(labelChars) * kCharWidth + 12;
  const double room = kChartWidth - left - static_cast<double>(figureChars) * kCharWidth - 16;
  // Three bars give 80: 72 for the rows and 8 shared between the top and bottom margins.
  const double height = static_cast<double>(bars.size()) * kBarRow + 8;
  page.open("figure").leaf("h2", title);
  page.open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                    {"class", "bars"},
                    {"viewBox", "0 0 " + units(kChartWidth) + " " + units(height)},
                    {"role", "img"},
                    {"aria-label", title}});
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const SvgBar& bar = bars[i];
    const double top = static_cast<double>(i) * kBarRow + 4;
    // When no value is above zero the share is 0, which avoids dividing by zero.
    const double share =
        largest > 0 ? static_cast<double>(bar.value) / static_cast<double>(largest) : 0;
    // A positive value gets at least one unit, so a small cost stays visible: 1 of 1000 in a room
    // of 428 would be 0.4 wide and is drawn as 1. Zero and negative values get no bar, only their
    // figure.
    const double width = bar.value > 0 ? std::max(share * room, 1.0) : 0;
    // The label ends 8 units before the bars; y is the baseline of the text, set so that it sits
    // about midway in the bar's height.
    page.leaf("text", bar.label,
              {{"x", units(left - 8)}, {"y", units(top + 12.5)}, {"text-anchor", "end"}});
    if (width > 0) {
      // Opened and closed rather than written with empty(), because the title inside it is what
      // browsers show as a tooltip.
      page.open("rect", {{"class", barClass},
                         {"x", units(left)},
                         {"y", units(top)},
                         {"width", units(width)},
                         {"height", units(kBarHeight)}})
          .leaf("title", bar.label + ": " + bar.figure)
          .close();
    }
    page.leaf("text", bar.figure, {{"x", units(left + width + 6)}, {"y", units(top + 12.5)}});
  }
  page.close().close().line();
}

// The shade of a heat map cell: 0 for none, else 1 to 5 by fifths of the largest value.
int shadeOf(std::int64_t value, std::int64_t largest) {
  if (value <= 0 || largest <= 0) {
    return 0;
  }
  // Adding just under 1 before truncating rounds up. With a largest value of 1000, 200 gives
  // 1.999999 and shade 1, 201 gives about 2.005 and shade 2, and 1000 gives shade 5. A tiny share,
  // such as 1 of 10,000,000, truncates to 0 and the clamp lifts it to 1, so a cost never looks
  // like none. The long double keeps value * 5 from overflowing.
  const auto fifth = static_cast<int>(static_cast<long double>(value) * 5 / largest + 0.999999L);
  return std::clamp(fifth, 1, 5);
}

// The cost of each hour of each weekday as a grid of shaded cells, with a key of the shades.
void heatMap(Markup& page, const HourFigures& figures) {
  static constexpr std::array<const char*, 7> kDays = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
  constexpr double left = 44;
  constexpr double top = 22;
  constexpr double cell = 27;
  constexpr double rowHeight = 22;
  std::int64_t largest = 0;
  // The shades are relative to the costliest hour of this report, so the same shade can mean
  // different costs in two reports. Starting from 0 leaves a map without positive costs unshaded.
  for (const auto& day : figures.weekCents) {
    largest = std::max(largest, *std::max_element(day.begin(), day.end()));
  }
  const char* title = "Cost by weekday and hour";
  // Comes to 22 + 154 + 14 = 190, so the view box is 696 wide and 214 high.
  const double keyTop = top + 7 * rowHeight + 14;
  // On a narrow screen the map keeps a readable size and scrolls sideways.
  page.open("figure").leaf("h2", title).open("div", {{"class", "scroll"}});
  page.open("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                    {"class", "heat"},
                    {"viewBox", "0 0 " + units(left + 24 * cell + 4) + " " + units(keyTop + 24)},
                    {"role", "img"},
                    {"aria-label", title}});
  for (int h = 0; h < 24; h += 1) {
    page.leaf("text", (h < 10 ? "0" : "") + number(h),
              {{"x", units(left + h * cell + cell / 2)},
               {"y", units(top - 6)},
               {"text-anchor", "middle"}});
  }
  for (std::size_t d = 0; d < 7; ++d) {
    const double y = top + static_cast<double>(d) * rowHeight;
    page.leaf("text", kDays[d], {{"x", "0"}, {"y", units(y + 15)}});
    for (std::size_t h = 0; h < 24; ++h) {
      const std::int64_t cents = figures.weekCents[d][h];
      // The class names h0 to h5 must match the fill rules in kStyle, so more shades need more
      // rules there, in the light and the dark scheme.
      const std::string shade = "cell h" + number(shadeOf(cents, largest));
      page.open("rect", {{"class", shade},
                         {"x", units(left + static_cast<double>(h) * cell)},
                         {"y", units(y)},
                         {"width", units(cell)},
                         {"height", units(rowHeight)}});
      std::string hour = (h < 10 ? "0" : "") + number(static_cast<std::int64_t>(h));
      // Reads like "Mon 08:00-08:59: " and then the amount, so the exact cost can be had from a
      // cell that shows only a shade.
      page.leaf("title",
                std::string(kDays[d]) + " " + hour + ":00-" + hour + ":59: " + page.money(cents));
      page.close();
    }
  }
  // The key: each shade with the costs it stands for.
  double x = left;
  page.leaf("text", "Key:", {{"x", "0"}, {"y", units(keyTop + 14)}});
  for (int shade = 0; shade <= 5; ++shade) {
    std::string meaning;
    if (shade == 0) {
      meaning = "none";
    } else {
      // The upper end of the shade's fifth, rounded up to a whole cent: a largest value of 1000
      // cents gives 200, 400, 600, 800 and 1000. This has to follow the fifths used in shadeOf.
      meaning = "to " + page.money(static_cast<std::int64_t>(
                            std::ceil(static_cast<long double>(largest) * shade / 5)));
    }
    page.empty("rect", {{"class", "cell h" + number(shade)},
                        {"x", units(x)},
                        {"y", units(keyTop)},
                        {"width", "18"},
                        {"height", "18"}});
    page.leaf("text", meaning, {{"x", units(x + 24)}, {"y", units(keyTop + 14)}});
    // Moves past the swatch and its text, estimated at 8 units a byte, plus a gap: after "none" x
    // goes from 44 to 44 + 24 + 32 + 14 = 114.
    x += 24 + static_cast<double>(meaning.size()) * kCharWidth + 14;
  }
  // Closes the svg and the scrolling div only; the figure stays open so that the note below
  // belongs to it and does not scroll with the map.
  page.close().close();
  if (figures.untimed > 0) {
    page.leaf(
        "p",
        number(figures.untimed) + " toll calls have no readable start time and are not in the map.",
        {{"class", "note"}});
  }
  page.close().line();
}

void charts(Markup& page, const CallReport& report, const RowWork& work) {
  page.open("section", {{"id", "charts"}});
  std::vector<SvgBar> months;
  for (const GroupTotals& month : report.months) {
    // An empty name marks the group of calls without a month; it is given a word here so that its
    // bar has a label.
    months.push_back({month.name.empty() ? "undated" : month.name, month.totals.costCents,
                      page.money(month.totals.costCents)});
  }
  barChart(page, "Cost per month", "bar-month", months);
  heatMap(page, hourFigures(report, work));
  std::vector<SvgBar> nodes;
  for (const GroupTotals& node : mostCostly(report.nodes, 10)) {
    nodes.push_back({node.name.empty() ? "(no node)" : node.name, node.totals.costCents,
                     page.money(node.totals.costCents)});
  }
  barChart(page, "Top nodes by cost", "bar-node", nodes);
  page.close().line();
}

// Six cells in the order of the six headings in groupTable; change both together.
void totalsCells(Markup& page, const CallTotals& totals) {
  page.leaf("td", number(totals.sessions), {{"class", "n"}})
      .leaf("td", number(totals.tollCalls), {{"class", "n"}})
      .leaf("td", number(totals.connectedTollCalls), {{"class", "n"}})
      .leaf("td", hoursText(totals.tollSeconds), {{"class", "n"}})
      .leaf("td", hoursText(totals.billedSeconds), {{"class", "n"}})
      .leaf("td", page.money(totals.costCents), {{"class", "n"}});
}

// The total is passed in and not summed from the groups, so the months and the nodes tables both
// end in the report's own totals.
void groupTable(Markup& page, const char* id, const char* title, const char* nameHeading,
                const char* unnamed, const std::vector<GroupTotals>& groups,
                const CallTotals& total) {
  page.open("section", {{"id", id}}).leaf("h2", title).open("div", {{"class", "scroll"}});
  page.open("table").open("thead").open("tr").leaf("th", nameHeading);
  for (const char* heading :
       {"Sessions", "Toll calls", "Connected", "Toll time", "Billed", "Cost"}) {
    page.leaf("th", heading, {{"class", "n"}});
  }
  page.close().close().line().open("tbody");
  for (const GroupTotals& group : groups) {
    page.open("tr").leaf("td", group.name.empty() ? unnamed : group.name);
    totalsCells(page, group.totals);
    page.close().line();
  }
  page.close().open("tfoot").open("tr").leaf("td", "Total");
  totalsCells(page, total);
  // Closes the tr, tfoot, table, div and section, in that order.
  page.close().close().close().close().close().line();
}

// The calls of the report that the options list (the toll calls, or all), one row each with
// the cells of the text report's list, at most kHtmlBillRows of them.
void billTable(Markup& page, const CallReport& report, CallList listed, const RowWork& work) {
  // This section stays open across both ways out of the function, and each of them closes it.
  page.open("section", {{"id", "bill"}}).leaf("h2", "Itemized bill");
  // Any value other than kAll lists the toll calls, for the sums as well as for the rows, so that
  // the two agree.
  const auto listedCall = [listed](const CallRecord& call) {
    return listed == CallList::kAll || call.toll;
  };
  // The calls listed, the sum of their costs and whether one has a marked node.
  struct Sums {
    std::size_t calls = 0;
    std::int64_t cents = 0;
    bool marked = false;
  };
  const CallSlices slices(report.calls, sumSlice(work));
  // Each slice fills its own Sums and the second function joins them to the whole. The bool
  // returned by the first tells sumsInOrder whether the slice had a listed call with a cost below
  // zero.
  const Sums sums = sumsInOrder<Sums>(
      slices.count(), work.threads, {},
      [&](std::size_t k, Sums& part) {
        bool negative = false;
        slices.forEachCall(report, k, [&](const CallRecord& call) {
          if (!listedCall(call)) {
            return;
          }
          ++part.calls;
          // A call of unknown cost is counted but adds nothing to the sum.
          const std::int64_t cost = call.costKnown ? call.costCents : 0;
          addCents(part.cents, cost);
          negative = negative || cost < 0;
          // Gathered over all the listed calls, not just those that get a row.
          part.marked = part.marked || call.nodeSource() == NodeSource::kAnnounced ||
                        call.nodeSource() == NodeSource::kNumber;
        });
        return negative;
      },
      [](Sums& whole, const Sums& part) {
        whole.calls += part.calls;
        addCents(whole.cents, part.cents);
        whole.marked = whole.marked || part.marked;
      });
  const std::size_t calls = sums.calls;
  const char* what = listed == CallList::kAll ? " call" : " toll call";
  // No table has been opened yet, so the one close() ends the section.
  if (calls == 0) {
    page.leaf("p", listed == CallList::kAll ? "No calls." : "No toll calls.").close().line();
    return;
  }
  const std::vector<CallListColumn> columns = callListColumns(report);
  page.open("div", {{"class", "scroll"}}).open("table", {{"class", "bill"}});
  page.open("thead").open("tr");
  for (const CallListColumn& column : columns) {
    if (column.right) {
      page.leaf("th", column.heading, {{"class", "n"}});
    } else {
      page.leaf("th", column.heading);
    }
  }
  page.close().close().line().open("tbody").line();
  const Currency currency = reportCurrency(report);
  const std::int64_t cents = sums.cents;
  const bool marked = sums.marked;
  std::size_t shown = 0;
  // report.calls holds indexes into the log's records, and the rows keep its order. They are made
  // one at a time; work served only the sums above.
  for (const std::size_t i : report.calls) {
    // Tested before the next call is looked at, so a long log is not walked to its end once the
    // limit is reached; the count of listed calls is already known from the sums.
    if (shown == kHtmlBillRows) {
      break;
    }
    if (!listedCall(report.log.records[i])) {
      continue;
    }
    ++shown;
    const std::vector<std::string> cells = callListCells(report, i, currency);
    page.open("tr");
    // Bounded by both sizes, because the alignment of each cell is read from the column at the
    // same index.
    for (std::size_t c = 0; c < cells.size() && c < columns.size(); ++c) {
      if (columns[c].right) {
        page.leaf("td", cells[c], {{"class", "n"}});
      } else {
        page.leaf("td", cells[c]);
      }
    }
    page.close().line();
  }
  page.close().open("tfoot").open("tr");
  // Spans every column but the last, which puts the sum under the costs. The count covers all the
  // listed calls, also those without a row, and reads "1 toll call" or "250 toll calls".
  page.leaf("td", number(static_cast<std::int64_t>(calls)) + what + (calls == 1 ? "" : "s"),
            {{"colspan", number(static_cast<std::int64_t>(columns.size() - 1))}});
  page.leaf("td", page.money(cents), {{"class", "n"}});
  page.close().close().close().close();
  if (marked) {
    page.leaf("p",
              "A node marked * is the one the mailer announced, or the one the number reached.",
              {{"class", "note"}});
  }
  // With 120 toll calls listed and 100 shown, the note begins "20 of the 120 toll calls are left
  // out here after the first 100".
  if (shown < calls) {
    page.leaf("p",
              number(static_cast<std::int64_t>(calls - shown)) + " of the " +
                  number(static_cast<std::int64_t>(calls)) + what +
                  "s are left out here after the first " +
                  number(static_cast<std::int64_t>(shown)) +
                  "; the CSV report (--report=csv) has them all.",
              {{"class", "note"}});
  }
  page.close().line();
}

}  // namespace

// Copies the stretches between special characters whole; copied is the first byte not yet written.
// For "a<b" it appends "a" and "&lt;", sets copied to 2, and the last append adds "b". Both kinds
// of quotes are replaced, so the result also fits inside an attribute value. Bytes of multi-byte
// UTF-8 characters match no case and pass unchanged.
void appendHtmlEscaped(std::string& out, std::string_view text) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view reference;
    switch (text[i]) {
      case '&':
        reference = "&amp;";
        break;
      case '<':
        reference = "&lt;";
        break;
      case '>':
        reference = "&gt;";
        break;
      case '"':
        reference = "&quot;";
        break;
      case '\'':
        reference = "&#39;";
        break;
      default:
        // Continues the for loop, not the switch, so an ordinary byte skips the appends below and
        // joins the current stretch.
        continue;
    }
    out.append(text.substr(copied, i - copied));
    out += reference;
    copied = i + 1;
  }
  // Writes the tail, or the whole text when nothing was replaced; it is empty when the text ends
  // in a replaced character.
  out.append(text.substr(copied));
}

void htmlReport(const CallReport& report, const TextOptions& options, const ReportPieces& take,
                const RowWork& work) {
  const ChartLook& look = options.look;
  Markup page(take, reportCurrency(report));
  page.raw("<!DOCTYPE html>\n").open("html", {{"lang", "en"}}).line().open("head").line();
  // Stands first in the head because browsers look for the encoding only near the start of a page.
  page.empty("meta", {{"charset", "utf-8"}}).line();
  page.empty("meta", {{"name", "viewport"}, {"content", "width=device-width, initial-scale=1"}})
      .line();
  // The page loads nothing: no script, no image, no font, no style from elsewhere.
  page.empty("meta", {{"http-equiv", "Content-Security-Policy"},
                      {"content", "default-src 'none'; style-src 'unsafe-inline'"}})
      .line();
  page.empty("meta", {{"name", "color-scheme"}, {"content", "light dark"}}).line();
  page.leaf("title", "Calls report").line();
  // Written raw because a style element's content is not decoded for references: escaping would
  // break the quoted font names. The policy above lets this inline sheet through by
  // 'unsafe-inline'.
  page.open("style").raw(kStyle).close().line();
  page.close().line().open("body").line();
  titleBlock(page, report);
  totalsBlock(page, report.totals);
  if (look.charts) {
    charts(page, report, work);
  }
  groupTable(page, "months", "Calls per month", "Month", "undated", report.months, report.totals);
  groupTable(page, "nodes", "Calls per node", "Node", "(no node)", report.nodes, report.totals);
  // kNone becomes kToll here, so the page has its bill whatever the option says.
  billTable(page, report, options.calls == CallList::kAll ? CallList::kAll : CallList::kToll, work);
  page.close().line().close().line();
  // Sends what is left below the threshold; Markup's destructor does not, so without this call the
  // end of the page would be lost.
  page.handOver();
}

// Gathers the pieces into one string, so here the whole page is held in memory. The function made
// from the lambda lives until the call returns, as Markup's reference to it requires.
std::string htmlReport(const CallReport& report, const TextOptions& options, const RowWork& work) {
  std::string page;
  htmlReport(
      report, options, [&page](std::string_view piece) { page.append(piece); }, work);
  return page;
}

}  // namespace vortelin::toll
