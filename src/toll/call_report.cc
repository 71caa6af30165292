#include "toll/call_report.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "text/calendar.h"
#include "text/letters.h"
#include "text/number_forms.h"
#include "toll/session_time.h"

namespace vortelin::toll {

namespace {

constexpr std::string_view kCalled = "CALLED ";

using text::isDigit;
using text::upperCase;

// The first position at or after from where the upper-case copy of the haystack holds the
// upper-case needle, or npos. Only the positions that hold the needle's first letter in either
// case are compared further.
std::size_t findFolded(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
  if (needle.empty() || needle.size() > haystack.size()) {
    return needle.empty() && from <= haystack.size() ? from : std::string_view::npos;
  }
  const char first = needle[0];
  const char otherFirst = text::lowerCase(first);
  const std::size_t last = haystack.size() - needle.size();
  for (std::size_t i = from; i <= last; ++i) {
    if (haystack[i] != first && haystack[i] != otherFirst) {
      continue;
    }
    std::size_t k = 1;
    while (k < needle.size() && upperCase(haystack[i + k]) == needle[k]) {
      ++k;
    }
    if (k == needle.size()) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Copies columns 10 to 17 of a line, as many as it has.
void copyTimeColumns(std::string_view line, std::array<char, 8>& columns, std::uint8_t& size) {
  const std::string_view time = line.size() > 9 ? line.substr(9, 8) : std::string_view();
  std::copy(time.begin(), time.end(), columns.begin());
  size = static_cast<std::uint8_t>(time.size());
}

// The month number of a three-letter abbreviation in any case, or 0.
std::uint8_t monthNumber(std::string_view name) {
  // The abbreviations in upper case, each as the number its three letters make.
  static constexpr std::array<std::uint32_t, 12> kMonths = [] {
    constexpr std::string_view names = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    std::array<std::uint32_t, 12> keys{};
    for (std::size_t m = 0; m < keys.size(); ++m) {
      keys[m] = static_cast<std::uint32_t>(names[m * 3]) << 16 |
                static_cast<std::uint32_t>(names[m * 3 + 1]) << 8 |
                static_cast<std::uint32_t>(names[m * 3 + 2]);
    }
    return keys;
  }();
  const std::uint32_t key =
      static_cast<std::uint32_t>(static_cast<unsigned char>(upperCase(name[0]))) << 16 |
      static_cast<std::uint32_t>(static_cast<unsigned char>(upperCase(name[1]))) << 8 |
      static_cast<std::uint32_t>(static_cast<unsigned char>(upperCase(name[2])));
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    if (kMonths[m] == key) {
      return static_cast<std::uint8_t>(m + 1);
    }
  }
  return 0;
}

// The address that a parenthesis at position open begins, when a ")", a blank or a domain
// follows it.
std::optional<NodeAddress> addressInParentheses(std::string_view line, std::size_t open) {
  std::size_t i = open + 1;
  const auto address = text::readNodeAddress(line, i);
  if (!address || i >= line.size()) {
    return std::nullopt;
  }
  if (line[i] == '@') {
    while (i < line.size() && line[i] != ')' && line[i] != ' ') {
      ++i;
    }
    if (i >= line.size()) {
      return std::nullopt;
    }
  }
  if (line[i] != ')' && line[i] != ' ') {
    return std::nullopt;
  }
  return address;
}

}  // namespace

CallTracker::CallTracker(std::string_view beginMarker, std::string_view connectMarker,
                         std::string_view endMarker, std::string_view noConnectMarker)
    : begin_(extract::foldedNeedle(beginMarker)),
      connect_(extract::foldedNeedle(connectMarker)),
      end_(extract::foldedNeedle(endMarker)),
      noConnect_(extract::foldedNeedle(noConnectMarker)),
      called_(extract::foldedNeedle(kCalled)) {}

void CallTracker::startSession() {
  current_ = CallRecord();
  connected_ = false;
  nodeFound_ = NodeFound::kNone;
}

CallTracker::LineMarks CallTracker::marksOf(std::string_view rawLine) const {
  LineMarks marks;
  marks.begin = extract::containsFolded(rawLine, begin_);
  marks.connect = !marks.begin && extract::containsFolded(rawLine, connect_);
  marks.end =
      extract::containsFolded(rawLine, end_) || extract::containsFolded(rawLine, noConnect_);
  return marks;
}

void CallTracker::takeShortEndTime(std::string_view line) {
  copyTimeColumns(line, current_.end, current_.endSize);
}

std::uint32_t CallTracker::numberOf(std::string_view number) {
  std::uint32_t hash = 2166136261u;
  for (const char c : number) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  std::uint32_t& recent = recentNumbers_[hash % recentNumbers_.size()];
  if (log_.numbers.text(recent) != number) {
    recent = log_.numbers.intern(number);
  }
  return recent;
}

void CallTracker::takeFirstLine(std::string_view line, bool begin) {
  copyTimeColumns(line, current_.start, current_.startSize);
  if (line.size() >= 8 && isDigit(line[2]) && isDigit(line[3])) {
    const int day = (line[2] - '0') * 10 + (line[3] - '0');
    const std::uint8_t month = monthNumber(line.substr(5, 3));
    if (day >= 1 && day <= 31 && month != 0) {
      current_.day = static_cast<std::uint8_t>(day);
      current_.month = month;
    }
  }
  if (begin) {
    current_.toll = true;
    const std::size_t at = findFolded(line, begin_.pattern.text);
    if (at != std::string_view::npos) {
      std::string_view number = text::trimmed(line.substr(at + begin_.pattern.text.size()), " \t");
      if (number.size() > kMaxNumberBytes) {
        number = number.substr(0, kMaxNumberBytes);
        ++log_.numbersCut;
      }
      current_.number = numberOf(number);
    }
  }
}

void CallTracker::lookForNode(std::string_view line) {
  for (std::size_t open = line.find('('); open != std::string_view::npos;
       open = line.find('(', open + 1)) {
    if (const auto address = addressInParentheses(line, open)) {
      current_.node = *address;
      current_.hasNode = true;
      nodeFound_ = NodeFound::kInParentheses;
      return;
    }
  }
  if (nodeFound_ == NodeFound::kNone && extract::containsFolded(line, called_)) {
    for (std::size_t at = findFolded(line, kCalled); at != std::string_view::npos;
         at = findFolded(line, kCalled, at + 1)) {
      std::size_t i = at + kCalled.size();
      if (const auto address = text::readNodeAddress(line, i)) {
        current_.node = *address;
        current_.hasNode = true;
        nodeFound_ = NodeFound::kCalled;
        return;
      }
    }
  }
}

std::optional<CallRecord> CallTracker::finish(bool extracted) {
  std::optional<CallRecord> record;
  if (current_.lines > 0) {
    CallRecord& call = current_;
    call.extracted = extracted;
    call.connected = connected_;
    const std::int64_t duration = sessionSeconds(call.startTime(), call.endTime());
    call.durationS = static_cast<std::int32_t>(duration);
    call.billedS = call.toll ? static_cast<std::int32_t>(billedSeconds(duration)) : 0;
    log_.records.push_back(call);
    record = call;
  }
  startSession();
  return record;
}

CallLog CallTracker::takeLog() {
  recentNumbers_.fill(text::TextPool::kEmpty);
  return std::exchange(log_, CallLog());
}

Period monthPeriod(int year, int month) {
  return Period{dayKey(year, month, 1), dayKey(year, month, 31)};
}

CallPricer flatRatePricer(double centsPerMinute) {
  return [centsPerMinute](const CallRecord& call, std::string_view) -> std::int64_t {
    if (!call.toll) {
      return 0;
    }
    return text::roundToWhole<std::int64_t>(static_cast<long double>(centsPerMinute) *
                                            (call.billedS / 60));
  };
}

void CallTotals::add(const CallRecord& call) {
  ++sessions;
  if (call.toll) {
    ++tollCalls;
    connectedTollCalls += call.connected ? 1 : 0;
    tollSeconds += call.durationS;
    billedSeconds += call.billedS;
  }
  costCents += call.costCents;
}

namespace {

struct AddressHash {
  std::size_t operator()(const NodeAddress& a) const {
    std::uint64_t h = (std::uint64_t{a.zone} << 32 | a.net) * 0x9E3779B97F4A7C15u;
    h ^= (std::uint64_t{a.node} << 32 | a.point) + 0x7F4A7C159E3779B9u + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h * 0xBF58476D1CE4E5B9u >> 17);
  }
};

// The totals of one group of calls in turn; the calls of one group tend to come together (a
// month, a node called again), so the last group found is tried first.
template <typename Key, typename Map>
class GroupAdder {
 public:
  explicit GroupAdder(Map& groups) : groups_(groups) {}
  void add(const Key& key, const CallRecord& call) {
    if (last_ == nullptr || lastKey_ != key) {
      last_ = &groups_[key];
      lastKey_ = key;
    }
    last_->add(call);
  }

 private:
  Map& groups_;
  CallTotals* last_ = nullptr;  // the totals of lastKey_; a map's elements stay where they are
  Key lastKey_{};
};

}  // namespace

CallReport buildCallReport(CallLog log, const ReportRequest& request) {
  CallReport report;
  report.period = request.period;
  report.scan = request.scan;
  report.scan.numbersCut = log.numbersCut;
  std::vector<LogYear> logYears;
  for (const ScanFacts::Log& scanned : request.scan.logs) {
    logYears.push_back({scanned.firstRecord, scanned.year});
  }
  assignYears(log.records, request.lastYear, logYears);
  std::unordered_map<NodeAddress, CallTotals, AddressHash> nodes;
  std::map<int, CallTotals> months;
  GroupAdder<NodeAddress, decltype(nodes)> nodeAdder(nodes);
  GroupAdder<int, decltype(months)> monthAdder(months);
  CallTotals noNode;
  CallTotals undated;
  report.calls.reserve(log.records.size());
  std::size_t i = 0;
  for (auto record = log.records.begin(); record != log.records.end(); ++record, ++i) {
    CallRecord& call = *record;
    call.costCents = request.pricer ? request.pricer(call, log.numbers.text(call.number)) : 0;
    if (request.period) {
      const std::int32_t day = dayKey(call.year, call.month, call.day);
      if (!call.dated() || day < request.period->from || day > request.period->to) {
        continue;
      }
    }
    report.calls.push_back(i);
    report.totals.add(call);
    if (call.hasNode) {
      nodeAdder.add(call.node, call);
    } else {
      noNode.add(call);
    }
    if (call.dated()) {
      monthAdder.add(call.year * 100 + call.month, call);
    } else {
      undated.add(call);
    }
  }
  std::vector<std::pair<NodeAddress, CallTotals>> byAddress(nodes.begin(), nodes.end());
  std::sort(byAddress.begin(), byAddress.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [address, totals] : byAddress) {
    report.nodes.push_back({nodeText(address), totals});
  }
  if (noNode.sessions > 0) {
    report.nodes.push_back({"", noNode});
  }
  for (const auto& [month, totals] : months) {
    report.months.push_back({text::monthText(month / 100, month % 100), totals});
  }
  if (undated.sessions > 0) {
    report.months.push_back({"", undated});
  }
  report.log = std::move(log);
  return report;
}

CallTotals extractedTotals(const CallReport& report) {
  CallTotals totals;
  for (const std::size_t i : report.calls) {
    if (report.log.records[i].extracted) {
      totals.add(report.log.records[i]);
    }
  }
  return totals;
}

std::string dateText(const CallRecord& call) {
  if (!call.dated()) {
    return {};
  }
  return text::dateText(call.year, call.month, call.day);
}

}  // namespace vortelin::toll
