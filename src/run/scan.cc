#include "run/scan.h"

#include <algorithm>
#include <span>

#include "extract/extract_file.h"

namespace vortelin::run {
namespace {

// How many lines ahead of the one being handled a run of lines read ahead asks for the bytes of
// a line (see takeRun in scanLines).
constexpr std::size_t kPrefetchLines = 8;

// Paints a frame when one is due, with everything held back drawn first.
void paintIfDue(screen::StatusDisplay& display, const ScanPorts& ports) {
  if (ports.frameDue && ports.frameDue() && ports.paint) {
    ports.paint(display.console());
  }
}

// True when the next key is Escape.
bool escapePressed(const ScanPorts& ports) { return ports.pollKey && ports.pollKey() == "\x1b"; }

// The number of a signal that asks the run to end, or 0.
int signalPending(const ScanPorts& ports) {
  return ports.pendingSignal ? ports.pendingSignal() : 0;
}

}  // namespace

bool lookOutside(screen::StatusDisplay& display, const ScanPorts& ports) {
  if (const int signalNumber = signalPending(ports); signalNumber != 0) {
    throw text::SignalEnded{signalNumber};
  }
  paintIfDue(display, ports);
  return escapePressed(ports);
}

namespace {

// Follows one mailer line through the step the detector took on it and the marks it found; the
// session it ended was finished by flushSession before.
void followMailerLine(toll::CallTracker& tracker, const extract::DetectStep& step,
                      const extract::LineMarks& marks, std::string_view line, std::uint32_t holds) {
  tracker.follow(line, {step.emptied, step.stored, step.begin, step.connect && !step.begin,
                        marks.end, marks.noConnect, holds});
}

// One mailer line with its marks: the detector says what becomes of the session, and the
// buffer and the tracker follow. inPlace, when not empty, is the line followed by its CR LF where
// the reader holds it until the buffer is settled: the buffer then keeps no copy of it.
void detectMailerLine(Scan& scan, ExtractWriter& writer, screen::StatusDisplay& display,
                      std::string_view line, const extract::LineMarks& marks,
                      extract::CommonText common, text::Spool* wholeLine, std::uint32_t holds,
                      std::string_view inPlace) {
  const extract::DetectStep step = extract::detectMarks(scan.detector, marks);
  if (step.flushed) {
    flushSession(scan, writer, display);
  }
  if (step.emptied) {
    extract::emptyBuffer(scan.buffer);
  }
  if (step.stored) {
    if (step.emptied || scan.buffer.lineCount == 0) {
      // The session starts here: a run that remembers its logs resumes here while it is open.
      scan.sessionLog = scan.logNumber;
      scan.sessionOffset = scan.lineStart;
      scan.sessionRotations = scan.rotatedLogs.size();
      // Of a line held whole, the marks tell the filter what a search of it would.
      scan.buffer.firstBeginKnown = wholeLine == nullptr;
      scan.buffer.firstBegins = marks.begin;
    }
    if (!inPlace.empty()) {
      extract::storeFollowingLine(scan.buffer, inPlace, line, scan.keys, step.connect, common);
    } else {
      extract::storeLine(scan.buffer, line, scan.keys, step.connect, common, wholeLine);
    }
  }
  if (scan.tracker) {
    followMailerLine(*scan.tracker, step, marks, line, holds);
  }
}

}  // namespace

screen::ProgressCounts progressCounts(const Scan& scan) {
  return {scan.counters.bytesRead, scan.counters.logSize, scan.counters.linesRead,
          scan.totals.sessionsExtracted};
}

void prepareScan(Scan& scan, const extract::SessionMarkers& markers, std::string_view nodeAddress,
                 std::string_view nodeShort, text::Clock clock, bool report, bool trackerThread) {
  scan.stamper.clock = std::move(clock);
  scan.needles = extract::lineNeedles(markers);
  scan.keys = extract::nodeKeys(nodeAddress, nodeShort);
  scan.detector.inSession = false;
  scan.detector.endSeen = false;
  if (report) {
    scan.tracker = std::make_unique<toll::CallTracker>(markers.beginText, text::kRecordMemoryBytes,
                                                       trackerThread ? toll::kTrackBatchBytes : 0);
  }
}

bool scanLines(Scan& scan, text::LineReader& reader, ExtractWriter& writer,
               screen::StatusDisplay& display, const ScanPorts& ports) {
  reader.signalPending = [&ports] { return signalPending(ports); };
  // A line too long for memory goes to the session by way of a spill file, as the session does.
  reader.longLineBytes = text::kSpoolMemoryBytes;
  // The reader's pass over the bytes answers for the tag, the markers and the node's common
  // text, so that no line is searched again.
  const extract::WatchedNeedles watched = extract::watchNeedles(reader, scan.needles);
  const std::uint32_t commonBit = text::watchFor(reader, scan.keys.common.pattern.text);
  if (scan.tracker) {
    // And the calls report's tracker looks for a node's address only where a line may name one.
    scan.tracker->watchBits(text::watchFor(reader, toll::kCalledText),
                            text::watchFor(reader, toll::kAnnouncedText));
  }
  // The threads reading ahead test the lines that hold it against the keys, so that this thread
  // does not.
  text::testLinesAhead(
      reader, commonBit,
      [](const void* keys, std::string_view text) {
        return extract::commonLineMentionsNode(text, *static_cast<const extract::NodeKeys*>(keys));
      },
      &scan.keys);
  // And they leave the long runs of lines without the tag out of their records: this thread
  // counts those a run at a time from the bytes (see skipLinesWithout).
  text::recordLinesAheadHolding(reader, watched.tag);
  // What a line's bits tell of whether it mentions the node; tested: they hold the test of the
  // threads reading ahead.
  const auto commonOf = [commonBit](std::uint32_t holds, bool tested) {
    if (commonBit == 0) {
      return extract::CommonText::kUnknown;
    }
    if ((holds & commonBit) == 0) {
      return extract::CommonText::kAbsent;
    }
    if (!tested) {
      return extract::CommonText::kHeld;
    }
    return (holds & text::kLineTestBit) != 0 ? extract::CommonText::kMentionsNode
                                             : extract::CommonText::kAbsent;
  };
  bool escaped = false;
  if (ports.waiting) {
    // Keys and frames by time, also while the log pauses: Escape then ends the log at what has
    // arrived.
    reader.waiting = [&scan, &display, &ports, &escaped](bool idle) {
      ports.waiting(idle);
      // The panel counts the lines that came before the pause, a session's lines too.
      screen::updateProgress(display, progressCounts(scan));
      if (ports.showProgress) {
        ports.showProgress(progressCounts(scan));
      }
      paintIfDue(display, ports);
      escaped = escaped || escapePressed(ports);
      return escaped && idle;
    };
  }
  RunCounters& counters = scan.counters;
  text::ReadLine line;
  const bool viewOn = display.viewOn();
  reader.bellsWanted = viewOn;
  bool readAny = false;
  std::uint32_t linesUntilLook = 1;
  // The look outside the scan, once kLinesPerLook lines have been read since the one before.
  const auto look = [&] {
    linesUntilLook = kLinesPerLook;
    if (scan.detector.inSession) {
      // The panel moves inside a long session too, at each look.
      screen::updateProgress(display, progressCounts(scan));
    }
    if (ports.showProgress) {
      ports.showProgress(progressCounts(scan));
    }
    escaped = lookOutside(display, ports) || escaped;
  };
  // Counts a run of lines taken at once (bytes, the text of all of them; lastStart, where the
  // last one starts in it), shows it outside a session, and looks outside when a look is due.
  const auto countRun = [&](std::string_view bytes, std::size_t lines, std::size_t lastStart) {
    if (scan.decoder == nullptr) {
      counters.bytesRead += static_cast<std::int64_t>(bytes.size());
    } else {
      counters.bytesRead =
          scan.bytesBefore + static_cast<std::int64_t>(scan.decoder->compressedBytesTaken());
    }
    counters.linesRead += static_cast<std::int64_t>(lines);
    scan.lineStart = scan.logOffset + lastStart;
    scan.logOffset += bytes.size();
    if (!scan.detector.inSession) {
      if (viewOn) {
        screen::showViewRunLater(display, {}, bytes, lines, screen::kNormalColour);
      }
      screen::updateProgress(display, progressCounts(scan));
    }
    linesUntilLook -= static_cast<std::uint32_t>(lines);
    if (linesUntilLook == 0) {
      look();
    }
  };
  bool untaggedBefore = true;  // the line before held no tag: a run without it may follow
  // One line as read: true when the scan ends after it. inPlace: its line end is CR LF, which
  // follows its text where the reader holds it until the buffer is settled.
  const auto handle = [&](const text::ReadLine& got, bool tested, bool inPlace) {
    if (scan.decoder == nullptr) {
      counters.bytesRead += static_cast<std::int64_t>(got.bytesTaken);
    } else {
      counters.bytesRead =
          scan.bytesBefore + static_cast<std::int64_t>(scan.decoder->compressedBytesTaken());
    }
    scan.lineStart = scan.logOffset;
    scan.logOffset += got.bytesTaken;
    counters.linesRead += 1;
    untaggedBefore = !extract::holdsTag(got, watched, scan.needles);
    if (!untaggedBefore) {
      detectMailerLine(
          scan, writer, display, got.text, extract::marksOfLine(got, watched, scan.needles),
          commonOf(got.holds, tested && !got.spilled), got.spilled ? &reader.longLine : nullptr,
          got.holds,
          inPlace ? std::string_view(got.text.data(), got.text.size() + 2) : std::string_view());
    }
    if (!scan.detector.inSession) {
      if (viewOn && inPlace && got.text.size() <= screen::kLongestLineInRun) {
        // With its line end, where it stays: the lines before and after it join it in one run.
        screen::showViewRunLater(display, {},
                                 std::string_view(got.text.data(), got.text.size() + 2), 1,
                                 screen::kNormalColour);
      } else if (viewOn) {
        screen::showViewLineLater(display, got.text, screen::kNormalColour);
      }
      screen::updateProgress(display, progressCounts(scan));
    }
    if (--linesUntilLook == 0) {
      look();
    }
    if (got.lastLine && !reader.cutShort) {
      return true;
    }
    if (escaped) {
      counters.stopped = true;
      return true;
    }
    return false;
  };
  // Runs of lines that only count, or only go into the session being collected, are taken
  // in one go when every needle the detector asks for has its bit.
  const bool runsTaken = watched.tag != 0 && watched.begin != 0 && watched.connect != 0 &&
                         watched.end != 0 && watched.noConnect != 0 && scan.decoder == nullptr;
  // The lines from the first-th of the records on that do nothing but count, or, in a session
  // whose end has not come, are mailer lines without the begin marker (and with the connect
  // marker only once the session's begin line was seen), which are stored (the run ends after a
  // line with the end or no-connect marker); up to the next look.
  // Returns how many, and adds the bytes they take to bytes. Stored lines stay in the unit
  // until the buffer is settled.
  const auto takeRun = [&](const text::RecordedLines& recorded, std::size_t first,
                           std::size_t& bytes) {
    const std::span<const text::LineRecord> records = recorded.records.subspan(first);
    const char* const unit = recorded.bytes;
    extract::DetectorState& state = scan.detector;
    extract::SessionBuffer& buffer = scan.buffer;
    const bool storing = state.inSession && !state.endSeen && buffer.lineCount > 0;
    const std::size_t limit = std::min<std::size_t>(records.size(), linesUntilLook);
    std::uint32_t at = records.front().start;
    std::uint32_t lastStart = at;
    std::size_t n = 0;
    while (n < limit && records[n].start == at) {
      const text::LineRecord& record = records[n];
      // Another processor read the unit: its lines come from that processor's cache, which
      // takes far longer than the work on them unless asked for ahead.
      if (n + kPrefetchLines < records.size()) {
        __builtin_prefetch(unit + records[n + kPrefetchLines].start);
      }
      const std::uint32_t holds = record.holds | recorded.alwaysHeld;
      bool ends = false;
      if ((holds & watched.tag) != 0) {
        // A connect line restarts a session that no begin line opened.
        const bool connect = (holds & watched.connect) != 0;
        if (!storing || (holds & watched.begin) != 0 || (connect && !state.beginSeen)) {
          break;
        }
        const std::string_view text(unit + record.start, record.length);
        const extract::CommonText common = commonOf(holds, recorded.tested);
        if (record.taken == record.length + 2) {
          // Its line end is CR LF: the unit holds it as the buffer stores it.
          extract::storeFollowingLine(buffer, std::string_view(text.data(), record.taken), text,
                                      scan.keys, connect, common);
        } else {
          extract::storeLine(buffer, text, scan.keys, connect, common);
        }
        const extract::LineMarks marks{false, false, (holds & watched.end) != 0,
                                       (holds & watched.noConnect) != 0};
        ends = marks.end || marks.noConnect;
      }
      lastStart = at;
      at += record.taken;
      ++n;
      if (ends) {
        state.endSeen = true;
        break;
      }
    }
    if (n > 0) {
      if (scan.tracker) {
        // The mailer lines of the run, each stored as a line without the begin marker.
        scan.tracker->followRun(
            unit, records.first(n),
            {watched.tag, watched.connect, watched.end, watched.noConnect, recorded.alwaysHeld});
      }
      const std::uint32_t taken = at - records.front().start;
      bytes += taken;
      countRun(std::string_view(unit + records.front().start, taken), n,
               lastStart - records.front().start);
    }
    return n;
  };
  // The run before ended at the next look, not at a line that it could not take: the run may
  // well go on, and the records of the lines after it are not asked for first.
  bool runMayGoOn = false;
  const auto scanAll = [&] {
    for (;;) {
      // The lines that threads reading ahead found are taken in one go, without a call of the
      // reader for each.
      // (A reader that makes no records, from memory or from a decoder, is not asked.)
      const text::RecordedLines recorded = !runMayGoOn && text::mayHaveRecords(reader)
                                               ? text::recordedLines(reader)
                                               : text::RecordedLines{};
      // A line without the tag, only counted (and shown outside a session), starts a run that
      // one pass over the bytes counts (below), without a look at each record.
      const bool runWithoutTag =
          !recorded.records.empty() && watched.tag != 0 &&
          ((recorded.records.front().holds | recorded.alwaysHeld) & watched.tag) == 0;
      if (runWithoutTag) {
        untaggedBefore = true;
      } else if (!recorded.records.empty()) {
        readAny = true;
        const std::span<const text::LineRecord> records = recorded.records;
        std::size_t count = 0;
        std::size_t bytes = 0;
        std::uint32_t at = records.front().start;
        bool ended = false;
        while (!ended && count < records.size() && records[count].start == at) {
          if (runsTaken) {
            if (const std::size_t run = takeRun(recorded, count, bytes); run > 0) {
              count += run;
              at = records[count - 1].start + records[count - 1].taken;
              if (escaped) {
                counters.stopped = true;
                ended = true;
              }
              continue;
            }
          }
          const text::LineRecord& record = records[count];
          line.text = std::string_view(recorded.bytes + record.start, record.length);
          line.holds = record.holds | recorded.alwaysHeld;
          line.bytesTaken = record.taken;
          line.lastLine = false;
          line.spilled = false;
          ++count;
          bytes += record.taken;
          at += record.taken;
          ended = handle(line, recorded.tested, record.taken == record.length + 2);
        }
        text::skipRecordedLines(reader, count, bytes);
        if (ended) {
          return;
        }
        // The records may leave out the lines without the tag: a run of them may come next.
        untaggedBefore = true;
        continue;
      }
      if (untaggedBefore && watched.tag != 0) {
        // Lines without the tag are only counted, and shown outside a session: a run of them at
        // once, up to the next look; the threads reading ahead counted those they left out of
        // their records. The run starts where the reader's unread bytes do.
        const char* const runStart = reader.window.data();
        const std::uint32_t mostLines = linesUntilLook;
        text::LineRun run = text::skipLeftOutLines(reader, watched.tag, mostLines);
        if (run.lines == 0) {
          run = text::skipLinesWithout(reader, watched.tag, mostLines);
        }
        if (run.lines > 0) {
          readAny = true;
          runMayGoOn = run.lines == mostLines;
          countRun(std::string_view(runStart, run.bytes), run.lines, run.lastStart);
          if (escaped) {
            counters.stopped = true;
            return;
          }
          continue;
        }
        if (runMayGoOn) {
          // It does not: the next line is asked for as any other.
          runMayGoOn = false;
          continue;
        }
      }
      // The reader may go on to its next unit: stored and shown lines still in this one are
      // copied first.
      extract::settleBuffer(scan.buffer);
      screen::keepViewLines(display);
      const bool read = text::readLine(reader, line);
      screen::viewBytesWithoutBells(display, reader.bellFree);
      if (!read) {
        return;
      }
      readAny = true;
      if (handle(line, false, false)) {
        return;
      }
    }
  };
  try {
    screen::viewBytesWithoutBells(display, reader.bellFree);
    scanAll();
  } catch (...) {
    // The reader's units go with it: the session and the view window keep their lines all the
    // same.
    extract::settleBuffer(scan.buffer);
    screen::keepViewLines(display);
    screen::viewBytesWithoutBells(display, {});
    throw;
  }
  extract::settleBuffer(scan.buffer);
  screen::keepViewLines(display);
  screen::viewBytesWithoutBells(display, {});
  reader.waiting = nullptr;
  reader.signalPending = nullptr;
  if (reader.cutShort) {
    // Escape while the log paused.
    counters.stopped = true;
  }
  if (reader.endMarkSeen && counters.bytesRead < counters.logSize) {
    // Whatever follows the end-of-file character is no part of the log but was taken all the
    // same: the count reaches the log's size.
    counters.bytesRead = counters.logSize;
    screen::updateProgress(display, progressCounts(scan));
  }
  if (counters.logSize == kSizeUnknown && (reader.physicalEnd || reader.endMarkSeen) &&
      !reader.cutShort) {
    counters.logSize = counters.bytesRead;
    screen::updateProgress(display, progressCounts(scan));
  }
  return readAny;
}

void flushSession(Scan& scan, ExtractWriter& writer, screen::StatusDisplay& display) {
  extract::SessionBuffer& buffer = scan.buffer;
  if (buffer.lineCount > 0) {
    const extract::SessionVerdict verdict = extract::judgeSession(buffer, scan.needles);
    if (verdict.extracted) {
      // Its lines go to the extract from where they are: those the buffer holds, then those
      // still in the reader's memory.
      addSessionBlock(writer, extract::makeLogStamp(scan.stamper, '!'),
                      extract::sessionHeadLines(verdict.toll), buffer.lines, buffer.unsettled);
      toll::addExtractedSession(scan.totals, verdict.startTime, verdict.endTime, verdict.toll);
    }
    if (display.viewOn()) {
      const int colour = verdict.extracted ? screen::kHighlightColour : screen::kNormalColour;
      const text::Spool& spool = buffer.lines;
      if (spool.fileBytes == 0 && spool.blocks.empty() &&
          spool.memory.size() + buffer.unsettled.size() <= extract::kLongestHandedLine) {
        // Whole lines, each with its CR LF, none longer than a line handed out: those the buffer
        // holds, then those still in the reader's memory.
        screen::showViewRunLater(
            display, std::string_view(spool.memory.data(), spool.memory.size()), buffer.unsettled,
            static_cast<std::uint64_t>(buffer.lineCount), colour);
      } else {
        extract::settleBuffer(buffer);
        extract::forEachStoredLine(buffer, [&display, colour](std::string_view stored) {
          screen::showViewLine(display, stored, colour);
        });
      }
    }
    if (scan.tracker) {
      scan.tracker->finish(verdict.extracted);
    }
    if (scan.sessionFinished) {
      scan.sessionFinished(verdict);
    }
  }
  screen::updateProgress(display, progressCounts(scan));
  extract::emptyBuffer(buffer);
}

void flushPendingSession(Scan& scan, ExtractWriter& writer, screen::StatusDisplay& display) {
  if (scan.buffer.lineCount > 0) {
    flushSession(scan, writer, display);
  }
}

}  // namespace vortelin::run
