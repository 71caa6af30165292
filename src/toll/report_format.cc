#include "toll/report_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "text/cp437.h"

namespace vortelin::toll {

namespace {

using Json = nlohmann::ordered_json;

std::string dayText(std::int32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", key / 10000 % 10000, key / 100 % 100,
                key % 100);
  return text;
}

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

template <typename Number>
void appendNumber(std::string& out, Number value) {
  char digits[24];
  const auto done = std::to_chars(std::begin(digits), std::end(digits), value);
  out.append(digits, done.ptr);
}

// Appends YYYY-MM-DD of a dated call; nothing for an undated one.
void appendDate(std::string& out, const CallRecord& call) {
  if (!call.dated()) {
    return;
  }
  char digits[8];
  for (int i = 7, v = dayKey(call.year, call.month, call.day); i >= 0; --i, v /= 10) {
    digits[i] = static_cast<char>('0' + v % 10);
  }
  out.append(digits, 4).append(1, '-').append(digits + 4, 2).append(1, '-').append(digits + 6, 2);
}

// Appends the call's node as nodeText writes it; nothing for a call without one.
void appendNode(std::string& out, const CallRecord& call) {
  if (!call.hasNode) {
    return;
  }
  appendNumber(out, call.node.zone);
  out += ':';
  appendNumber(out, call.node.net);
  out += '/';
  appendNumber(out, call.node.node);
  if (call.node.point != 0) {
    out += '.';
    appendNumber(out, call.node.point);
  }
}

// Appends the lines, duration_s, billed_s and cost_cents of a call, each after its lead-in.
void appendFigures(std::string& out, const CallRecord& call,
                   const std::array<std::string_view, 4>& leadIns) {
  out += leadIns[0];
  appendNumber(out, call.lines);
  out += leadIns[1];
  appendNumber(out, call.durationS);
  out += leadIns[2];
  appendNumber(out, call.billedS);
  out += leadIns[3];
  appendNumber(out, call.costCents);
}

// The room a CSV row needs besides its dialled number: its fixed fields at their widest (a date,
// two times of at most 8 log bytes each, an address of four 10-digit numbers, four numbers of
// at most 20 digits) with room to spare; and the room for each byte of log text, which as
// UTF-8 takes at most 3 bytes, doubled when it is a quote, inside the field's own quotes.
constexpr std::size_t kCsvRowBytes = 384;
constexpr std::size_t kCsvBytesPerLogByte = 6;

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

// Puts log text as a CSV field: as UTF-8, quoted when it then holds a comma, a quote, a CR or an
// LF. Plain printable ASCII, nearly all of it, stands as it is.
char* putCsvLogField(char* p, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= ' ' && c <= '~' && c != ',' && c != '"';
  });
  if (plain) {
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

// Appends a JSON string, escaped by the JSON library unless it is printable ASCII without a
// quote or a backslash, which stands as it is; an empty text is null.
void appendJsonText(std::string& out, std::string_view text) {
  if (text.empty()) {
    out += "null";
    return;
  }
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= ' ' && c <= '~' && c != '"' && c != '\\';
  });
  if (plain) {
    out.append(1, '"').append(text).append(1, '"');
  } else {
    out += Json(std::string(text)).dump();
  }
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

// Seconds as H:MM:SS, the hours as many digits as they need.
std::string hoursText(std::int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// Cents as $D.CC.
std::string costText(std::int64_t cents) {
  const std::int64_t whole = cents < 0 ? -cents : cents;
  char text[32];
  std::snprintf(text, sizeof text, "%s$%lld.%02lld", cents < 0 ? "-" : "",
                static_cast<long long>(whole / 100), static_cast<long long>(whole % 100));
  return text;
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
  return std::nullopt;
}

std::string formatReport(const CallReport& report, ReportFormat format) {
  switch (format) {
    case ReportFormat::kCsv:
      return csvReport(report);
    case ReportFormat::kJson:
      return jsonReport(report);
    case ReportFormat::kText:
      break;
  }
  return textReport(report);
}

std::string csvReport(const CallReport& report) {
  std::string out =
      "date,start,end,kind,connected,node,number,extracted,lines,duration_s,billed_s,"
      "cost_cents\r\n";
  out.reserve(out.size() + report.calls.size() * 80);
  // Each row is put together in a buffer and appended whole: a long log has hundreds of
  // thousands of calls, and appending field by field costs several times more.
  std::vector<char> row(kCsvRowBytes);
  for (const std::size_t i : report.calls) {
    const CallRecord& call = report.log.records[i];
    const std::string_view number = report.log.numbers.text(call.number);
    const std::size_t bound = kCsvRowBytes + kCsvBytesPerLogByte * number.size();
    if (row.size() < bound) {
      row.resize(bound);
    }
    char* p = row.data();
    p = putDate(p, call);
    *p++ = ',';
    p = putCsvLogField(p, call.startTime());
    *p++ = ',';
    p = putCsvLogField(p, call.endTime());
    *p++ = ',';
    p = putText(p, kindText(call));
    *p++ = ',';
    p = putText(p, truth(call.connected));
    *p++ = ',';
    p = putNode(p, call);
    *p++ = ',';
    p = putCsvLogField(p, number);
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
    out.append(row.data(), p);
  }
  return out;
}

std::string jsonReport(const CallReport& report) {
  // The calls, many thousands in a long log, are written one object a line, their strings
  // escaped by the library; the rest of the document is built and written by the library.
  std::string out = "{\n  \"calls\": [";
  out.reserve(report.calls.size() * 256);
  std::string field;
  auto textField = [&](const char* key, std::string_view value, bool fromLog) {
    out += key;
    field.clear();
    if (fromLog) {
      appendUtf8(field, value);
    } else {
      field += value;
    }
    appendJsonText(out, field);
  };
  std::string date;
  std::string node;
  const char* separator = "\n    ";
  for (const std::size_t i : report.calls) {
    const CallRecord& call = report.log.records[i];
    out += separator;
    separator = ",\n    ";
    date.clear();
    appendDate(date, call);
    node.clear();
    appendNode(node, call);
    textField("{\"date\": ", date, false);
    textField(", \"start\": ", call.startTime(), true);
    textField(", \"end\": ", call.endTime(), true);
    out.append(", \"kind\": \"").append(kindText(call));
    out.append("\", \"connected\": ").append(truth(call.connected));
    textField(", \"node\": ", node, false);
    textField(", \"number\": ", report.log.numbers.text(call.number), true);
    out.append(", \"extracted\": ").append(truth(call.extracted));
    appendFigures(
        out, call,
        {", \"lines\": ", ", \"duration_s\": ", ", \"billed_s\": ", ", \"cost_cents\": "});
    out += '}';
  }
  out += report.calls.empty() ? "],\n" : "\n  ],\n";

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
                      {"stopped", scan.stopped}};
  // The library's document without its opening "{\n" goes on with the one begun above.
  out += rest.dump(2).substr(2);
  out += '\n';
  return out;
}

namespace {

// "1 line" or "N lines".
std::string linesText(std::int64_t lines) {
  return std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

}  // namespace

std::string textReport(const CallReport& report) {
  std::string out =
      groupTable("Calls per month", "Month", "undated", report.months, report.totals) + "\n" +
      groupTable("Calls per node", "Node", "(no node)", report.nodes, report.totals) + "\n";
  if (report.period) {
    out += "Period: " + dayText(report.period->from) + " to " + dayText(report.period->to) + "\n";
  }
  const ScanFacts& scan = report.scan;
  out += "Scan: " + linesText(scan.linesRead) + ", " + std::to_string(scan.bytesRead) + " bytes";
  out += scan.logSize ? " of " + std::to_string(*scan.logSize) : std::string(" from a pipe");
  out += scan.stopped ? ".\nStopped by Escape: the report holds only the sessions read before.\n"
                      : ", the whole log.\n";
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
