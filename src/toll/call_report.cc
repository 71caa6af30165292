/*
 * Turns batches of log lines into call records, and the records into a priced report. A tracker
 * works its batches through on a thread of its own, or in the caller when no thread can start, and
 * each finished session becomes one record. takeLog first waits for that thread, then hands the
 * log over. buildCallReport reads the records back in batches and, for each one, settles the year,
 * books a missing node from the dialled number, prices the call and adds it to the totals, in that
 * order, since a tariff's price can depend on date and node.
 */
#include "toll/call_report.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "text/calendar.h"
#include "text/failure.h"
#include "text/letters.h"
#include "text/number_forms.h"
#include "toll/ordered_pieces.h"
#include "toll/session_time.h"
#include "toll/toll_totals.h"

namespace vortelin::toll {

namespace {

constexpr std::string_view kCalled = kCalledText;
constexpr std::string_view kProcessingNode = kAnnouncedText;

using text::isDigit;
using text::upperCase;

// The first position at or after from where the upper-case copy of the haystack holds the
// upper-case needle, or npos. Only the positions that hold the needle's first letter in either
// case are compared further.
std::size_t findFolded(std::string_view haystack, std::string_view needle, std::size_t from = 0) {
  // An empty needle is found at from itself, as long as that lies within the haystack. The length
  // test also keeps the unsigned subtraction for last from wrapping around when the needle is the
  // longer one.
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
  // The size test comes first because substr throws when its start lies beyond the end. A line of
  // 12 characters gives 3 columns and size 3; what lies behind them in the array keeps its old
  // value, so size must be heeded.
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
  // Reads three characters without a length check, so the caller must have made sure of them.
  // "Mar" in any case gives the bytes 4D 41 52, the key 0x4D4152, found at index 2 and returned as
  // 3.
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
  // The read moves i to the first character after the address. An address that ends the line is
  // refused, since nothing then shows that it is complete.
  const auto address = text::readNodeAddress(line, i);
  if (!address || i >= line.size()) {
    return std::nullopt;
  }
  // A domain is skipped up to the closing parenthesis or a blank; a line that ends within the
  // domain gives no address.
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

namespace {

// The announced address of a line, or of the start of one when whole is false: then the
// address must be followed by its " -- name" or " (name)" within that start.
std::optional<NodeAddress> announcedAddress(std::string_view line, bool whole) {
  const std::size_t at = findFolded(line, kProcessingNode);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  std::size_t i = at + kProcessingNode.size();
  const auto address = text::readNodeAddress(line, i);
  if (!address) {
    return std::nullopt;
  }
  const std::string_view rest = line.substr(i);
  const bool named = rest.starts_with(" -- ") || rest.starts_with(" (");
  // At the end of a cut line the address itself may have lost digits, so only a name after it
  // proves it complete. In a whole line nothing but blanks may follow instead.
  if (!named && (!whole || !text::trimmed(rest, " \t").empty())) {
    return std::nullopt;
  }
  return address;
}

}  // namespace

std::optional<NodeAddress> announcedNode(std::string_view line) {
  return announcedAddress(line, true);
}

// The batches handed to a tracker's thread, and the thread.
struct CallTracker::Shared {
  // The batches handed over and not yet worked through at most: a few hundred KiB in all.
  static constexpr std::size_t kWaiting = 3;

  // Guards the members below down to failure. The thread object itself is started, tested and
  // joined by the tracker's owner alone.
  std::mutex mutex;
  std::condition_variable handed;  // a batch was handed over, or the thread is to end
  std::condition_variable worked;  // a batch was worked through
  std::deque<std::pair<std::vector<char>, std::size_t>> waiting;  // batches and their sizes
  std::vector<std::vector<char>> spare;                           // batches worked through
  // A batch being worked through is no longer in waiting, so an empty queue alone does not mean
  // that the work is done; settle tests both.
  bool busy = false;  // the thread works through a batch it took
  bool ending = false;
  // The first exception met on the thread. It is never cleared, so each later handOver of a filled
  // batch and each settle throws it again.
  std::exception_ptr failure;
  std::thread thread;
};

CallTracker::CallTracker(std::string_view beginMarker, std::size_t recordMemoryBytes,
                         std::size_t batchBytes)
    : begin_(extract::foldedNeedle(beginMarker)),
      called_(extract::foldedNeedle(kCalled)),
      announced_(extract::foldedNeedle(kProcessingNode)),
      recordMemoryBytes_(recordMemoryBytes),
      batchBytes_(batchBytes) {
  log_.records = text::RecordSpool<CallRecord>(recordMemoryBytes_);
}

CallTracker::~CallTracker() {
  // The flag is set under the mutex so that the thread cannot miss it between testing its
  // condition and going to sleep. Batches still waiting are worked through before the thread ends,
  // and the join keeps the members it uses alive until then.
  if (shared_ && shared_->thread.joinable()) {
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->ending = true;
    }
    shared_->handed.notify_all();
    shared_->thread.join();
  }
}

void CallTracker::handOver() {
  // With nothing filled there is nothing to hand over: the call only gives the buffer its room.
  // The thread is therefore not started before a first batch has content.
  if (filled_ == 0) {
    filling_.resize(batchBytes_);
    return;
  }
  if (!shared_) {
    shared_ = std::make_unique<Shared>();
    try {
      shared_->thread = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      // No thread to be had: the batches are worked through here.
    }
  }
  Shared& shared = *shared_;
  // Without a thread the batch is worked through at once and the same buffer is filled again, so
  // the records come out in the same order, only without the overlap.
  if (!shared.thread.joinable()) {
    workThrough(filling_, filled_);
    filled_ = 0;
    return;
  }
  std::vector<char> next;
  {
    // Waiting here bounds the memory when lines come faster than they are tracked. At most five
    // buffers exist: three waiting, one with the thread and one being filled; a new one is made
    // only when none is spare.
    std::unique_lock lock(shared.mutex);
    shared.worked.wait(lock,
                       [&] { return shared.waiting.size() < Shared::kWaiting || shared.failure; });
    if (shared.failure) {
      std::rethrow_exception(shared.failure);
    }
    shared.waiting.emplace_back(std::move(filling_), filled_);
    if (!shared.spare.empty()) {
      next = std::move(shared.spare.back());
      shared.spare.pop_back();
    }
  }
  // Notified after the lock is released, so that the woken thread need not wait for the mutex. The
  // resize below is outside the lock too, as a fresh vector is filled with zeros there.
  shared.handed.notify_one();
  filling_ = std::move(next);
  filling_.resize(batchBytes_);
  filled_ = 0;
}

// Brings the tracker up to date with all that it was told. Once the queue is empty and the thread
// idle, it sleeps until the next handOver, so the caller may touch the session state and log_
// without the lock.
void CallTracker::settle() {
  if (shared_ && shared_->thread.joinable()) {
    Shared& shared = *shared_;
    std::unique_lock lock(shared.mutex);
    shared.worked.wait(lock,
                       [&] { return (shared.waiting.empty() && !shared.busy) || shared.failure; });
    if (shared.failure) {
      std::rethrow_exception(shared.failure);
    }
  }
  // What is left in the batch being filled is worked through here.
  const std::size_t filled = std::exchange(filled_, 0);
  workThrough(filling_, filled);
}

void CallTracker::work() {
  Shared& shared = *shared_;
  for (;;) {
    std::pair<std::vector<char>, std::size_t> batch;
    {
      std::unique_lock lock(shared.mutex);
      shared.handed.wait(lock, [&] { return shared.ending || !shared.waiting.empty(); });
      // The queue is tested and not ending: a tracker that is being destroyed still gets its
      // waiting batches worked through.
      if (shared.waiting.empty()) {
        return;
      }
      // The batch is moved out under the lock but worked through without it, so that the owner can
      // go on handing over batches meanwhile.
      batch = std::move(shared.waiting.front());
      shared.waiting.pop_front();
      shared.busy = true;
    }
    std::exception_ptr failure;
    // An exception that left the thread's function would end the program. It is kept instead, and
    // handOver or settle throws it in the owner's thread.
    try {
      workThrough(batch.first, batch.second);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard lock(shared.mutex);
      shared.busy = false;
      shared.spare.push_back(std::move(batch.first));
      if (failure && !shared.failure) {
        shared.failure = failure;
      }
      if (shared.failure) {
        // Nothing after a failure is worked through.
        shared.waiting.clear();
      }
    }
    shared.worked.notify_all();
  }
}

// Walks the entries of a batch. Each has a head of kHeadBytes, with the kind in byte 0, flags in
// byte 1, the payload's length at byte 4 and holds at byte 8, and then the payload. The numbers
// are copied out with memcpy because an entry may begin at any address.
void CallTracker::workThrough(const std::vector<char>& batch, std::size_t size) {
  const char* p = batch.data();
  const char* const end = p + size;
  while (p < end) {
    const auto kind = static_cast<Told>(p[0]);
    const auto flags = static_cast<std::uint8_t>(p[1]);
    std::uint32_t length = 0;
    std::uint32_t holds = 0;
    std::memcpy(&length, p + 4, 4);
    std::memcpy(&holds, p + 8, 4);
    p += kHeadBytes;
    switch (kind) {
      case Told::kLine:
        followLine({p, length}, {(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
                                 (flags & 8) != 0, (flags & 16) != 0, (flags & 32) != 0, holds});
        break;
      case Told::kRun: {
        // A run's payload is its RunBits, then as many line records as holds says, then the bytes
        // of the lines. length covers all three, so the step at the end of the loop passes over
        // them together.
        RunBits bits;
        std::memcpy(&bits, p, sizeof(RunBits));
        const char* const records = p + sizeof(RunBits);
        const char* const bytes = records + holds * sizeof(text::LineRecord);
        std::uint32_t base = 0;
        for (std::uint32_t k = 0; k < holds; ++k) {
          text::LineRecord record;
          std::memcpy(&record, records + k * sizeof(text::LineRecord), sizeof record);
          // The records' starts count from somewhere before the run, while its bytes begin with
          // the first line, so the first start is taken off. With starts 5000 and 5040 the second
          // line lies at offset 40.
          base = k == 0 ? record.start : base;
          const std::uint32_t held = record.holds | bits.alwaysHeld;
          // Lines without any of the tag bits do not reach followLine. The bits in alwaysHeld are
          // added beforehand, so they count for every line of the run.
          if ((held & bits.tag) != 0) {
            followLine({bytes + (record.start - base), record.length}, runStep(held, bits));
          }
        }
        break;
      }
      case Told::kFinish:
      case Told::kFinishExtracted:
        finishSession(kind == Told::kFinishExtracted);
        break;
      case Told::kBeginLog:
        beginLogHere();
        break;
    }
    p += length;
  }
}

// Resets what belongs to one session. The last month, the year turns and the line before stay,
// because they reach across sessions: takeFirstLine looks for an announcement in the line that
// preceded the session.
void CallTracker::startSession() {
  current_ = CallRecord();
  connected_ = false;
  ended_ = false;
  endedNoConnect_ = false;
  firstLineAlone_ = false;
  lastStoredAnnounces_ = false;
  nodeFound_ = NodeFound::kNone;
}

void CallTracker::takeShortEndTime(std::string_view line) {
  copyTimeColumns(line, current_.end, current_.endSize);
}

// Counts the turns of the year in a log whose dates have none: a month lower than the one before
// means a new year. December (12) followed by January (1) adds one turn. Lines without a plausible
// day and month change nothing, and 0 in lastMonth_ means that no month was seen yet.
void CallTracker::takeNewLineDate(std::string_view line) {
  if (line.size() < 8 || !isDigit(line[2]) || !isDigit(line[3])) {
    return;
  }
  const int day = (line[2] - '0') * 10 + (line[3] - '0');
  const std::uint8_t month = monthNumber(line.substr(5, 3));
  if (day < 1 || day > 31 || month == 0) {
    return;
  }
  if (lastMonth_ != 0 && month < lastMonth_ && log_.yearTurns < 9999) {
    ++log_.yearTurns;
  }
  lastMonth_ = month;
  std::memcpy(lastMonthText_.data(), line.data() + 5, 3);
}

// Finds a number's place in the pool, with a small table of recent ones in front. The FNV-1a hash
// picks the slot, and the text there is compared, so two numbers that share a slot cost one more
// lookup but are never confused. Each slot must hold a number the current pool knows.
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

void CallTracker::takeFirstLine(std::string_view line, const TrackStep& step) {
  copyTimeColumns(line, current_.start, current_.startSize);
  if (line.size() >= 8 && isDigit(line[2]) && isDigit(line[3])) {
    const int day = (line[2] - '0') * 10 + (line[3] - '0');
    const std::uint8_t month = monthNumber(line.substr(5, 3));
    if (day >= 1 && day <= 31 && month != 0) {
      current_.day = static_cast<std::uint8_t>(day);
      current_.month = month;
      // Until buildCallReport settles the years, this field holds the count of year turns so far
      // and not a calendar year.
      current_.year = log_.yearTurns;
    }
  }
  // A line that connects and ends at once, without the begin marker, may be a whole session in
  // itself. record drops such a session when no second line joined it.
  firstLineAlone_ = !step.begin && step.connect && (step.end || step.noConnect);
  if (step.begin) {
    current_.toll = 1;
    const std::size_t at = findFolded(line, begin_.pattern.text);
    if (at != std::string_view::npos) {
      // All that follows the marker is the number, without blanks around it. A longer one is cut
      // to kMaxNumberBytes and counted, so two numbers that differ only beyond that length become
      // one.
      std::string_view number = text::trimmed(line.substr(at + begin_.pattern.text.size()), " \t");
      if (number.size() > kMaxNumberBytes) {
        number = number.substr(0, kMaxNumberBytes);
        ++log_.numbersCut;
      }
      current_.number = numberOf(number);
    }
    // The mailer line just before names the node it calls: held back, for a session whose
    // own lines name none.
    const std::string_view before(previous_.data(), previousSize_);
    if (const auto announced = announcedAddress(before, !previousCut_)) {
      // hasNode stays 0 here. record sets it at the end of the session if no other node was found,
      // and lookForNode overwrites the node when a line of the session names one.
      current_.node = *announced;
      current_.nodeFrom = static_cast<std::uint8_t>(NodeSource::kAnnounced);
    }
  }
}

// Looks for the node in a line of the session. An address in parentheses wins, even over one found
// earlier after the called text; the called text is tried only while nothing was found. Both
// searches go on to the next match when one holds no readable address.
void CallTracker::lookForNode(std::string_view line, bool mayCall, bool mayAnnounce) {
  for (std::size_t open = line.find('('); open != std::string_view::npos;
       open = line.find('(', open + 1)) {
    if (const auto address = addressInParentheses(line, open)) {
      current_.node = *address;
      current_.hasNode = 1;
      current_.nodeFrom = static_cast<std::uint8_t>(NodeSource::kSession);
      nodeFound_ = NodeFound::kInParentheses;
      return;
    }
  }
  if (nodeFound_ == NodeFound::kNone && mayCall && extract::containsFolded(line, called_)) {
    for (std::size_t at = findFolded(line, kCalled); at != std::string_view::npos;
         at = findFolded(line, kCalled, at + 1)) {
      std::size_t i = at + kCalled.size();
      if (const auto address = text::readNodeAddress(line, i)) {
        current_.node = *address;
        current_.hasNode = 1;
        current_.nodeFrom = static_cast<std::uint8_t>(NodeSource::kSession);
        nodeFound_ = NodeFound::kCalled;
        return;
      }
    }
  }
  // An announcement does not set this session's node, as it concerns the call that comes next. The
  // flag lets record take the line off again if a restart closes the session.
  if (mayAnnounce && extract::containsFolded(line, announced_) && announcedNode(line)) {
    lastStoredAnnounces_ = true;
  }
}

// Closes the current session and adds its record to the log. Node, end time and line count are put
// right first, since duration and billed seconds are worked out from the final times.
void CallTracker::record(bool extracted, CallClosed closed) {
  CallRecord& call = current_;
  if (call.lines == 1 && firstLineAlone_) {
    ++log_.oneLineSessions;
    startSession();
    return;
  }
  if (closed == CallClosed::kRestart && lastStoredAnnounces_ && call.lines > 1) {
    // The announcement of the next call is no part of this one.
    --call.lines;
    call.end = previousEnd_;
    call.endSize = previousEndSize_;
  }
  if (!call.hasNode && call.nodeSource() == NodeSource::kAnnounced) {
    call.hasNode = 1;
  } else if (!call.hasNode) {
    call.nodeFrom = static_cast<std::uint8_t>(NodeSource::kNone);
  }
  call.extracted = extracted ? 1 : 0;
  call.connected = connected_ ? 1 : 0;
  call.closedAs = static_cast<std::uint8_t>(closed);
  const std::int64_t duration = sessionSeconds(call.startTime(), call.endTime());
  call.durationS = static_cast<std::int32_t>(duration);
  call.billedS = call.toll ? static_cast<std::int32_t>(billedSeconds(duration)) : 0;
  log_.records.push_back(call);
  // call refers to current_, so the reset may only come after the record was copied into the log.
  startSession();
}

// Closes a session that no further line will continue. One that saw no end is marked as cut off by
// the end of the log. Without any line no record is made, but the state is still reset.
void CallTracker::finishSession(bool extracted) {
  if (current_.lines > 0) {
    const CallClosed closed = !ended_           ? CallClosed::kLogEnd
                              : endedNoConnect_ ? CallClosed::kNoConnect
                                                : CallClosed::kEnd;
    record(extracted, closed);
  }
  startSession();
}

void CallTracker::beginLogHere() {
  if (!log_.logs.empty()) {
    log_.logs.back().turnsAtEnd = log_.yearTurns;
  }
  // A session still open belongs to the log before, so its coming record is counted there: with 10
  // records held and a session open, the new log begins at record 11, without one at 10. The turns
  // at its end are filled in when the next log begins or the log is taken.
  log_.logs.push_back({log_.records.size() + (current_.lines > 0 ? 1 : 0), 0});
}

CallLog CallTracker::takeLog() {
  // The thread must be idle before log_ is touched. A session not yet finished stays in current_
  // and is not part of the log taken.
  settle();
  if (!log_.logs.empty()) {
    log_.logs.back().turnsAtEnd = log_.yearTurns;
  }
  // The remembered numbers belong to the pool that is about to leave. In the new pool, which holds
  // just the empty text, they would point past its end; kEmpty is valid in every pool.
  recentNumbers_.fill(text::TextPool::kEmpty);
  lastMonth_ = 0;
  lastMonthText_ = {};
  CallLog taken = std::move(log_);
  // A moved-from log is not fit for use: its pool may lack even the empty text. A newly made one
  // has it.
  log_ = CallLog();
  log_.records = text::RecordSpool<CallRecord>(recordMemoryBytes_);
  return taken;
}

// The month must be 1 to 12, as it indexes the table unchecked. February has 29 days in 2024 and
// 2000, but 28 in 1900, which divides by 100 and not by 400.
int lastDayOfMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
}

Period monthPeriod(int year, int month) {
  return Period{dayKey(year, month, 1), dayKey(year, month, lastDayOfMonth(year, month))};
}

// Takes "this", "last" or a form such as "2024-03". In January "last" is December of the year
// before.
std::optional<Period> namedMonth(std::string_view name, int todayYear, int todayMonth) {
  if (name == "this") {
    return monthPeriod(todayYear, todayMonth);
  }
  if (name == "last") {
    return todayMonth == 1 ? monthPeriod(todayYear - 1, 12)
                           : monthPeriod(todayYear, todayMonth - 1);
  }
  const bool form = name.size() == 7 && name[4] == '-' &&
                    std::all_of(name.begin(), name.begin() + 4, isDigit) && isDigit(name[5]) &&
                    isDigit(name[6]);
  if (!form) {
    return std::nullopt;
  }
  // The form was checked to be four and two digits, so stoi can neither throw nor overflow. Year
  // 0000 and months such as 00 or 13 are refused below.
  const int year = std::stoi(std::string(name.substr(0, 4)));
  const int month = std::stoi(std::string(name.substr(5, 2)));
  if (year < 1 || month < 1 || month > 12) {
    return std::nullopt;
  }
  return monthPeriod(year, month);
}

void addCents(std::int64_t& sum, std::int64_t cents) {
  // The builtin stores the wrapped sum on overflow, which is then replaced by the nearest limit. A
  // sum can overflow only when both parts have the same sign, so the sign of cents tells which
  // limit.
  if (__builtin_add_overflow(sum, cents, &sum)) {
    sum = cents < 0 ? std::numeric_limits<std::int64_t>::min()
                    : std::numeric_limits<std::int64_t>::max();
  }
}

// Expects a record that is already priced. Sessions that are no TOLL calls raise only the session
// count and the cost.
void CallTotals::add(const CallRecord& call) {
  ++sessions;
  if (call.toll) {
    ++tollCalls;
    connectedTollCalls += call.connected ? 1 : 0;
    tollSeconds += call.durationS;
    billedSeconds += call.billedS;
  }
  addCents(costCents, call.costCents);
}

namespace {

struct AddressHash {
  std::size_t operator()(const NodeAddress& a) const {
    // Zone and net, then node and point, are packed in pairs and mixed. In the return the
    // multiplication comes before the shift, so the low bits, which choose a bucket, come from
    // better mixed ones higher up.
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
    // The pointer is tested as well as the key, because lastKey_ starts with a value that a real
    // first key might equal.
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

namespace {

// The records read back a batch at a time, each handed to use.
constexpr std::size_t kRecordBatch = 1024;

// The node each dialled number reached in most of the records that name one of their own, the
// latest one of a tie: it books the TOLL records without a node.
class NumberBook {
 public:
  // The records are counted a part at a time on up to threads threads, and the parts added
  // up: the counts add, the latest record of a part after is the later one.
  NumberBook(const text::RecordSpool<CallRecord>& records, std::size_t threads) {
    // One part on one thread; else a few for each thread, so that they share the work evenly.
    const std::size_t wanted = threads <= 1 ? 1 : threads * 4;
    // Rounded up, and at least 1 so that an empty log does not divide by zero. With 1000 records
    // and 4 threads, 16 parts are wanted: 15 of 63 records and a last one of 55.
    const std::size_t part = std::max<std::size_t>(1, (records.size() + wanted - 1) / wanted);
    const std::size_t parts = (records.size() + part - 1) / part;
    std::vector<ByNumber> counted(parts);
    // Each part writes to its own element of counted, so no lock is needed; the shared records are
    // only read, possibly by several threads at once.
    forEachOnThreads(parts, threads, [&](std::size_t k) {
      const std::size_t first = k * part;
      const std::size_t count = std::min(part, records.size() - first);
      std::vector<CallRecord> batch(std::min(kRecordBatch, count));
      for (std::size_t at = first; at < first + count; at += kRecordBatch) {
        const std::size_t n = std::min(kRecordBatch, first + count - at);
        records.copyOut(at, n, batch.data());
        for (std::size_t i = 0; i < n; ++i) {
          const CallRecord& call = batch[i];
          // Only nodes that a session's own lines named are counted. Announced ones are weaker
          // evidence and do not decide for other calls.
          if (call.toll && call.number != text::TextPool::kEmpty &&
              call.nodeSource() == NodeSource::kSession) {
            add(counted[k], call.number, {call.node, 1, at + i + 1});
          }
        }
      }
    });
    ByNumber byNumber;
    for (const ByNumber& counts : counted) {
      for (const auto& [number, reached] : counts) {
        for (const Reached& r : reached) {
          add(byNumber, number, r);
        }
      }
    }
    // A record counts for one node, so no two nodes of a number share the same latest record and
    // the choice never depends on the order of the parts. If two nodes were each reached 3 times,
    // last at records 40 and 52, the second wins.
    for (const auto& [number, reached] : byNumber) {
      const Reached& best =
          *std::max_element(reached.begin(), reached.end(), [](const Reached& a, const Reached& b) {
            return a.count < b.count || (a.count == b.count && a.latest < b.latest);
          });
      best_.emplace(number, best.node);
    }
  }

  void book(CallRecord& call) const {
    if (best_.empty() || !call.toll || call.hasNode || call.number == text::TextPool::kEmpty) {
      return;
    }
    const auto found = best_.find(call.number);
    if (found == best_.end()) {
      return;
    }
    call.node = found->second;
    call.hasNode = 1;
    call.nodeFrom = static_cast<std::uint8_t>(NodeSource::kNumber);
  }

 private:
  // A node a number reached: how often, and the latest record (counted from 1) that did.
  struct Reached {
    NodeAddress node;
    std::int64_t count = 0;
    std::size_t latest = 0;
  };
  using ByNumber = std::unordered_map<std::uint32_t, std::vector<Reached>>;

  static void add(ByNumber& byNumber, std::uint32_t number, const Reached& more) {
    std::vector<Reached>& reached = byNumber[number];
    auto found = std::find_if(reached.begin(), reached.end(),
                              [&](const Reached& r) { return r.node == more.node; });
    if (found == reached.end()) {
      reached.push_back({more.node, 0, 0});
      // push_back may move the elements, so the iterator is taken anew.
      found = reached.end() - 1;
    }
    found->count += more.count;
    found->latest = std::max(found->latest, more.latest);
  }

  std::unordered_map<std::uint32_t, NodeAddress> best_;
};

// The flat rate's cost of a call; none when it does not fit 64-bit cents.
std::optional<std::int64_t> flatCost(const CallRecord& call, long double centsPerMinute) {
  if (!call.toll) {
    return 0;
  }
  try {
    // Whole billed minutes times the rate, rounded to cents; 4 minutes at 2.5 cents cost 10. A
    // result that does not fit makes roundToWhole throw, which becomes no cost here.
    return text::roundToWhole<std::int64_t>(centsPerMinute * (billedSeconds(call.durationS) / 60));
  } catch (const text::Failure&) {
    return std::nullopt;
  }
}

// Prices the calls by the flat rate and the tariffs: costs, billed seconds and the tariff's
// reasons.
class CallPricing {
 public:
  CallPricing(const ReportRequest& request, CallReport& report)
      : request_(request), report_(report) {
    centsPerMinute_ = request.costText.empty() ? 0.0L : text::numericValue(request.costText);
    // Its presence is what tells buildCallReport to add up the second tariff's costs.
    if (request.tariffs.size() > 1) {
      report.secondTotalCents = 0;
    }
  }

  // Prices the next record; under a tariff its reasons follow the ones before in
  // report.tariffing.
  void price(CallRecord& call) {
    // When there are tariffs, every path below adds exactly one entry to report.tariffing, even an
    // empty one, so that entry i goes with record i.
    const std::string_view number = report_.log.numbers.text(call.number);
    if (request_.pricer) {
      call.costCents = request_.pricer(call, number);
      if (!request_.tariffs.empty()) {
        report_.tariffing.push_back({});
      }
      return;
    }
    // The flat rate's cost stands unless the first tariff can place the call.
    std::optional<std::int64_t> cost = flatCostOf(call);
    CallTariffing reasons;
    if (call.toll && !request_.tariffs.empty()) {
      if (byTariff(*request_.tariffs[0].tariff, call, number)) {
        cost = price_.cents;
        call.billedS = static_cast<std::int32_t>(
            std::min<std::int64_t>(price_.billedSeconds, std::numeric_limits<std::int32_t>::max()));
        reasons.destination = report_.tariffTexts.intern(price_.destination);
        // The band indices, a byte each, are pooled as if they were a text; bandsText turns them
        // back into names.
        reasons.bands = report_.tariffTexts.intern(std::string_view(
            reinterpret_cast<const char*>(price_.bands.data()), price_.bands.size()));
        reasons.units = price_.units;
      }
      if (request_.tariffs.size() > 1) {
        // This overwrites price_, so everything needed from the first tariff must have been taken
        // out before. Its result goes into the reasons alone and leaves the call's own cost as it
        // is.
        const bool second = byTariff(*request_.tariffs[1].tariff, call, number);
        reasons.secondCents = second ? std::optional(price_.cents) : flatCostOf(call);
      }
    }
    if (!request_.tariffs.empty()) {
      report_.tariffing.push_back(reasons);
    }
    // A cost that is too large is stored as 0 and marked unknown, so the totals go on without it
    // while costsTooLarge counts it.
    call.costKnown = cost.has_value() ? 1 : 0;
    call.costCents = cost.value_or(0);
    report_.costsTooLarge += cost ? 0 : 1;
  }

 private:
  // The tariff's price of a TOLL call into price_; none when the tariff cannot place it (then
  // the flat rate prices it).
  bool byTariff(const Tariff& tariff, const CallRecord& call, std::string_view number) {
    nodeText_ = call.hasNode ? nodeText(call.node) : std::string();
    TariffCall priced;
    priced.year = call.year;
    priced.month = call.month;
    priced.day = call.day;
    // The seconds since midnight of the start time, read as the session's duration is.
    priced.startSecond = sessionSeconds("00:00:00", call.startTime());
    priced.durationSeconds = call.durationS;
    priced.number = number;
    priced.node = nodeText_;
    priced.connected = call.connected;
    // price_ may be read only after true: a failure can leave it without a price for this call.
    try {
      priceCall(tariff, priced, price_);
      return true;
    } catch (const text::Failure&) {
      return false;
    }
  }

  // The flat rate's cost of a call, worked out once for each length of the usual calls: the
  // cost depends on the billed minutes alone.
  std::optional<std::int64_t> flatCostOf(const CallRecord& call) {
    if (!call.toll) {
      return 0;
    }
    const std::int64_t minutes = billedSeconds(call.durationS) / 60;
    if (minutes < 0 || minutes >= static_cast<std::int64_t>(flatByMinutes_.size())) {
      return flatCost(call, centsPerMinute_);
    }
    // The flag tells a length not yet worked out from one whose cost is known not to fit. The
    // table covers 0 to 1439 minutes; longer calls are worked out each time.
    auto& known = flatByMinutes_[static_cast<std::size_t>(minutes)];
    if (!known.first) {
      known = {true, flatCost(call, centsPerMinute_)};
    }
    return known.second;
  }

  const ReportRequest& request_;
  CallReport& report_;
  long double centsPerMinute_ = 0;
  std::array<std::pair<bool, std::optional<std::int64_t>>, 1440> flatByMinutes_{};
  CallPrice price_;
  std::string nodeText_;
};

}  // namespace

CallReport buildCallReport(CallLog log, const ReportRequest& request) {
  CallReport report;
  report.tariffing = text::RecordSpool<CallTariffing>(request.recordMemoryBytes);
  report.period = request.period;
  report.scan = request.scan;
  report.scan.numbersCut = log.numbersCut;
  report.lastYear = request.lastYear;
  report.yearSource = request.yearSource;
  report.costText = request.costText;
  report.logs = request.logs;
  report.node = request.node;
  for (const PricingTariff& use : request.tariffs) {
    report.tariffs.push_back(
        {use.path, use.tariff->name, use.tariff->currency, use.tariff->bandNames});
  }
  std::vector<LogYear> logYears;
  for (std::size_t k = 0; k < request.scan.logs.size() && k < log.logs.size(); ++k) {
    logYears.push_back(
        {log.logs[k].firstRecord, request.scan.logs[k].year, log.logs[k].turnsAtEnd});
  }
  YearAssigner years(request.lastYear, log.yearTurns, logYears);
  // Must be built while log still holds the records, which are moved into the report just below.
  // The pricing, in turn, looks numbers up in report.log and so comes after the moves.
  const NumberBook numberBook(log.records, request.threads);
  // The records are completed in place, a batch at a time.
  report.log.records = std::move(log.records);
  report.log.numbers = std::move(log.numbers);
  report.log.numbersCut = log.numbersCut;
  report.log.oneLineSessions = log.oneLineSessions;
  report.log.yearTurns = log.yearTurns;
  report.log.logs = std::move(log.logs);
  CallPricing pricing(request, report);

  std::unordered_map<NodeAddress, CallTotals, AddressHash> nodes;
  std::map<int, CallTotals> months;
  GroupAdder<NodeAddress, decltype(nodes)> nodeAdder(nodes);
  GroupAdder<int, decltype(months)> monthAdder(months);
  CallTotals noNode;
  CallTotals undated;
  TollTotals summary;
  const auto complete = [&](CallRecord& call, std::size_t i, std::size_t count) {
    years.assign(call, i);
    // Only the last record can be the one that the stop of the scan cut short; earlier records
    // with that mark ended with their own log.
    if (i + 1 == count && request.scan.stopped && call.closed() == CallClosed::kLogEnd) {
      call.closedAs = static_cast<std::uint8_t>(CallClosed::kStopped);
    }
    numberBook.book(call);
    pricing.price(call);
  };
  const auto add = [&](const CallRecord& call, std::size_t i) {
    // Both ends of the period are included. A record outside it, or without a date, is still
    // completed and written back, but enters neither the list of calls nor any total.
    if (request.period) {
      const std::int32_t day = dayKey(call.year, call.month, call.day);
      if (!call.dated() || day < request.period->from || day > request.period->to) {
        return;
      }
    }
    report.calls.push_back(i);
    report.totals.add(call);
    if (report.secondTotalCents) {
      // back() is the entry just added for this very record, so add must run before the next
      // record is priced.
      addCents(*report.secondTotalCents, report.tariffing.back().secondCents.value_or(0));
    }
    if (call.extracted) {
      report.extracted.add(call);
      ++summary.sessionsExtracted;
      if (call.toll) {
        ++summary.tollCalls;
        summary.tollSeconds += call.durationS;
        summary.billedSeconds += billedSeconds(call.durationS);
      }
    }
    if (call.hasNode) {
      nodeAdder.add(call.node, call);
    } else {
      noNode.add(call);
    }
    if (call.dated()) {
      // The key makes March 2024 into 202403, so the ordered map lists the months by date; the
      // division and remainder further down take it apart again.
      monthAdder.add(call.year * 100 + call.month, call);
    } else {
      undated.add(call);
    }
  };
  text::RecordSpool<CallRecord>& records = report.log.records;
  const std::size_t count = records.size();
  std::vector<CallRecord> batch(std::min(kRecordBatch, count));
  for (std::size_t first = 0; first < count; first += kRecordBatch) {
    const std::size_t n = std::min(kRecordBatch, count - first);
    records.copyOut(first, n, batch.data());
    for (std::size_t k = 0; k < n; ++k) {
      complete(batch[k], first + k, count);
      add(batch[k], first + k);
    }
    // Puts the completed batch back in place, so that no more than 1024 records are held here at a
    // time.
    records.overwrite(first, n, batch.data());
  }
  // The summary block bills by the minute whatever the tariff.
  report.extracted.billedSeconds = summary.billedSeconds;
  // A summary cost that cannot be worked out leaves that one field empty and does not stop the
  // report.
  try {
    report.extractedSummaryCents = summaryCostCents(summary, request.costText);
  } catch (const text::Failure&) {
    report.extractedSummaryCents.reset();
  }
  std::vector<std::pair<NodeAddress, CallTotals>> byAddress(nodes.begin(), nodes.end());
  // The hash map has no useful order; sorting by address makes the list the same on each run.
  // Calls without a node follow in one row with an empty name.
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
  return report;
}

std::string dateText(const CallRecord& call) {
  // Stricter than logDateText, which also writes a date whose validDate is not set.
  if (!call.dated() || !call.validDate) {
    return {};
  }
  return text::dateText(call.year, call.month, call.day);
}

std::string logDateText(const CallRecord& call) {
  if (!call.dated()) {
    return {};
  }
  constexpr std::string_view kNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (call.day > 99 || call.month > 12) {
    // No day of the log's dates; written all the same.
    char text[8];
    std::snprintf(text, sizeof text, "%02d ", call.day);
    // The start is limited to the length of the names: month 13 gives 36, where substr returns an
    // empty text instead of throwing.
    return std::string(text) + std::string(kNames.substr(
                                   std::min<std::size_t>((call.month - 1u) * 3, kNames.size()), 3));
  }
  // Day 7 of month 3 gives '0', '7', a blank and the letters from index 6, "07 Mar". The array has
  // no closing zero, so its length is passed on.
  const char text[6] = {static_cast<char>('0' + call.day / 10 % 10),
                        static_cast<char>('0' + call.day % 10),
                        ' ',
                        kNames[(call.month - 1u) * 3],
                        kNames[(call.month - 1u) * 3 + 1],
                        kNames[(call.month - 1u) * 3 + 2]};
  return std::string(text, sizeof text);
}

std::string_view closedName(CallClosed closed) {
  switch (closed) {
    case CallClosed::kEnd:
      return "end";
    case CallClosed::kNoConnect:
      return "no-connect";
    case CallClosed::kRestart:
      return "restart";
    case CallClosed::kLogEnd:
      return "log-end";
    case CallClosed::kStopped:
      break;
  }
  return "stopped";
}

std::string_view nodeSourceName(NodeSource source) {
  switch (source) {
    case NodeSource::kSession:
      return "session";
    case NodeSource::kAnnounced:
      return "announced";
    case NodeSource::kNumber:
      return "number";
    case NodeSource::kNone:
      break;
  }
  return {};
}

std::string bandsText(const CallReport& report, std::uint32_t bands) {
  std::string out;
  // The names come from the first tariff, as only its bands are stored in the reasons.
  const std::vector<std::string>* names =
      report.tariffs.empty() ? nullptr : &report.tariffs.front().bandNames;
  for (const char band : report.tariffTexts.text(bands)) {
    // Unsigned, so that an index above 127 does not turn negative. With the names day, night and
    // weekend, the bytes 0 and 2 give "day+weekend"; an index without a name is written as a
    // number.
    const auto index = static_cast<unsigned char>(band);
    if (!out.empty()) {
      out += '+';
    }
    out += names != nullptr && index < names->size() ? (*names)[index] : std::to_string(index);
  }
  return out;
}

// Tells whether the same call could cost something else on another date: through holidays, a
// second set of prices, or a weekday that differs from the first.
bool pricesByDate(const Tariff& tariff) {
  if (!tariff.holidays.empty() || tariff.hasYearlyHolidays || tariff.prices.size() > 1) {
    return true;
  }
  for (std::size_t day = 1; day * kMinutesPerDay < tariff.week.size(); ++day) {
    // Compares a full day of minutes, so the week must hold whole days; an empty week runs no
    // comparison.
    if (!std::equal(tariff.week.begin(), tariff.week.begin() + kMinutesPerDay,
                    tariff.week.begin() + static_cast<std::ptrdiff_t>(day * kMinutesPerDay))) {
      return true;
    }
  }
  return false;
}

}  // namespace vortelin::toll
