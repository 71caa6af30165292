// The sessions of examples/BINKLEY.LOG as the calls report shows them, worked out by hand, with
// the year 2024 for the log's last line and the sample configuration's 27 cents a minute.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vortelin::testing {

// A record as the report shows it, for comparing whole calls at once.
struct Call {
  std::string date;
  std::string start;
  std::string end;
  bool toll;
  bool connected;
  std::string node;
  std::string number;
  bool extracted;
  std::uint32_t lines;
  std::int32_t durationS;
  std::int32_t billedS;
  std::int64_t costCents;
  std::string closed;
  std::string nodeSource;
  bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.date << ' ' << c.start << '-' << c.end << (c.toll ? " TOLL" : " FREE")
             << (c.connected ? " connected" : "") << " node '" << c.node << "' number '" << c.number
             << "'" << (c.extracted ? " extracted " : " ") << c.lines << " lines " << c.durationS
             << " s, billed " << c.billedS << " s, " << c.costCents << " cents, closed " << c.closed
             << ", node from " << c.nodeSource;
}

// Worked out by reading examples/BINKLEY.LOG with the markers of examples/VORTELIN.CFG.
inline const std::vector<Call> kSampleCalls = {
    // Busy: "End of connection attempt" holds CONNECT but is no connection. The node is the
    // one the line before the dialling announces.
    {"2024-03-03", "01:15:04", "01:15:32", true, false, "1:234/5", "1-555-0105", false, 3, 28, 60,
     27, "end", "announced"},
    {"2024-03-03", "01:20:04", "01:23:40", true, true, "1:234/5", "1-555-0105", true, 14, 216, 240,
     108, "end", "session"},
    {"2024-03-03", "03:41:22", "03:42:05", false, true, "2:250/123", "", false, 6, 43, 0, 0, "end",
     "session"},
    {"2024-03-03", "09:12:05", "09:13:02", false, true, "1:234/5", "", true, 8, 57, 0, 0, "end",
     "session"},
    // Over midnight: dated by its first line.
    {"2024-03-03", "23:58:21", "00:02:05", true, true, "1:234/5", "1-555-0105", true, 8, 224, 240,
     108, "end", "session"},
    // The failed try's closing line after it starts and ends no call of its own.
    {"2024-03-04", "02:05:16", "02:05:44", true, false, "1:234/7", "1-555-0107", false, 2, 28, 60,
     27, "no-connect", "announced"},
    // The address in parentheses comes before the one of "Called ... and got ...".
    {"2024-03-04", "02:10:16", "02:11:31", true, true, "1:234/7", "1-555-0107", false, 8, 75, 120,
     54, "end", "session"},
    {"2024-03-04", "14:30:07", "14:30:29", false, true, "1:234/5.1", "", false, 5, 22, 0, 0,
     "no-connect", "session"},
    {"2024-03-05", "14:00:05", "14:05:10", true, true, "1:234/5", "1-555-0105", true, 7, 305, 360,
     162, "end", "session"},
    {"2024-03-05", "16:20:04", "16:21:15", true, true, "2:250/123", "011-49-555-0123", false, 5, 71,
     120, 54, "end", "session"},
    // Still open at the end of the log: flushed by the wrap-up.
    {"2024-03-05", "21:45:15", "21:46:40", false, true, "1:234/5", "", true, 4, 85, 0, 0, "log-end",
     "session"},
};

}  // namespace vortelin::testing
