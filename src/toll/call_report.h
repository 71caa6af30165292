// The calls report: every session the detector cut, of any node, as one small record, and the
// totals of those records per node, per month and in all.
//
// The driver follows each session with a CallTracker while it scans: startSession whenever the
// detector empties its session buffer (a start or a restart), addLine for every line stored in
// it, finish when the session is flushed. Only the record is kept, never the lines. The log has
// no years, so the dates are completed, the calls priced and the totals made once the scan is
// over, by buildCallReport.
//
// A record's fields, as the report formats show them:
// - date: the day and month of columns 3-4 and 6-8 of the session's first line, with the year
//   found by assignYears. A first line without a readable date (a day other than 01 to 31, or a
//   month other than Jan to Dec in any case) leaves the record undated: it has no date, takes no
//   part in finding the years, counts in the "undated" month, and lies outside every period.
// - start and end: columns 10 to 17 of the first and the last line, as many as the line has.
// - kind: TOLL when the first line holds the begin marker, else FREE, as in the extract file.
// - connected: a line holds the connect marker. A line that also holds the end or no-connect
//   marker does not count: with the usual markers, "End of connection attempt" closes every
//   failed try and would otherwise make it a connected call. Nor does a line with the begin
//   marker, which the detector takes as a begin line only.
// - node: the first address in parentheses in the session's lines, "(zone:net/node[.point]"
//   followed by ")", a blank or "@domain"; else the first address right after "Called " (any
//   case); else none. A point of 0 is not shown, and the domain never.
// - number: for TOLL, the text after the first begin marker of the first line, blanks and tabs
//   trimmed, and cut to its first kMaxNumberBytes bytes when longer (CallLog counts the numbers
//   cut); none for FREE.
// - duration_s by sessionSeconds, billed_s by billedSeconds for TOLL (0 for FREE), cost_cents
//   from the pricer given to buildCallReport.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extract/text_search.h"
#include "text/node_address.h"
#include "text/text_pool.h"

namespace vortelin::toll {

using text::NodeAddress;
using text::nodeText;

// One session of the log, small enough to keep a record of every session until the end.
struct CallRecord {
  NodeAddress node;          // valid when hasNode
  std::uint32_t number = 0;  // the dialled number in the log's number pool; kEmpty for none
  std::uint32_t lines = 0;   // lines stored into the session
  std::int32_t durationS = 0;
  std::int32_t billedS = 0;
  std::int64_t costCents = 0;   // set by buildCallReport
  std::array<char, 8> start{};  // columns 10 to 17 of the first line, startSize of them
  std::array<char, 8> end{};    // the same of the last line
  std::uint8_t startSize = 0;
  std::uint8_t endSize = 0;
  std::uint8_t day = 0;    // 1 to 31; 0 when undated
  std::uint8_t month = 0;  // 1 to 12; 0 when undated
  std::uint16_t year = 0;  // set by assignYears; 0 when undated
  bool toll : 1 = false;
  bool connected : 1 = false;
  bool extracted : 1 = false;
  bool hasNode : 1 = false;

  std::string_view startTime() const { return {start.data(), startSize}; }
  std::string_view endTime() const { return {end.data(), endSize}; }
  bool dated() const { return month != 0; }
};
static_assert(sizeof(CallRecord) <= 64);

// The longest dialled number kept: a mailer's dialling text is a few dozen bytes at most, and a
// garbled log line after the begin marker would otherwise be kept whole for every call.
inline constexpr std::size_t kMaxNumberBytes = 80;

// The records of a scan in log order, and the pool their numbers are kept in. A long log has
// hundreds of thousands of sessions: a deque grows by small blocks, where a vector would copy
// every record it holds and take fresh memory at each doubling.
struct CallLog {
  std::deque<CallRecord> records;
  text::TextPool numbers;
  std::int64_t numbersCut = 0;  // dialled numbers longer than kMaxNumberBytes, kept cut there
};

// Follows the sessions of one scan and records each one when it is flushed.
class CallTracker {
 public:
  // The four markers of the configuration, upper case, as the detector uses them.
  CallTracker(std::string_view beginMarker, std::string_view connectMarker,
              std::string_view endMarker, std::string_view noConnectMarker);

  // Forgets the session being followed: the detector has emptied its buffer.
  void startSession();

  // What the detector found in a line: the begin marker; the connect marker, looked for only in
  // a line without the begin marker; the end or the no-connect marker.
  struct LineMarks {
    bool begin = false;
    bool connect = false;
    bool end = false;
  };

  // The marks of a line, found as the detector finds them.
  LineMarks marksOf(std::string_view rawLine) const;

  // Takes a line stored into the session, exactly as read, with the marks the detector found in
  // it; a driver that has them saves the tracker's own searches.
  void addLine(std::string_view rawLine, LineMarks marks) {
    if (current_.lines == 0) {
      takeFirstLine(rawLine, marks.begin);
    }
    if (current_.lines < std::numeric_limits<std::uint32_t>::max()) {
      ++current_.lines;
    }
    takeEndTime(rawLine);
    connected_ = connected_ || (marks.connect && !marks.end);
    if (nodeFound_ != NodeFound::kInParentheses) {
      lookForNode(rawLine);
    }
  }
  void addLine(std::string_view rawLine) { addLine(rawLine, marksOf(rawLine)); }

  // Ends the session: its record, which is also added to the log; none for a session without
  // lines (a flush of an empty buffer). The next session starts empty.
  std::optional<CallRecord> finish(bool extracted);

  const CallLog& log() const { return log_; }

  // Hands over the records so far; the tracker starts a new log.
  CallLog takeLog();

 private:
  enum class NodeFound : std::uint8_t { kNone, kCalled, kInParentheses };

  void takeFirstLine(std::string_view line, bool begin);
  void lookForNode(std::string_view line);
  std::uint32_t numberOf(std::string_view number);

  // Columns 10 to 17 of the session's latest line, as many as it has; nearly every line has all
  // eight, and every line of a session passes here.
  void takeEndTime(std::string_view line) {
    if (line.size() >= 17) {
      std::memcpy(current_.end.data(), line.data() + 9, 8);
      current_.endSize = 8;
    } else {
      takeShortEndTime(line);
    }
  }
  void takeShortEndTime(std::string_view line);

  extract::FoldedNeedle begin_;
  extract::FoldedNeedle connect_;
  extract::FoldedNeedle end_;
  extract::FoldedNeedle noConnect_;
  extract::FoldedNeedle called_;
  CallRecord current_;
  bool connected_ = false;  // the record's connected, kept apart until finish
  NodeFound nodeFound_ = NodeFound::kNone;
  CallLog log_;
  // The pool numbers of recent dialled numbers, by a short hash of their text: the systems
  // called are few, so nearly every number is found here with one comparison.
  std::array<std::uint32_t, 256> recentNumbers_{};
};

// Where one log's records begin among a scan's records, and the year of that log's last line;
// 0 when the log has no year of its own (it came through a pipe and is not the last).
struct LogYear {
  std::size_t firstRecord = 0;
  int year = 0;
};

// Gives each dated record its year: the last dated record is in lastYear, and going back, a
// month later than that of the next dated record means the year before. The year never goes
// below 1. The records are any sequence of CallRecord that can be walked backwards. When the
// records come from several logs (in order of their first records), the last dated record of
// each log with a year of its own is in that year, and the years inside it are found going back
// from there; a log without a year goes on from the log after it.
template <typename Records>
void assignYears(Records& records, int lastYear, const std::vector<LogYear>& logs = {}) {
  int year = std::clamp(lastYear, 1, 9999);
  int nextMonth = 0;
  std::size_t index = records.size();
  std::size_t log = logs.size();  // the log of the record at index - 1, counted from 1
  for (auto call = records.rbegin(); call != records.rend(); ++call) {
    --index;
    const std::size_t before = log;
    while (log > 0 && index < logs[log - 1].firstRecord) {
      --log;
    }
    if (log != before && log > 0 && logs[log - 1].year > 0) {
      year = std::clamp(logs[log - 1].year, 1, 9999);
      nextMonth = 0;
    }
    if (!call->dated()) {
      continue;
    }
    if (nextMonth != 0 && call->month > nextMonth && year > 1) {
      --year;
    }
    call->year = static_cast<std::uint16_t>(year);
    nextMonth = call->month;
  }
}

// A day as the number YYYYMMDD, so that days compare in calendar order.
constexpr std::int32_t dayKey(int year, int month, int day) {
  return year * 10000 + month * 100 + day;
}

// The days a report is limited to, both included.
struct Period {
  std::int32_t from = dayKey(1, 1, 1);
  std::int32_t to = dayKey(9999, 12, 31);
  bool operator==(const Period&) const = default;
};

// The period of one month.
Period monthPeriod(int year, int month);

// The cost of one call in cents; it gets the record with its year and its dialled number.
using CallPricer = std::function<std::int64_t(const CallRecord& call, std::string_view number)>;

// The flat rate: a TOLL call costs its billed minutes times the cents per minute, rounded to
// the whole cent, halves to the even cent; a FREE call costs nothing. With a whole number of
// cents per minute every cost is exact, so the costs of the extracted calls add up to the cost
// of the summary block. A rate with a fraction rounds each call on its own: the sum can then
// differ from the summary block, which rounds once over all billed minutes.
CallPricer flatRatePricer(double centsPerMinute);

// What the scan read, as the driver counted it.
struct ScanFacts {
  std::int64_t linesRead = 0;
  std::int64_t bytesRead = 0;
  std::optional<std::int64_t> logSize;  // none when the log came through a pipe
  bool stopped = false;                 // Escape ended the scan before the end of the log
  std::int64_t numbersCut = 0;          // dialled numbers cut to kMaxNumberBytes (CallLog's count)
  // The logs read, in their order, each with the year of its last line (0: found going back
  // from the log after it), where that year came from ("--year", "modification time", "clock",
  // "following log") and where its records begin; empty for a run that names none.
  struct Log {
    std::string path;
    int year = 0;
    std::string yearFrom;
    std::size_t firstRecord = 0;
  };
  std::vector<Log> logs{};
};

// What the report is made with.
struct ReportRequest {
  int lastYear = 0;              // the year of the log's last dated session
  std::optional<Period> period;  // none: every record
  CallPricer pricer;             // none: every cost is 0
  ScanFacts scan;
};

// Sessions, toll calls, connected toll calls, toll seconds, billed seconds and cost of a set of
// records.
struct CallTotals {
  std::int64_t sessions = 0;
  std::int64_t tollCalls = 0;
  std::int64_t connectedTollCalls = 0;
  std::int64_t tollSeconds = 0;
  std::int64_t billedSeconds = 0;
  std::int64_t costCents = 0;

  void add(const CallRecord& call);
  bool operator==(const CallTotals&) const = default;
};

// The totals of one node or one month; the name is empty for the sessions without a node, or
// the undated ones.
struct GroupTotals {
  std::string name;  // "1:234/5" or "2024-03"
  CallTotals totals;
};

struct CallReport {
  CallLog log;                      // every session, with years and costs
  std::vector<std::size_t> calls;   // the records inside the period, as indexes, in log order
  std::vector<GroupTotals> nodes;   // in address order; the sessions without a node last
  std::vector<GroupTotals> months;  // in calendar order; the undated sessions last
  CallTotals totals;
  std::optional<Period> period;
  ScanFacts scan;
};

// Completes the years, prices every call and makes the totals of the calls in the period.
CallReport buildCallReport(CallLog log, const ReportRequest& request);

// The totals of the extracted sessions among the report's calls. Without a period they are the
// figures of the summary block of the same run.
CallTotals extractedTotals(const CallReport& report);

// "YYYY-MM-DD" of a dated record, empty for an undated one.
std::string dateText(const CallRecord& call);

}  // namespace vortelin::toll
