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
  bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.date << ' ' << c.start << '-' << c.end << (c.toll ? " TOLL" : " FREE")
             << (c.connected ? " connected" : "") << " node '" << c.node << "' number '" << c.number
             << "'" << (c.extracted ? " extracted " : " ") << c.lines << " lines " << c.durationS
             << " s, billed " << c.billedS << " s, " << c.costCents << " cents";
}

// Worked out by reading examples/BINKLEY.LOG with the markers of examples/VORTELIN.CFG.
inline const std::vector<Call> kSampleCalls = {
    // Busy: "End of connection attempt" holds CONNECT but is no connection.
    {"2024-03-03", "01:15:04", "01:15:32", true, false, "", "1-555-0105", false, 3, 28, 60, 27},
    {"2024-03-03", "01:20:04", "01:23:40", true, true, "1:234/5", "1-555-0105", true, 14, 216, 240,
     108},
    {"2024-03-03", "03:41:22", "03:42:05", false, true, "2:250/123", "", false, 6, 43, 0, 0},
    {"2024-03-03", "09:12:05", "09:13:02", false, true, "1:234/5", "", true, 8, 57, 0, 0},
    // Over midnight: dated by its first line.
    {"2024-03-03", "23:58:21", "00:02:05", true, true, "1:234/5", "1-555-0105", true, 8, 224, 240,
     108},
    {"2024-03-04", "02:05:16", "02:05:44", true, false, "", "1-555-0107", false, 2, 28, 60, 27},
    // The failed try's closing line alone: a one-line session started by CONNECT(ION).
    {"2024-03-04", "02:05:45", "02:05:45", false, false, "", "", false, 1, 0, 0, 0},
    // The address in parentheses comes before the one of "Called ... and got ...".
    {"2024-03-04", "02:10:16", "02:11:31", true, true, "1:234/7", "1-555-0107", false, 8, 75, 120,
     54},
    {"2024-03-04", "14:30:07", "14:30:29", false, true, "1:234/5.1", "", false, 5, 22, 0, 0},
    {"2024-03-05", "14:00:05", "14:05:10", true, true, "1:234/5", "1-555-0105", true, 7, 305, 360,
     162},
    {"2024-03-05", "16:20:04", "16:21:15", true, true, "2:250/123", "011-49-555-0123", false, 5, 71,
     120, 54},
    // Still open at the end of the log: flushed by the wrap-up.
    {"2024-03-05", "21:45:15", "21:46:40", false, true, "1:234/5", "", true, 4, 85, 0, 0},
};

}  // namespace vortelin::testing
