// The scan: one pass over the lines of a log, cut into sessions by the detector, each finished
// session judged, written to the extract file when it mentions the node, summed into the toll
// totals and followed by the calls report.
//
// A Scan holds everything that lives from the first log line to the wrap-up. Its entry point,
// scanLines, takes one reader, the extract writer, the display and the ports to the outside; it
// may be called once per log in turn, and a session still open at the end of one log goes on into
// the next (flushPendingSession finishes it at the wrap-up).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/log_stamp.h"
#include "extract/node_keys.h"
#include "extract/session_buffer.h"
#include "extract/session_detector.h"
#include "extract/session_filter.h"
#include "extract/session_markers.h"
#include "run/counters.h"
#include "run/extract_writer.h"
#include "run/log_state.h"
#include "screen/console.h"
#include "screen/status_screen.h"
#include "text/clock.h"
#include "text/compressed_input.h"
#include "text/line_reader.h"
#include "toll/call_report.h"
#include "toll/toll_totals.h"

namespace vortelin::run {

// How many log lines share one look outside the scan: at the signals, whether a frame is due,
// and the keys. At ten million lines a second 64 lines take a few microseconds, far below what
// a key press or a frame can tell apart.
inline constexpr std::uint32_t kLinesPerLook = 64;

// What the run asks of the world outside its files: the clock, the signals, and the terminal at
// each look outside the scan. An empty member is never asked, so a run can be driven in-process
// with only a clock.
struct ScanPorts {
  // The date and the time of day: the stamps of the extract file and the run's time.
  text::Clock clock;
  // The number of a signal that asks the run to end, or 0.
  std::function<int()> pendingSignal;
  // Monotonic time in nanoseconds, for how long a followed log has rested.
  std::function<std::int64_t()> monotonicNanos;
  // True when a frame of the screen should be painted now.
  std::function<bool()> frameDue;
  // Paints the console's current state.
  std::function<void(const screen::Console&)> paint;
  // The next key without waiting: empty when none, 27 for Escape. Empty: no key is read.
  std::function<std::string()> pollKey;
  // Told while the scan waits for its log (idle) and before each read of it, after which a due
  // frame is painted and a key polled: the screen and the keys stay live on a log that pauses.
  std::function<void(bool idle)> waiting;
  // Told the panel's counts at each look outside the scan and while it waits, for a progress
  // line beside (or instead of) the status display; it decides how often to show them.
  std::function<void(const screen::ProgressCounts&)> showProgress;
  // Told before the scan that the log comes through standard input, whose bytes are then no
  // keys. Empty: no key is read at all then.
  std::function<void()> logTakesInput;
};

struct Scan {
  Scan() = default;
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  extract::LineNeedles needles;
  extract::NodeKeys keys;
  extract::DetectorState detector;
  extract::SessionBuffer buffer;
  extract::LogStamper stamper;
  toll::TollTotals totals;
  RunCounters counters;
  // Follows the sessions for the calls report; none when no report is asked for.
  std::unique_ptr<toll::CallTracker> tracker;
  // The decoder of a compressed log while it is scanned: the byte count follows its compressed
  // bytes. None for a log read as it stands.
  const text::DecodedText* decoder = nullptr;
  std::int64_t bytesBefore = 0;  // the bytes of the logs before the one being decoded
  // Where the scan stands: the log being read (from 0), the offset in its text after the last
  // line and before it, and the log and offset where the session being collected began.
  std::size_t logNumber = 0;
  std::uint64_t logOffset = 0;
  std::uint64_t lineStart = 0;
  std::size_t sessionLog = 0;
  std::uint64_t sessionOffset = 0;
  // The files a followed log's path named before rotation put a new one there, oldest first,
  // each with where the scan left it; the session being collected began in the one of them its
  // count of rotations names, or in the file followed now when it names none.
  std::vector<LogMark> rotatedLogs;
  std::size_t sessionRotations = 0;
  // Told of every session the detector finishes, extracted or not, after it was handled.
  std::function<void(const extract::SessionVerdict&)> sessionFinished;
};

// Makes the scan ready for the markers and the node: stamps from clock, the needles and the
// search keys made, no session open. A tracker for the calls report is made when report is set;
// it follows the sessions on a thread of its own when trackerThread is set, else on the scan's.
void prepareScan(Scan& scan, const extract::SessionMarkers& markers, std::string_view nodeAddress,
                 std::string_view nodeShort, text::Clock clock, bool report,
                 bool trackerThread = true);

// Reads every line of the reader, hands mailer lines to the session detector and shows the
// others, until the last line or Escape (counters.stopped). Returns false when the reader held
// no line. A signal that ports.pendingSignal reports ends the scan with SignalEnded. The scan
// looks at signals, frames and keys after its first line and then after every
// kLinesPerLook-th (and, through ports.waiting, before each read of the log), so in a scan
// without that port Escape taken at the k-th look ends it after line (k - 1) * kLinesPerLook
// + 1. At the input's end the byte count takes what follows an end-of-file character, and a log
// of no known size gets the bytes read as its size. The reader is made to watch for the tag,
// the markers and the node's common text.
bool scanLines(Scan& scan, text::LineReader& reader, ExtractWriter& writer,
               screen::StatusDisplay& display, const ScanPorts& ports);

// Looks outside the scan (see scanLines for when): a signal ends the run with SignalEnded, a
// frame is painted when one is due, and a key is taken. Returns true when the key was Escape.
bool lookOutside(screen::StatusDisplay& display, const ScanPorts& ports);

// Finishes the session in the buffer: judges it, adds its block to the extract file and its
// call to the toll totals when it mentions the node, shows its lines, ends the call the tracker
// follows, tells scan.sessionFinished, updates the panel, and empties the buffer. An empty
// buffer only updates the panel.
void flushSession(Scan& scan, ExtractWriter& writer, screen::StatusDisplay& display);

// The wrap-up's flush: a session still in the buffer at the end of the last log or on Escape is
// finished like any other.
void flushPendingSession(Scan& scan, ExtractWriter& writer, screen::StatusDisplay& display);

// The values the progress panel shows now.
screen::ProgressCounts progressCounts(const Scan& scan);

}  // namespace vortelin::run
