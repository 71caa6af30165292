// A seeded generator of realistic mailer logs for benchmarks: outgoing and incoming sessions of
// many nodes, failed tries, program starts, and lines of other programs sharing the file, all
// with CR LF line ends. A log may have a hub: one node that takes part in a given share of the
// calls, as the system's hub does in the log of a point or leaf system.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>

namespace vortelin::bench {

// Appends one log line with its stamp to out.
inline void logLine(std::string& out, char flag, int day, int seconds, const char* tag,
                    const std::string& text) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%c %02d %s %02d:%02d:%02d %s ", flag, day % 28 + 1,
                kMonths[(day / 28) % 12], seconds / 3600 % 24, seconds / 60 % 60, seconds % 60,
                tag);
  out += stamp;
  out += text;
  out += "\r\n";
}

// The hub's address in a generated log, and its share of the calls in percent (0: no hub).
struct Hub {
  std::string address = "2:345/6";
  int percent = 0;
};

// Appends one call (or other event) at a time of day to out; the node of most calls is drawn
// from a few hundred, so a node of interest appears in a small share of the sessions, and the
// hub in its share of them.
inline void logEvent(std::string& out, std::mt19937_64& random, int day, int& seconds,
                     const Hub& hub = {}) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::uniform_int_distribution<int> node(1, 400);
  int kind = pick(random);
  int n = node(random);
  std::string address = "1:234/" + std::to_string(n);
  // Drawn only for a log with a hub, so that a log without one stays the same as before.
  if (hub.percent > 0 && pick(random) < hub.percent) {
    address = hub.address;
  }
  auto step = [&](int s) { seconds += s; };
  if (kind < 45) {
    logLine(out, '*', day, seconds, "BINK",
            "Processing node " + address + " -- Node " + std::to_string(n));
    step(1);
    logLine(out, ':', day, seconds, "BINK", "Dialing 1-555-" + std::to_string(1000 + n));
    step(30);
    if (pick(random) < 25) {
      logLine(out, '#', day, seconds, "BINK", pick(random) < 50 ? "Busy" : "No Carrier");
      step(1);
      logLine(out, '+', day, seconds, "BINK", "End of connection attempt");
      return;
    }
    logLine(out, '#', day, seconds, "BINK", "Connect 14400/Arq/V32/Lapm/V42Bis");
  } else if (kind < 80) {
    logLine(out, '#', day, seconds, "BINK", "Ring");
    step(5);
    logLine(out, '#', day, seconds, "BINK", "Connect 2400");
  } else if (kind < 92) {
    logLine(out, '+', day, seconds, "SQSH", "Begin, Squish v1.11");
    for (int i = pick(random) % 6; i >= 0; --i) {
      logLine(out, '*', day, seconds, "SQSH",
              "Unzipping C:\\BINKLEY\\INBOUND\\00EC" + std::to_string(n) + ".MO0");
      logLine(out, '#', day, seconds, "SQSH", "Tossing msgs from C:\\BINKLEY\\INBOUND\\");
    }
    logLine(out, '+', day, seconds, "SQSH", "End.  Toss=42, Sent=0, Dupe=0, Bad=0");
    out += "\r\n";
    return;
  } else {
    out += "\r\n";
    logLine(out, '+', day, seconds, "BINK", "begin, BinkleyTerm Ver. 2.60");
    logLine(out, ':', day, seconds, "BINK", "Starting Event 1");
    return;
  }
  step(6);
  logLine(out, '*', day, seconds, "BINK", "Node " + std::to_string(n) + " (" + address + ")");
  logLine(out, '*', day, seconds, "BINK", "Remote Uses BinkleyTerm 2.60");
  logLine(out, ':', day, seconds, "BINK", "SysOp: Sysop " + std::to_string(n) + " from Town, ST");
  logLine(out, ':', day, seconds, "BINK", "Session method: ZedZap");
  for (int i = pick(random) % 5; i >= 0; --i) {
    step(20);
    logLine(out, '+', day, seconds, "BINK",
            "Sent-Z/32 C:\\BINKLEY\\OUTBOUND\\0402" + std::to_string(n) + ".PKT");
    logLine(out, '+', day, seconds, "BINK", "CPS: 1532 (18944 bytes)  Efficiency: 106%");
  }
  step(10);
  logLine(out, '*', day, seconds, "BINK", "End of WaZOO/EMSI Session");
}

// The shapes a generated log may take, so that no measurement sees only one kind of log:
//   usual       the calls, tries and other programs' lines above;
//   short       many short sessions: every call is a connect and an end, with no file sent;
//   long        few long sessions: every call sends hundreds of files;
//   wide        the usual log with one line of several kilobytes in every call;
//   cr          the usual log with a lone CR ending every line;
//   untagged    almost no line is the mailer's: other programs' lines, a call now and then.
enum class LogShape { kUsual, kShort, kLong, kWide, kCrOnly, kUntagged };

// The shape of that name, if any.
inline bool logShapeNamed(const std::string& name, LogShape& shape) {
  static const std::pair<const char*, LogShape> kNames[] = {
      {"usual", LogShape::kUsual}, {"short", LogShape::kShort}, {"long", LogShape::kLong},
      {"wide", LogShape::kWide},   {"cr", LogShape::kCrOnly},   {"untagged", LogShape::kUntagged}};
  for (const auto& [text, value] : kNames) {
    if (name == text) {
      shape = value;
      return true;
    }
  }
  return false;
}

// A call of a given number of files sent, of a node drawn as logEvent draws it.
inline void logCall(std::string& out, std::mt19937_64& random, int day, int& seconds,
                    const Hub& hub, int files) {
  std::uniform_int_distribution<int> pick(0, 99);
  const int n = std::uniform_int_distribution<int>(1, 400)(random);
  std::string address = "1:234/" + std::to_string(n);
  if (hub.percent > 0 && pick(random) < hub.percent) {
    address = hub.address;
  }
  logLine(out, ':', day, seconds, "BINK", "Dialing 1-555-" + std::to_string(1000 + n));
  seconds += 30;
  logLine(out, '#', day, seconds, "BINK", "Connect 14400/Arq/V32/Lapm/V42Bis");
  logLine(out, '*', day, seconds, "BINK", "Node " + std::to_string(n) + " (" + address + ")");
  for (int i = 0; i < files; ++i) {
    seconds += 2;
    logLine(out, '+', day, seconds, "BINK",
            "Sent-Z/32 C:\\BINKLEY\\OUTBOUND\\0402" + std::to_string(i) + ".PKT");
  }
  seconds += 10;
  logLine(out, '*', day, seconds, "BINK", "End of WaZOO/EMSI Session");
}

// Appends one event of the shape to out.
inline void logShapedEvent(std::string& out, std::mt19937_64& random, int day, int& seconds,
                           const Hub& hub, LogShape shape) {
  switch (shape) {
    case LogShape::kShort:
      logCall(out, random, day, seconds, hub, 0);
      return;
    case LogShape::kLong:
      logCall(out, random, day, seconds, hub,
              std::uniform_int_distribution<int>(200, 2000)(random));
      return;
    case LogShape::kWide: {
      logEvent(out, random, day, seconds, hub);
      std::string files = "Files:";
      for (int i = std::uniform_int_distribution<int>(100, 1500)(random); i > 0; --i) {
        files += " C:\\FILES\\NODELIST." + std::to_string(i % 1000);
      }
      logLine(out, ':', day, seconds, "BINK", files);
      return;
    }
    case LogShape::kUntagged:
      if (std::uniform_int_distribution<int>(0, 99)(random) == 0) {
        logEvent(out, random, day, seconds, hub);
        return;
      }
      for (int i = 0; i < 8; ++i) {
        logLine(out, '#', day, seconds, "SQSH",
                "Tossing msgs from C:\\MAIL\\INBOUND\\" + std::to_string(i));
      }
      return;
    case LogShape::kUsual:
    case LogShape::kCrOnly:
      logEvent(out, random, day, seconds, hub);
      return;
  }
}

// Writes a log of the given size to a file; returns false when the file cannot be written.
inline bool writeLog(const std::string& path, std::uint64_t size, std::uint64_t seed,
                     const Hub& hub = {}, LogShape shape = LogShape::kUsual) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  std::mt19937_64 random(seed);
  std::string chunk;
  std::uint64_t written = 0;
  int day = 0;
  int seconds = 0;
  while (written < size) {
    chunk.clear();
    while (chunk.size() < (1u << 20)) {
      logShapedEvent(chunk, random, day, seconds, hub, shape);
      seconds += 600;
      if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
      }
    }
    if (shape == LogShape::kCrOnly) {
      chunk.erase(std::remove(chunk.begin(), chunk.end(), '\n'), chunk.end());
    }
    std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - written));
    if (std::fwrite(chunk.data(), 1, take, file) != take) {
      std::fclose(file);
      return false;
    }
    written += take;
  }
  return std::fclose(file) == 0;
}

}  // namespace vortelin::bench
