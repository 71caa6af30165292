#include "toll/report_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

#include "text/calendar.h"
#include "text/cp437.h"
#include "toll/report_html.h"

namespace vortelin::toll {

namespace {

using Json = nlohmann::ordered_json;

// Appends log text as UTF-8; runs of printable ASCII, nearly all of it, are copied as they stand.
void appendUtf8(std::string& out, std::string_view text) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c < ' ' || c > '~') {
      out.append(text.substr(copied, i - copied));
      out += text::cp437Glyph(static_cast<unsigned char>(c));
      copied = i + 1;
    }
  }
  out.append(text.substr(copied));
}

// The room a row of calls needs besides its dialled number: its fixed fields at their widest (a
// date, two times of at most 8 log bytes each, an address of four 10-digit numbers, four
// numbers of at most 20 digits, and in JSON the keys) with room to spare; and the room for each
// byte of log text, which as UTF-8 takes at most 3 bytes, doubled when it is a quote, inside
// the field's own quotes.
constexpr std::size_t kRowBytes = 512;
constexpr std::size_t kBytesPerLogByte = 6;

// A long report is handed over in pieces of about this size, so that it never has to be held
// whole on its way to a file.
constexpr std::size_t kPieceBytes = 1 << 20;

char* putText(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

template <typename Number>
char* putNumber(char* p, Number value) {
  return std::to_chars(p, p + 24, value).ptr;
}

// Puts YYYY-MM-DD of a dated call; nothing for an undated one.
char* putDate(char* p, const CallRecord& call) {
  if (!call.dated()) {
    return p;
  }
  char digits[8];
  for (int i = 7, v = dayKey(call.year, call.month, call.day); i >= 0; --i, v /= 10) {
    digits[i] = static_cast<char>('0' + v % 10);
  }
  p = putText(p, {digits, 4});
  *p++ = '-';
  p = putText(p, {digits + 4, 2});
  *p++ = '-';
  return putText(p, {digits + 6, 2});
}

// Puts the call's node as nodeText writes it; nothing for a call without one.
char* putNode(char* p, const CallRecord& call) {
  if (!call.hasNode) {
    return p;
  }
  p = putNumber(p, call.node.zone);
  *p++ = ':';
  p = putNumber(p, call.node.net);
  *p++ = '/';
  p = putNumber(p, call.node.node);
  if (call.node.point != 0) {
    *p++ = '.';
    p = putNumber(p, call.node.point);
  }
  return p;
}

// The bytes of log text that stand as they are in a CSV field, and in a JSON string: printable
// ASCII but for the comma and the quote, and but for the quote and the backslash.
enum PlainIn : std::uint8_t { kPlainInCsv = 1, kPlainInJson = 2 };
constexpr std::array<std::uint8_t, 256> kPlainBytes = [] {
  std::array<std::uint8_t, 256> plain{};
  for (int c = ' '; c <= '~'; ++c) {
    plain[c] =
        (c == ',' || c == '"' ? 0 : kPlainInCsv) | (c == '"' || c == '\\' ? 0 : kPlainInJson);
  }
  return plain;
}();

bool plainIn(std::string_view text, PlainIn format) {
  std::uint8_t all = format;
  for (const char c : text) {
    all &= kPlainBytes[static_cast<unsigned char>(c)];
  }
  return all != 0;
}

// Puts log text as a CSV field: as UTF-8, quoted when it then holds a comma, a quote, a CR or an
// LF. Plain printable ASCII, nearly all of it, stands as it is.
char* putCsvLogField(char* p, std::string_view text) {
  if (plainIn(text, kPlainInCsv)) {
    return putText(p, text);
  }
  std::string converted;
  appendUtf8(converted, text);
  if (converted.find_first_of(",\"\r\n") == std::string::npos) {
    return putText(p, converted);
  }
  *p++ = '"';
  for (const char c : converted) {
    *p++ = c;
    if (c == '"') {
      *p++ = '"';
    }
  }
  *p++ = '"';
  return p;
}

// A time field of the log as the report gives it: the text when it reads HH:MM:SS, else nothing
// (a line whose columns hold something else, which a spreadsheet might even compute).
std::string_view clockField(std::string_view text) {
  // An empty part of the text itself, never a view without its bytes, which putText copies from.
  const std::string_view none = text.substr(0, 0);
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
    return none;
  }
  for (const std::size_t i : {0, 1, 3, 4, 6, 7}) {
    if (text[i] < '0' || text[i] > '9') {
      return none;
    }
  }
  return text;
}

// Puts log text as a JSON string, null when it is empty: as UTF-8, escaped by the JSON library
// unless it is printable ASCII without a quote or a backslash, which stands as it is.
char* putJsonLogField(char* p, std::string_view text) {
  if (text.empty()) {
    return putText(p, "null");
  }
  if (plainIn(text, kPlainInJson)) {
    *p++ = '"';
    p = putText(p, text);
    *p++ = '"';
    return p;
  }
  std::string converted;
  appendUtf8(converted, text);
  return putText(p, Json(std::move(converted)).dump());
}

// Gathers the report and hands it over in pieces of about kPieceBytes.
class PieceBuffer {
 public:
  explicit PieceBuffer(const ReportPieces& take) : take_(take), bytes_(kPieceBytes + kRowBytes) {}
  PieceBuffer(const PieceBuffer&) = delete;
  PieceBuffer& operator=(const PieceBuffer&) = delete;
  ~PieceBuffer() = default;

  // Where at least size bytes can be put; done tells where they end.
  char* room(std::size_t size) {
    if (used_ + size > bytes_.size()) {
      handOver();
      if (size > bytes_.size()) {
        bytes_.resize(size);
      }
    }
    return bytes_.data() + used_;
  }
  void done(const char* end) {
    used_ = static_cast<std::size_t>(end - bytes_.data());
    if (used_ >= kPieceBytes) {
      handOver();
    }
  }
  void append(std::string_view text) { done(putText(room(text.size()), text)); }
  // Hands over what is gathered; the report's end calls it last.
  void handOver() {
    if (used_ > 0) {
      take_(std::string_view(bytes_.data(), used_));
      used_ = 0;
    }
  }

 private:
  const ReportPieces& take_;
  std::vector<char> bytes_;
  std::size_t used_ = 0;
};

// The room a row of the call needs.
std::size_t rowRoom(const CallReport& report, const CallRecord& call) {
  return kRowBytes + kBytesPerLogByte * report.log.numbers.text(call.number).size();
}

const char* kindText(const CallRecord& call) { return call.toll ? "TOLL" : "FREE"; }

const char* truth(bool value) { return value ? "true" : "false"; }

// A text, or null when it is empty.
Json textOrNull(const std::string& text) { return text.empty() ? Json() : Json(text); }

Json totalsJson(Json object, const CallTotals& totals) {
  object["sessions"] = totals.sessions;
  object["toll_calls"] = totals.tollCalls;
  object["connected_toll_calls"] = totals.connectedTollCalls;
  object["toll_s"] = totals.tollSeconds;
  object["billed_s"] = totals.billedSeconds;
  object["cost_cents"] = totals.costCents;
  return object;
}

Json groupsJson(const std::vector<GroupTotals>& groups, const char* key) {
  Json list = Json::array();
  for (const GroupTotals& group : groups) {
    Json object = Json::object();
    object[key] = textOrNull(group.name);
    list.push_back(totalsJson(std::move(object), group.totals));
  }
  return list;
}

constexpr std::size_t kColumns = 7;
using TableRow = std::array<std::string, kColumns>;

TableRow tableRow(const std::string& name, const CallTotals& totals) {
  return {name,
          std::to_string(totals.sessions),
          std::to_string(totals.tollCalls),
          std::to_string(totals.connectedTollCalls),
          hoursText(totals.tollSeconds),
          hoursText(totals.billedSeconds),
          costText(totals.costCents)};
}

// A table of groups and their total: the first column left-aligned, the figures right-aligned,
// every column as wide as its widest cell.
std::string groupTable(const char* title, const char* nameHeading, const char* unnamed,
                       const std::vector<GroupTotals>& groups, const CallTotals& total) {
  std::vector<TableRow> rows = {
      {nameHeading, "Sessions", "Toll calls", "Connected", "Toll time", "Billed", "Cost"}};
  for (const GroupTotals& group : groups) {
    rows.push_back(tableRow(group.name.empty() ? unnamed : group.name, group.totals));
  }
  rows.push_back(tableRow("Total", total));
  std::array<std::size_t, kColumns> widths{};
  for (const TableRow& row : rows) {
    for (std::size_t c = 0; c < kColumns; ++c) {
      widths[c] = std::max(widths[c], row[c].size());
    }
  }
  std::size_t lineWidth = 0;
  for (const std::size_t width : widths) {
    lineWidth += width;
  }
  lineWidth += 2 * (kColumns - 1);

  std::string out = std::string(title) + "\n";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r + 1 == rows.size()) {
      out += std::string(lineWidth, '-') + "\n";
    }
    std::string line = rows[r][0] + std::string(widths[0] - rows[r][0].size(), ' ');
    for (std::size_t c = 1; c < kColumns; ++c) {
      line += std::string(2 + widths[c] - rows[r][c].size(), ' ') + rows[r][c];
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

std::string dayText(std::int32_t key) {
  return text::dateText(key / 10000 % 10000, key / 100 % 100, key % 100);
}

std::string hoursText(std::int64_t seconds) { return text::durationText(seconds, 1); }

std::string costText(std::int64_t cents) {
  const std::int64_t whole = cents < 0 ? -cents : cents;
  char text[32];
  std::snprintf(text, sizeof text, "%s$%lld.%02lld", cents < 0 ? "-" : "",
                static_cast<long long>(whole / 100), static_cast<long long>(whole % 100));
  return text;
}

std::optional<ReportFormat> reportFormatNamed(std::string_view name) {
  if (name == "csv") {
    return ReportFormat::kCsv;
  }
  if (name == "json") {
    return ReportFormat::kJson;
  }
  if (name == "text") {
    return ReportFormat::kText;
  }
  if (name == "html") {
    return ReportFormat::kHtml;
  }
  return std::nullopt;
}

namespace {

void csvCalls(const CallReport& report, PieceBuffer& out) {
  out.append(
      "date,start,end,kind,connected,node,number,extracted,lines,duration_s,billed_s,"
      "cost_cents\r\n");
  // Each row is put together in place: a long log has hundreds of thousands of calls, and
  // appending field by field to a string costs several times more.
  for (const std::size_t i : report.calls) {
    const CallRecord& call = report.log.records[i];
    char* p = out.room(rowRoom(report, call));
    p = putDate(p, call);
    *p++ = ',';
    p = putText(p, clockField(call.startTime()));
    *p++ = ',';
    p = putText(p, clockField(call.endTime()));
    *p++ = ',';
    p = putText(p, kindText(call));
    *p++ = ',';
    p = putText(p, truth(call.connected));
    *p++ = ',';
    p = putNode(p, call);
    *p++ = ',';
    p = putCsvLogField(p, report.log.numbers.text(call.number));
    *p++ = ',';
    p = putText(p, truth(call.extracted));
    *p++ = ',';
    p = putNumber(p, call.lines);
    *p++ = ',';
    p = putNumber(p, call.durationS);
    *p++ = ',';
    p = putNumber(p, call.billedS);
    *p++ = ',';
    p = putNumber(p, call.costCents);
    *p++ = '\r';
    *p++ = '\n';
    out.done(p);
  }
}

// Puts a JSON string of a text that needs no escaping (a date, an address), null when empty.
char* putJsonPlain(char* p, char* (*put)(char*, const CallRecord&), const CallRecord& call) {
  char* const opening = p;
  *p++ = '"';
  char* const text = p;
  p = put(p, call);
  if (p == text) {
    return putText(opening, "null");
  }
  *p++ = '"';
  return p;
}

void jsonCalls(const CallReport& report, PieceBuffer& out) {
  // The calls, many thousands in a long log, are written one object a line, put together in
  // place as the CSV rows are; the rest of the document is built and written by the library.
  out.append("{\n  \"calls\": [");
  const char* separator = "\n    ";
  for (const std::size_t i : report.calls) {
    const CallRecord& call = report.log.records[i];
    char* p = out.room(rowRoom(report, call));
    p = putText(p, separator);
    separator = ",\n    ";
    p = putText(p, "{\"date\": ");
    p = putJsonPlain(p, putDate, call);
    p = putText(p, ", \"start\": ");
    p = putJsonLogField(p, clockField(call.startTime()));
    p = putText(p, ", \"end\": ");
    p = putJsonLogField(p, clockField(call.endTime()));
    p = putText(p, ", \"kind\": \"");
    p = putText(p, kindText(call));
    p = putText(p, "\", \"connected\": ");
    p = putText(p, truth(call.connected));
    p = putText(p, ", \"node\": ");
    p = putJsonPlain(p, putNode, call);
    p = putText(p, ", \"number\": ");
    p = putJsonLogField(p, report.log.numbers.text(call.number));
    p = putText(p, ", \"extracted\": ");
    p = putText(p, truth(call.extracted));
    p = putText(p, ", \"lines\": ");
    p = putNumber(p, call.lines);
    p = putText(p, ", \"duration_s\": ");
    p = putNumber(p, call.durationS);
    p = putText(p, ", \"billed_s\": ");
    p = putNumber(p, call.billedS);
    p = putText(p, ", \"cost_cents\": ");
    p = putNumber(p, call.costCents);
    *p++ = '}';
    out.done(p);
  }
  out.append(report.calls.empty() ? "],\n" : "\n  ],\n");

  Json rest = Json::object();
  rest["nodes"] = groupsJson(report.nodes, "node");
  rest["months"] = groupsJson(report.months, "month");
  rest["totals"] = totalsJson(Json::object(), report.totals);
  rest["period"] = report.period ? Json{{"from", dayText(report.period->from)},
                                        {"to", dayText(report.period->to)}}
                                 : Json();
  const ScanFacts& scan = report.scan;
  rest["scan"] = Json{{"lines", scan.linesRead},
                      {"bytes", scan.bytesRead},
                      {"log_size", scan.logSize ? Json(*scan.logSize) : Json()},
                      {"stopped", scan.stopped},
                      {"numbers_cut", scan.numbersCut}};
  if (!scan.logs.empty()) {
    Json logs = Json::array();
    for (const ScanFacts::Log& log : scan.logs) {
      logs.push_back(Json{{"path", log.path}, {"year", log.year}, {"year_from", log.yearFrom}});
    }
    rest["scan"]["logs"] = std::move(logs);
  }
  // The library's document without its opening "{\n" goes on with the one begun above.
  const std::string tail = rest.dump(2);
  out.append(std::string_view(tail).substr(2));
  out.append("\n");
}

// The whole report in one string, with room made for what a call's row most often takes.
std::string wholeReport(const CallReport& report, ReportFormat format, std::size_t bytesPerCall) {
  std::string whole;
  whole.reserve(report.calls.size() * bytesPerCall);
  formatReport(report, format, [&whole](std::string_view piece) { whole.append(piece); });
  return whole;
}

}  // namespace

void formatReport(const CallReport& report, ReportFormat format, const ReportPieces& take,
                  const ChartLook& look) {
  if (format == ReportFormat::kText) {
    take(textReport(report, look));
    return;
  }
  if (format == ReportFormat::kHtml) {
    take(htmlReport(report, look));
    return;
  }
  PieceBuffer out(take);
  if (format == ReportFormat::kCsv) {
    csvCalls(report, out);
  } else {
    jsonCalls(report, out);
  }
  out.handOver();
}

std::string formatReport(const CallReport& report, ReportFormat format, const ChartLook& look) {
  switch (format) {
    case ReportFormat::kCsv:
      return csvReport(report);
    case ReportFormat::kJson:
      return jsonReport(report);
    case ReportFormat::kHtml:
      return htmlReport(report, look);
    case ReportFormat::kText:
      break;
  }
  return textReport(report, look);
}

std::string csvReport(const CallReport& report) {
  return wholeReport(report, ReportFormat::kCsv, 80);
}

std::string jsonReport(const CallReport& report) {
  return wholeReport(report, ReportFormat::kJson, 256);
}

namespace {

// "1 line" or "N lines".
std::string linesText(std::int64_t lines) {
  return std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

}  // namespace

std::string textReport(const CallReport& report, const ChartLook& look) {
  std::string out =
      groupTable("Calls per month", "Month", "undated", report.months, report.totals) + "\n" +
      groupTable("Calls per node", "Node", "(no node)", report.nodes, report.totals) + "\n";
  if (look.charts) {
    out += textCharts(report, look.bands ? &*look.bands : nullptr, look.glyphs);
  }
  if (report.period) {
    out += "Period: " + dayText(report.period->from) + " to " + dayText(report.period->to) + "\n";
  }
  const ScanFacts& scan = report.scan;
  out += "Scan: " + linesText(scan.linesRead) + ", " + std::to_string(scan.bytesRead) + " bytes";
  out += scan.logSize ? " of " + std::to_string(*scan.logSize) : std::string(" from a pipe");
  out += scan.stopped ? ".\nStopped by Escape: the report holds only the sessions read before.\n"
                      : ", the whole log.\n";
  if (scan.numbersCut > 0) {
    out += "Dialled numbers cut to " + std::to_string(kMaxNumberBytes) +
           " bytes: " + std::to_string(scan.numbersCut) + ".\n";
  }
  for (const ScanFacts::Log& log : scan.logs) {
    out += "Log: " + log.path + ", year " + std::to_string(log.year) + " (" + log.yearFrom + ")\n";
  }
  return out;
}

std::string stoppedScanNotice(const ScanFacts& scan) {
  if (!scan.stopped) {
    return {};
  }
  return "vortelin: the scan was stopped by Escape after " + linesText(scan.linesRead) +
         "; the report holds only the sessions read before\n";
}

}  // namespace vortelin::toll
