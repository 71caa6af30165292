// The calls report: every call the log holds, of any node, as one small record, and the totals
// of those records per node, per month and in all.
//
// The scan hands every mailer line to a CallTracker with what the session detector did with it
// (follow), and tells it when the detector's session is flushed (finish). Only the record is
// kept, never the lines. The log has no years, so the dates are completed, the calls priced and
// the totals made once the scan is over, by buildCallReport.
//
// A record's fields, as the report formats show them:
// - date: the day and month of columns 3-4 and 6-8 of the session's first line, with the year
//   found by assignYears. A first line without a readable date (a day other than 01 to 31, or a
//   month other than Jan to Dec in any case) leaves the record undated: it has no date, counts
//   in the "undated" month, and lies outside every period. A day the calendar lacks in the year
//   found (29 Feb of a common year) keeps its day and month but is no date (validDate false).
// - start and end: columns 10 to 17 of the first and the last line, as many as the line has.
// - kind: TOLL when the first line holds the begin marker, else FREE, as in the extract file.
// - connected: a line holds the connect marker. A line that also holds the end or no-connect
//   marker does not count: with the usual markers, "End of connection attempt" closes every
//   failed try and would otherwise make it a connected call. Nor does a line with the begin
//   marker, which the detector takes as a begin line only.
// - closed: how the session ended: its end marker, its no-connect marker, a restart (a begin
//   line, or a connect line after a connect-started session, began the next one without an
//   end), the end of the log, or Escape.
// - node: the first address in parentheses in the session's lines, "(zone:net/node[.point]"
//   followed by ")", a blank or "@domain"; else the first address right after "Called " (any
//   case); nodeSource kSession. A TOLL record without one takes the address that the mailer
//   line just before its begin line announces ("Processing node ADDR", alone or followed by
//   " -- name" or " (name)"; kAnnounced); else, in buildCallReport, the node that the same
//   dialled number reached in most of the run's other records, the latest of a tie (kNumber).
//   A point of 0 is not shown, and the domain never.
// - number: for TOLL, the text after the first begin marker of the first line, blanks and tabs
//   trimmed, and cut to its first kMaxNumberBytes bytes when longer (CallLog counts the numbers
//   cut); none for FREE.
// - duration_s by sessionSeconds, billed_s by billedSeconds for TOLL (0 for FREE) or the
//   seconds of the units a tariff charged, cost_cents from the flat rate or the tariff.
//
// A session whose only line holds the connect marker and the end or no-connect marker, but not
// the begin marker, is no call: with the usual markers the "End of connection attempt" after
// a "No Carrier" starts and ends one. It gets no record; CallLog counts such lines.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extract/text_search.h"
#include "text/calendar.h"
#include "text/needle_table.h"
#include "text/node_address.h"
#include "text/record_spool.h"
#include "text/text_pool.h"
#include "toll/tariff.h"

namespace vortelin::toll {

using text::NodeAddress;
using text::nodeText;

// How a session ended.
enum class CallClosed : std::uint8_t { kEnd, kNoConnect, kRestart, kLogEnd, kStopped };

// Where a record's node comes from; kNone for a record without one.
enum class NodeSource : std::uint8_t { kNone, kSession, kAnnounced, kNumber };

// One session of the log, small enough to keep a record of every session until the end.
struct CallRecord {
  NodeAddress node;          // valid when hasNode
  std::uint32_t number = 0;  // the dialled number in the log's number pool; kEmpty for none
  std::uint32_t lines = 0;   // lines stored into the session
  std::int32_t durationS = 0;
  std::int32_t billedS = 0;
  std::int64_t costCents = 0;   // set by buildCallReport; see costKnown
  std::array<char, 8> start{};  // columns 10 to 17 of the first line, startSize of them
  std::array<char, 8> end{};    // the same of the last line
  std::uint8_t startSize = 0;
  std::uint8_t endSize = 0;
  std::uint8_t day = 0;    // 1 to 31; 0 when undated
  std::uint8_t month = 0;  // 1 to 12; 0 when undated
  // The year, set by assignYears (0 when undated); while the scan runs, the number of times the
  // months of the mailer lines went back (a new year) before the first line.
  std::uint16_t year = 0;
  std::uint8_t toll : 1 = 0;
  std::uint8_t connected : 1 = 0;
  std::uint8_t extracted : 1 = 0;
  std::uint8_t hasNode : 1 = 0;
  std::uint8_t costKnown : 1 = 1;  // 0: the cost does not fit 64-bit cents, costCents is 0
  std::uint8_t validDate : 1 = 0;  // dated, and the day exists in its year (set by assignYears)
  std::uint8_t closedAs : 3 = 0;   // a CallClosed
  std::uint8_t nodeFrom : 2 = 0;   // a NodeSource

  std::string_view startTime() const { return {start.data(), startSize}; }
  std::string_view endTime() const { return {end.data(), endSize}; }
  bool dated() const { return month != 0; }
  CallClosed closed() const { return static_cast<CallClosed>(closedAs); }
  NodeSource nodeSource() const { return static_cast<NodeSource>(nodeFrom); }
};
static_assert(sizeof(CallRecord) <= 64);

// The longest dialled number kept: a mailer's dialling text is a few dozen bytes at most, and a
// garbled log line after the begin marker would otherwise be kept whole for every call.
inline constexpr std::size_t kMaxNumberBytes = 80;

// The records of a scan in log order, and the pool their numbers are kept in. A long log has
// millions of sessions: past a few MiB the records wait in a temporary file.
struct CallLog {
  text::RecordSpool<CallRecord> records;
  text::TextPool numbers;
  std::int64_t numbersCut = 0;       // dialled numbers longer than kMaxNumberBytes, kept cut there
  std::int64_t oneLineSessions = 0;  // sessions of one connect-and-end line, left out
  std::uint16_t yearTurns = 0;       // the times the mailer lines' months went back, in all
  // Where each log of several begins: its first record, and the turns of the year at its end.
  struct LogStart {
    std::size_t firstRecord = 0;
    std::uint16_t turnsAtEnd = 0;
  };
  std::vector<LogStart> logs;
};

// What the scan did with one mailer line: the detector's step and the line's marks.
struct TrackStep {
  bool emptied = false;  // the detector emptied its session before the line (start, restart)
  bool stored = false;   // the line was stored into the session
  bool begin = false;    // the line holds the begin marker
  bool connect = false;  // the connect marker, in a line without the begin marker
  bool end = false;      // the end marker
  bool noConnect = false;
  // The line's bits of text::ReadLine::holds, for the bits of watchBits; every bit set when the
  // reader tells none.
  std::uint32_t holds = ~std::uint32_t{0};
};

// The texts the tracker looks for in the lines, upper case as a reader watches for them: a node
// called ("Called 1:2/3") and one announced ("Processing node 1:2/3").
inline constexpr std::string_view kCalledText = "CALLED ";
inline constexpr std::string_view kAnnouncedText = "PROCESSING NODE ";

// The bytes of the scan's lines and steps a CallTracker gathers before its own thread takes
// them up.
inline constexpr std::size_t kTrackBatchBytes = std::size_t{256} << 10;

// Follows the sessions of one scan and records each one. What it is told is gathered, lines
// copied, in batches that a thread of its own works through in order, so that following the
// sessions costs the scan's thread little more than the copies; log and takeLog wait for the
// batches told before. A failure of that thread (the records' temporary file) is thrown by the
// next call that hands it a batch, or by log or takeLog.
class CallTracker {
 public:
  // The begin marker of the configuration, upper case, as the detector uses it.
  // The records past recordMemoryBytes wait in a temporary file. Batches of batchBytes; 0: the
  // sessions are followed on the calling thread as they are told.
  explicit CallTracker(std::string_view beginMarker,
                       std::size_t recordMemoryBytes = text::kRecordMemoryBytes,
                       std::size_t batchBytes = kTrackBatchBytes);
  CallTracker(const CallTracker&) = delete;
  CallTracker& operator=(const CallTracker&) = delete;
  ~CallTracker();

  // The bits of the reader's lines that tell whether a line may hold kCalledText and
  // kAnnouncedText, 0 for one the reader does not watch for: the tracker looks for them only in
  // the lines whose bit is set.
  void watchBits(std::uint32_t called, std::uint32_t announced) {
    settle();
    calledBit_ = called == 0 ? ~std::uint32_t{0} : called;
    announcedBit_ = announced == 0 ? ~std::uint32_t{0} : announced;
  }

  // Takes one mailer line, exactly as read, after the session that the line flushed, if any,
  // was finished. A line that restarts a session records the one it ends.
  void follow(std::string_view rawLine, const TrackStep& step) {
    if (batchBytes_ == 0 || rawLine.size() > batchBytes_ / 4) {
      // Followed here, after what was told before: a line too long for a batch is no call's.
      settle();
      followLine(rawLine, step);
      return;
    }
    const auto flags = static_cast<std::uint8_t>((step.emptied ? 1 : 0) | (step.stored ? 2 : 0) |
                                                 (step.begin ? 4 : 0) | (step.connect ? 8 : 0) |
                                                 (step.end ? 16 : 0) | (step.noConnect ? 32 : 0));
    std::memcpy(told(Told::kLine, rawLine.size(), step.holds, flags), rawLine.data(),
                rawLine.size());
  }

  // The reader's bits that a run of lines is followed by: the mailer lines' (the tag), the
  // markers' that the tracker takes from them, and the bits every line holds.
  struct RunBits {
    std::uint32_t tag = 0;
    std::uint32_t connect = 0;
    std::uint32_t end = 0;
    std::uint32_t noConnect = 0;
    std::uint32_t alwaysHeld = 0;
  };

  // Takes a run of lines of a unit that follow each other, stored into the session as they
  // came: each mailer line among them is followed as a line without the begin marker, its
  // connect, end and no-connect marks by its bits. A run of kLinesOfARun lines or more is
  // copied whole, its bytes and its records at once.
  static constexpr std::size_t kLinesOfARun = 8;
  void followRun(const char* unit, std::span<const text::LineRecord> records, const RunBits& bits) {
    if (records.empty()) {
      return;
    }
    const std::uint32_t base = records.front().start;
    const std::size_t bytes = records.back().start + records.back().taken - base;
    const std::size_t size = sizeof(RunBits) + records.size_bytes() + bytes;
    if (records.size() < kLinesOfARun || batchBytes_ == 0 || size > batchBytes_ / 4) {
      // A few lines are copied one by one, which takes fewer bytes than their records.
      for (const text::LineRecord& record : records) {
        const std::uint32_t holds = record.holds | bits.alwaysHeld;
        if ((holds & bits.tag) != 0) {
          follow({unit + record.start, record.length}, runStep(holds, bits));
        }
      }
      return;
    }
    char* p = told(Told::kRun, size, static_cast<std::uint32_t>(records.size()), 0);
    std::memcpy(p, &bits, sizeof(RunBits));
    std::memcpy(p + sizeof(RunBits), records.data(), records.size_bytes());
    std::memcpy(p + sizeof(RunBits) + records.size_bytes(), unit + base, bytes);
  }

  // Ends the session: the detector flushed it, extracted or not. Nothing for a session without
  // lines.
  void finish(bool extracted) {
    if (batchBytes_ == 0) {
      finishSession(extracted);
      return;
    }
    told(extracted ? Told::kFinishExtracted : Told::kFinish, 0, 0, 0);
  }

  // A log of several begins: its records follow. A session still open belongs to the log it
  // began in.
  void beginLog() {
    if (batchBytes_ == 0) {
      beginLogHere();
      return;
    }
    told(Told::kBeginLog, 0, 0, 0);
  }

  // The records so far, once every batch told before is worked through.
  const CallLog& log() {
    settle();
    return log_;
  }

  // Hands over the records so far; the tracker starts a new log.
  CallLog takeLog();

 private:
  enum class NodeFound : std::uint8_t { kNone, kCalled, kInParentheses };

  // What a batch holds, each thing told after a head of kHeadBytes: its kind, the flags of a
  // line's step, its size and the reader's bits (of a run, its count of lines); then the line,
  // or the run's bits, records and bytes.
  enum class Told : std::uint8_t { kLine, kRun, kFinish, kFinishExtracted, kBeginLog };

  // The step of a line of a run, by its bits.
  static TrackStep runStep(std::uint32_t holds, const RunBits& bits) {
    return {false,
            true,
            false,
            (holds & bits.connect) != 0,
            (holds & bits.end) != 0,
            (holds & bits.noConnect) != 0,
            holds};
  }
  static constexpr std::size_t kHeadBytes = 12;

  // Room in the batch being filled for the size bytes of a thing told after its head; a full
  // batch is handed to the thread first.
  char* told(Told kind, std::size_t size, std::uint32_t holds, std::uint8_t flags) {
    if (filled_ + kHeadBytes + size > filling_.size()) {
      handOver();
    }
    char* head = filling_.data() + filled_;
    const auto size32 = static_cast<std::uint32_t>(size);
    head[0] = static_cast<char>(kind);
    head[1] = static_cast<char>(flags);
    std::memcpy(head + 4, &size32, 4);
    std::memcpy(head + 8, &holds, 4);
    filled_ += kHeadBytes + size;
    return head + kHeadBytes;
  }
  // Hands the batch being filled to the thread (started with the first one), and waits while
  // it has several to work through.
  void handOver();
  // Waits until every batch handed over is worked through; throws the thread's failure.
  void settle();
  // Works through the things told in a batch.
  void workThrough(const std::vector<char>& batch, std::size_t size);
  void work();

  void followLine(std::string_view rawLine, const TrackStep& step) {
    takeLineDate(rawLine);
    if (step.emptied && current_.lines > 0) {
      record(false, CallClosed::kRestart);
    }
    if (step.stored) {
      addLine(rawLine, step);
    }
    if ((step.holds & announcedBit_) != 0) {
      keepPreviousLine(rawLine);
    } else {
      previousSize_ = 0;  // announces nothing
      previousCut_ = false;
    }
  }

  void finishSession(bool extracted);
  void beginLogHere();

  void addLine(std::string_view rawLine, const TrackStep& step) {
    if (current_.lines == 0) {
      takeFirstLine(rawLine, step);
    }
    if (current_.lines < std::numeric_limits<std::uint32_t>::max()) {
      ++current_.lines;
    }
    previousEnd_ = current_.end;
    previousEndSize_ = current_.endSize;
    takeEndTime(rawLine);
    lastStoredAnnounces_ = false;
    connected_ = connected_ || (step.connect && !step.end && !step.noConnect);
    ended_ = step.end || step.noConnect;
    endedNoConnect_ = step.noConnect;
    if (nodeFound_ != NodeFound::kInParentheses) {
      lookForNode(rawLine, (step.holds & calledBit_) != 0, (step.holds & announcedBit_) != 0);
    }
  }
  void takeFirstLine(std::string_view line, const TrackStep& step);
  void lookForNode(std::string_view line, bool mayCall, bool mayAnnounce);
  std::uint32_t numberOf(std::string_view number);
  void record(bool extracted, CallClosed closed);
  void startSession();

  // The month of a mailer line with a readable date: a month before the last one is a new year.
  void takeLineDate(std::string_view line) {
    if (line.size() >= 8 && line[5] == lastMonthText_[0] && line[6] == lastMonthText_[1] &&
        line[7] == lastMonthText_[2]) {
      return;
    }
    takeNewLineDate(line);
  }
  void takeNewLineDate(std::string_view line);

  // The latest mailer line, as much of it as an announcement needs.
  void keepPreviousLine(std::string_view line) {
    previousSize_ = static_cast<std::uint8_t>(std::min(line.size(), previous_.size()));
    std::memcpy(previous_.data(), line.data(), previousSize_);
    previousCut_ = line.size() > previous_.size();
  }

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
  extract::FoldedNeedle called_;
  extract::FoldedNeedle announced_;
  CallRecord current_;
  bool connected_ = false;  // the record's connected, kept apart until it is recorded
  bool ended_ = false;      // the latest stored line holds the end or the no-connect marker
  bool endedNoConnect_ = false;
  bool firstLineAlone_ = false;       // the first line holds connect and end, and not begin
  bool lastStoredAnnounces_ = false;  // the latest stored line announces the next call
  NodeFound nodeFound_ = NodeFound::kNone;
  std::array<char, 8> previousEnd_{};  // the end time before the latest stored line's
  std::uint8_t previousEndSize_ = 0;
  std::array<char, 3> lastMonthText_{};
  std::uint8_t lastMonth_ = 0;
  std::array<char, 120> previous_{};  // the start of the latest mailer line
  std::uint8_t previousSize_ = 0;
  bool previousCut_ = false;
  std::size_t recordMemoryBytes_;
  std::uint32_t calledBit_ = ~std::uint32_t{0};
  std::uint32_t announcedBit_ = ~std::uint32_t{0};
  CallLog log_;
  // The pool numbers of recent dialled numbers, by a short hash of their text: the systems
  // called are a few hundred at most, so nearly every number is found here with one comparison.
  std::array<std::uint32_t, 4096> recentNumbers_{};

  // The batches: the one being filled on the calling thread, the ones handed over, in order,
  // and the thread that works through them.
  std::size_t batchBytes_;
  std::vector<char> filling_;
  std::size_t filled_ = 0;
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

// The address that a mailer line announces as the node it calls next: "Processing node ADDR"
// (any case) with nothing after the address but " -- name" or " (name)".
std::optional<NodeAddress> announcedNode(std::string_view line);

// One log of several: where its records begin among a scan's records, the year of its last
// line (0 when it has none of its own: it came through a pipe and is not the last), and the
// turns of the year the scan had counted at its end.
struct LogYear {
  std::size_t firstRecord = 0;
  int year = 0;
  int turnsAtEnd = 0;
};

// Gives each dated record its year from the year of the log's last mailer line: going back
// from that line, every turn of the year that the scan counted (a month later than the next
// line's month) is a year before. When the records come from several logs (in order of their
// first records), each log with a year of its own counts back from its own last line, and a log
// without one goes on from the log after it. The year never goes below 1. A record whose day
// its month does not have in that year keeps its day but is no valid date. The records are
// given in log order, one by one, each with its index.
class YearAssigner {
 public:
  YearAssigner(int lastYear, int yearTurns, const std::vector<LogYear>& logs = {})
      : logs_(logs), anchors_(logs.size()) {
    std::pair<int, int> anchor{lastYear, yearTurns};
    for (std::size_t k = logs.size(); k-- > 0;) {
      if (logs[k].year > 0) {
        anchor = {logs[k].year, logs[k].turnsAtEnd};
      }
      anchors_[k] = anchor;
    }
    anchor_ = anchors_.empty() ? anchor : anchors_.front();
  }

  void assign(CallRecord& call, std::size_t index) {
    while (log_ + 1 < logs_.size() && index >= logs_[log_ + 1].firstRecord) {
      ++log_;
      anchor_ = anchors_[log_];
    }
    if (!call.dated()) {
      call.year = 0;
      call.validDate = 0;
      return;
    }
    const int year = std::clamp(anchor_.first - (anchor_.second - call.year), 1, 9999);
    call.year = static_cast<std::uint16_t>(year);
    call.validDate = text::isCalendarDay(year, call.month, call.day) ? 1 : 0;
  }

 private:
  std::vector<LogYear> logs_;
  // The year and the turns at the end of the log each log counts back from.
  std::vector<std::pair<int, int>> anchors_;
  std::pair<int, int> anchor_;
  std::size_t log_ = 0;
};

// YearAssigner over every record.
template <typename Records>
void assignYears(Records& records, int lastYear, int yearTurns,
                 const std::vector<LogYear>& logs = {}) {
  YearAssigner years(lastYear, yearTurns, logs);
  std::size_t index = 0;
  for (auto& call : records) {
    years.assign(call, index++);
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

// The last day of a month, 28 to 31.
int lastDayOfMonth(int year, int month);

// The period of one month, from its first to its last day.
Period monthPeriod(int year, int month);

// The month that a --month value names: "YYYY-MM", or "last" or "this" by today's year and
// month; none for any other text.
std::optional<Period> namedMonth(std::string_view name, int todayYear, int todayMonth);

// The cost of one call in cents, for a report priced by other rules than the flat rate and the
// tariffs; it gets the record with its year and its dialled number.
using CallPricer = std::function<std::int64_t(const CallRecord& call, std::string_view number)>;

// Where the year of the log's last line comes from.
enum class YearSource : std::uint8_t { kOption, kFileDate, kClock };

// A tariff that prices the report, and the file it was read from.
struct PricingTariff {
  const Tariff* tariff = nullptr;
  std::string path;
};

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
  int lastYear = 0;              // the year of the log's last mailer line
  std::optional<Period> period;  // none: every record
  // The flat rate in cents per minute, as the configuration writes it ("27", "27.5"); empty:
  // every cost is 0. A TOLL call costs its billed minutes times the rate, rounded to the whole
  // cent, halves to the even cent; a FREE call costs nothing. A rate with a fraction rounds
  // each call on its own, so the sum can differ from the summary block, which rounds once.
  std::string costText;
  ScanFacts scan;
  YearSource yearSource = YearSource::kOption;
  // The tariffs, none, one or two: the first prices the calls in place of the flat rate, the
  // second prices them too, to compare. A call the first cannot place in the calendar (no date,
  // or a day its month lacks) costs the flat rate, unless it did not connect and the tariff does
  // not charge those: then it costs nothing.
  std::vector<PricingTariff> tariffs;
  std::vector<std::string> logs;  // the logs read, for the report's title
  std::string node;               // the node extracted, for the row of the extracted sessions
  CallPricer pricer;              // when set, it prices every call instead
  // The report's records past this many bytes wait in a temporary file.
  std::size_t recordMemoryBytes = text::kRecordMemoryBytes;
  // The threads that count the nodes the numbers reached.
  std::size_t threads = 1;
};

// Adds a cost to a sum, which stays at the largest (or smallest) number it can hold rather than
// overflow: the costs of absurd rates add up past it.
void addCents(std::int64_t& sum, std::int64_t cents);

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

// A tariff as the report names it.
struct ReportTariff {
  std::string path;
  std::string name;
  Currency currency;
  std::vector<std::string> bandNames;
};

// What the first tariff made of one call: the destination's name and the bands (the band
// indexes as the bytes of a text), both in CallReport.tariffTexts, and the units; and what the
// second tariff would have charged.
struct CallTariffing {
  std::uint32_t destination = text::TextPool::kEmpty;
  std::uint32_t bands = text::TextPool::kEmpty;
  std::int64_t units = 0;
  std::optional<std::int64_t> secondCents;
};

// The indexes of the records inside a report's period, in log order, kept as runs of
// consecutive indexes: a period holds one run of a log, or a few, however many calls.
class CallIndexes {
 public:
  void push_back(std::size_t index) {
    if (runs_.empty() || runs_.back().second != index) {
      runs_.push_back({index, index});
    }
    runs_.back().second = index + 1;
    ++size_;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void reserve(std::size_t) {}
  // The runs of consecutive indexes, each as [first, last + 1), in order.
  const std::vector<std::pair<std::size_t, std::size_t>>& runs() const { return runs_; }

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = std::size_t;
    using pointer = void;

    Iterator() = default;
    Iterator(const std::vector<std::pair<std::size_t, std::size_t>>* runs, std::size_t run)
        : runs_(runs), run_(run), index_(run < runs->size() ? (*runs)[run].first : 0) {}
    std::size_t operator*() const { return index_; }
    Iterator& operator++() {
      if (++index_ == (*runs_)[run_].second && ++run_ < runs_->size()) {
        index_ = (*runs_)[run_].first;
      }
      if (run_ == runs_->size()) {
        index_ = 0;
      }
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const {
      return run_ == other.run_ && index_ == other.index_;
    }

   private:
    const std::vector<std::pair<std::size_t, std::size_t>>* runs_ = nullptr;
    std::size_t run_ = 0;
    std::size_t index_ = 0;
  };
  Iterator begin() const { return {&runs_, 0}; }
  Iterator end() const { return {&runs_, runs_.size()}; }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> runs_;  // [first, last + 1)
  std::size_t size_ = 0;
};

struct CallReport {
  CallLog log;                      // every session, with years and costs
  CallIndexes calls;                // the records inside the period, as indexes, in log order
  std::vector<GroupTotals> nodes;   // in address order; the sessions without a node last
  std::vector<GroupTotals> months;  // in calendar order; the undated sessions last
  CallTotals totals;
  std::optional<Period> period;
  ScanFacts scan;
  int lastYear = 0;
  YearSource yearSource = YearSource::kOption;
  std::string costText;
  std::vector<std::string> logs;
  std::string node;
  std::vector<ReportTariff> tariffs;  // as the request named them
  // By record, when a tariff priced the calls; empty otherwise.
  text::RecordSpool<CallTariffing> tariffing;
  text::TextPool tariffTexts;
  std::optional<std::int64_t> secondTotalCents;  // the second tariff's cost of the calls
  std::int64_t costsTooLarge = 0;                // calls whose cost does not fit 64-bit cents
  // The extracted sessions among the calls, with the billed seconds of the summary block (every
  // call's whole minutes plus one) and the sum of the calls' own costs; and their cost as the
  // summary block works it out from those minutes (none when it does not fit its forms).
  CallTotals extracted;
  std::optional<std::int64_t> extractedSummaryCents;
};

// Completes the years and the nodes, prices every call and makes the totals of the calls in
// the period.
CallReport buildCallReport(CallLog log, const ReportRequest& request);

// "YYYY-MM-DD" of a record with a valid date, empty for any other.
std::string dateText(const CallRecord& call);

// "DD Mon" of a dated record as the log writes it, empty for an undated one.
std::string logDateText(const CallRecord& call);

// "end", "no-connect", "restart", "log-end" or "stopped".
std::string_view closedName(CallClosed closed);

// "session", "announced", "number", or empty for kNone.
std::string_view nodeSourceName(NodeSource source);

// The band names of a call's bands text, joined by "+".
std::string bandsText(const CallReport& report, std::uint32_t bands);

// Whether a tariff's prices depend on the weekday or the date, so that the year matters.
bool pricesByDate(const Tariff& tariff);

}  // namespace vortelin::toll
