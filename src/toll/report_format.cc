#include "toll/report_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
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

// A CSV field, quoted when it holds a comma, a quote, a CR or an LF.
std::string csvField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(field);
  }
  std::string quoted = "\"";
  for (const char c : field) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  quoted += '"';
  return quoted;
}

// The texts of one call, in the order of the CSV columns; date, node and number may be empty.
struct CallTexts {
  std::string date;
  std::string start;
  std::string end;
  std::string node;
  std::string number;
};

CallTexts callTexts(const CallReport& report, const CallRecord& call) {
  return {dateText(call), text::cp437ToUtf8(call.startTime()), text::cp437ToUtf8(call.endTime()),
          call.hasNode ? nodeText(call.node) : std::string(),
          text::cp437ToUtf8(report.log.numbers.text(call.number))};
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
  for (const std::size_t i : report.calls) {
    const CallRecord& call = report.log.records[i];
    const CallTexts texts = callTexts(report, call);
    out += texts.date + ',' + csvField(texts.start) + ',' + csvField(texts.end) + ',' +
           kindText(call) + ',' + truth(call.connected) + ',' + texts.node + ',' +
           csvField(texts.number) + ',' + truth(call.extracted) + ',' + std::to_string(call.lines) +
           ',' + std::to_string(call.durationS) + ',' + std::to_string(call.billedS) + ',' +
           std::to_string(call.costCents) + "\r\n";
  }
  return out;
}

std::string jsonReport(const CallReport& report) {
  Json calls = Json::array();
  for (const std::size_t i : report.calls) {
    const CallRecord& call = report.log.records[i];
    CallTexts texts = callTexts(report, call);
    calls.push_back(Json{{"date", textOrNull(texts.date)},
                         {"start", std::move(texts.start)},
                         {"end", std::move(texts.end)},
                         {"kind", kindText(call)},
                         {"connected", static_cast<bool>(call.connected)},
                         {"node", textOrNull(texts.node)},
                         {"number", textOrNull(texts.number)},
                         {"extracted", static_cast<bool>(call.extracted)},
                         {"lines", call.lines},
                         {"duration_s", call.durationS},
                         {"billed_s", call.billedS},
                         {"cost_cents", call.costCents}});
  }
  Json document = Json::object();
  document["calls"] = std::move(calls);
  document["nodes"] = groupsJson(report.nodes, "node");
  document["months"] = groupsJson(report.months, "month");
  document["totals"] = totalsJson(Json::object(), report.totals);
  document["period"] = report.period ? Json{{"from", dayText(report.period->from)},
                                            {"to", dayText(report.period->to)}}
                                     : Json();
  const ScanFacts& scan = report.scan;
  document["scan"] = Json{{"lines", scan.linesRead},
                          {"bytes", scan.bytesRead},
                          {"log_size", scan.logSize ? Json(*scan.logSize) : Json()},
                          {"stopped", scan.stopped}};
  return document.dump(2) + "\n";
}

std::string textReport(const CallReport& report) {
  std::string out =
      groupTable("Calls per month", "Month", "undated", report.months, report.totals) + "\n" +
      groupTable("Calls per node", "Node", "(no node)", report.nodes, report.totals) + "\n";
  if (report.period) {
    out += "Period: " + dayText(report.period->from) + " to " + dayText(report.period->to) + "\n";
  }
  const ScanFacts& scan = report.scan;
  out += "Scan: " + std::to_string(scan.linesRead) + " lines, " + std::to_string(scan.bytesRead) +
         " bytes";
  out += scan.logSize ? " of " + std::to_string(*scan.logSize) : std::string(" from a pipe");
  out += scan.stopped ? ".\nStopped by Escape: the report holds only the sessions read before.\n"
                      : ", the whole log.\n";
  return out;
}

std::string stoppedScanNotice(const ScanFacts& scan) {
  if (!scan.stopped) {
    return {};
  }
  return "vortelin: the scan was stopped by Escape after " + std::to_string(scan.linesRead) +
         " lines; the report holds only the sessions read before\n";
}

}  // namespace vortelin::toll
