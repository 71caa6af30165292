#include "toll/report_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "text/calendar.h"
#include "text/cp437.h"
#include "toll/call_slices.h"
#include "toll/ordered_pieces.h"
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
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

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
  if (!call.dated() || !call.validDate) {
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
  // Hands over what is gathered, then the piece as it is.
  void passOn(std::string_view piece) {
    handOver();
    if (!piece.empty()) {
      take_(piece);
    }
  }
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
std::size_t rowRoom(const CallReport& report, const CallRecord& call,
                    const CallTariffing* tariffing) {
  std::size_t room = kRowBytes + kBytesPerLogByte * report.log.numbers.text(call.number).size();
  if (tariffing != nullptr) {
    const CallTariffing& reasons = *tariffing;
    room += kBytesPerLogByte * report.tariffTexts.text(reasons.destination).size();
    for (const char band : report.tariffTexts.text(reasons.bands)) {
      room += 4 + kBytesPerLogByte *
                      report.tariffs.front().bandNames[static_cast<unsigned char>(band)].size();
    }
  }
  return room;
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

// The document's member holding the groups, each an object whose name is under key, as the
// library writes a list of objects one level down: a log of a decade has thousands of months,
// so each group's object is made, written and dropped in turn, never the whole list at once.
void groupsJsonTo(PieceBuffer& out, const std::vector<GroupTotals>& groups, const char* member,
                  const char* key) {
  out.append(std::string("  \"") + member + "\": [");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    Json object = Json::object();
    object[key] = textOrNull(groups[g].name);
    const std::string dumped = totalsJson(std::move(object), groups[g].totals)
                                   .dump(2, ' ', false, Json::error_handler_t::replace);
    out.append(g == 0 ? "\n    " : ",\n    ");
    // The object's own lines, each four places further in.
    std::size_t from = 0;
    for (std::size_t end = dumped.find('\n'); end != std::string::npos;
         end = dumped.find('\n', from)) {
      out.append(std::string_view(dumped).substr(from, end + 1 - from));
      out.append("    ");
      from = end + 1;
    }
    out.append(std::string_view(dumped).substr(from));
  }
  out.append(groups.empty() ? "]" : "\n  ]");
}

}  // namespace

// Hundredths as the currency writes them: the symbol, the whole amount, and as many decimals
// as the currency shows (rounded half up when it shows fewer than two).
std::string moneyText(std::int64_t cents, const Currency& currency) {
  const bool negative = cents < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  std::string out = negative ? "-" + currency.symbol : currency.symbol;
  if (currency.decimals >= 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%02llu",
                  static_cast<unsigned long long>(magnitude / 100),
                  static_cast<unsigned long long>(magnitude % 100));
    return out + text;
  }
  if (currency.decimals == 1) {
    const std::uint64_t tenths = magnitude / 10 + (magnitude % 10 >= 5 ? 1 : 0);
    return out + std::to_string(tenths / 10) + '.' + std::to_string(tenths % 10);
  }
  return out + std::to_string(magnitude / 100 + (magnitude % 100 >= 50 ? 1 : 0));
}

// The currency of the report's amounts: the first tariff's, else dollars and cents.
Currency reportCurrency(const CallReport& report) {
  return report.tariffs.empty() ? Currency{} : report.tariffs.front().currency;
}

namespace {

// The columns a text takes on a terminal: one for each character, whatever the bytes of its
// UTF-8 form (the glyphs of code page 437, a tariff's names).
std::size_t columnsOf(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// The first characters of a text that take the columns given, cut between two characters.
std::string_view firstColumns(std::string_view text, std::size_t columns) {
  std::size_t end = 0;
  for (std::size_t taken = 0; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xc0) != 0x80 && taken++ == columns) {
      break;
    }
  }
  return text.substr(0, end);
}

// The layout of a table of text cells for a terminal of 80 columns: the columns as wide as
// their widest cell, left-aligned or right-aligned, two blanks apart. A table too wide gets one
// blank between columns, and then its shrinkable columns are cut, the widest first, each cut
// cell ending in "~", until it fits or they are all at their least width. The rows are
// measured first and written after, so that a long table can be made twice, row by row,
// instead of being held whole.
class TableLayout {
 public:
  struct Column {
    std::string heading;
    bool right = false;
    bool shrinkable = false;
  };

  explicit TableLayout(std::vector<Column> columns) : columns_(std::move(columns)) {
    for (const Column& column : columns_) {
      widths_.push_back(columnsOf(column.heading));
    }
  }

  std::size_t columnCount() const { return columns_.size(); }

  void measure(const std::vector<std::string>& cells) {
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      widths_[c] = std::max(widths_[c], columnsOf(cells[c]));
    }
  }
  // The widths of the rows another copy of the layout measured, as if measured here.
  void measure(const TableLayout& other) {
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      widths_[c] = std::max(widths_[c], other.widths_[c]);
    }
  }

  // Once every row is measured: the gap, and the shrinkable columns cut to fit.
  void fit(std::size_t width = 80) {
    gap_ = lineWidth(2) <= width ? 2 : 1;
    constexpr std::size_t kLeast = 6;
    while (lineWidth(gap_) > width) {
      const std::size_t n = widths_.size();
      std::size_t widest = n;
      for (std::size_t c = 0; c < n; ++c) {
        if (columns_[c].shrinkable && widths_[c] > kLeast &&
            (widest == n || widths_[c] > widths_[widest])) {
          widest = c;
        }
      }
      if (widest == n) {
        break;
      }
      --widths_[widest];
    }
  }

  void headings(std::string& out) const {
    std::vector<std::string> cells;
    for (const Column& column : columns_) {
      cells.push_back(column.heading);
    }
    line(out, cells);
  }

  // The line of one row, without its trailing blanks. Put together in place: a list of calls
  // has millions of lines.
  void line(std::string& out, const std::vector<std::string>& cells) const {
    const std::size_t from = out.size();
    out.resize(from + lineRoom(cells));
    char* const end = putLine(out.data() + from, cells);
    out.resize(static_cast<std::size_t>(end - out.data()));
  }
  // Into bytes put together in place: a slice's lines, or the report's pieces.
  template <typename Bytes>
  void line(Bytes& out, const std::vector<std::string>& cells) const {
    out.done(putLine(out.room(lineRoom(cells)), cells));
  }

  void rule(std::string& out) const {
    out.append(lineWidth(gap_), '-');
    out += '\n';
  }

 private:
  // The most bytes the line of a row takes.
  std::size_t lineRoom(const std::vector<std::string>& cells) const {
    std::size_t most = lineWidth(gap_) + widths_.size() + 1;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      most += cells[c].size();
    }
    return most;
  }

  // Puts the line of a row at start; returns where it ends.
  char* putLine(char* const start, const std::vector<std::string>& cells) const {
    char* p = start;
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      std::string_view cell = cells[c];
      std::size_t columns = columnsOf(cell);
      const bool cut = columns > widths_[c];
      if (cut) {
        columns = widths_[c] - 1;
        cell = firstColumns(cell, columns);
      }
      const std::size_t pad = widths_[c] - columns - (cut ? 1 : 0);
      if (c > 0) {
        p = blanks(p, gap_);
      }
      if (columns_[c].right) {
        p = blanks(p, pad);
      }
      p = std::copy(cell.begin(), cell.end(), p);
      if (cut) {
        *p++ = '~';
      }
      if (!columns_[c].right) {
        p = blanks(p, pad);
      }
    }
    while (p > start && p[-1] == ' ') {
      --p;
    }
    *p++ = '\n';
    return p;
  }

  std::size_t lineWidth(std::size_t gap) const {
    std::size_t sum = gap * (widths_.size() - 1);
    for (const std::size_t w : widths_) {
      sum += w;
    }
    return sum;
  }

  static char* blanks(char* p, std::size_t count) {
    std::memset(p, ' ', count);
    return p + count;
  }

  std::vector<Column> columns_;
  std::vector<std::size_t> widths_;
  std::size_t gap_ = 2;
};

// The cells of row i of a table, put in cells; true when a rule of dashes goes before it.
using TableRow = std::function<bool(std::size_t i, std::vector<std::string>& cells)>;

// A table of count rows under its headings, each row made twice, to measure the columns and to
// write it, so that a table of thousands of rows (the months of a decade) is never held whole.
void writeTable(PieceBuffer& out, TableLayout layout, std::size_t count, const TableRow& rowOf) {
  std::vector<std::string> cells(layout.columnCount());
  for (std::size_t i = 0; i < count; ++i) {
    rowOf(i, cells);
    layout.measure(cells);
  }
  layout.fit();
  std::string text;
  layout.headings(text);
  out.append(text);
  for (std::size_t i = 0; i < count; ++i) {
    if (rowOf(i, cells)) {
      text.clear();
      layout.rule(text);
      out.append(text);
    }
    layout.line(out, cells);
  }
}

// Stands for a blank that wrapped() does not break a line at, as in an amount "DM 4.37".
constexpr char kUnbrokenBlank = '\x1f';

std::string unbroken(std::string text) {
  std::replace(text.begin(), text.end(), ' ', kUnbrokenBlank);
  return text;
}

// A text cut into lines of at most 80 columns at its blanks, each line ended; a word longer
// than a line (a long path) is cut and ends in "~".
std::string wrapped(const std::string& text) {
  constexpr std::size_t kWidth = 80;
  std::string out;
  std::string line;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    std::replace(word.begin(), word.end(), kUnbrokenBlank, ' ');
    if (columnsOf(word) > kWidth) {
      word = std::string(firstColumns(word, kWidth - 1)) + "~";
    }
    if (!line.empty() && columnsOf(line) + 1 + columnsOf(word) > kWidth) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return line.empty() ? out : out + line + "\n";
}

std::vector<std::string> totalsCells(const std::string& name, const CallTotals& totals,
                                     const Currency& currency) {
  return {name,
          std::to_string(totals.sessions),
          std::to_string(totals.tollCalls),
          std::to_string(totals.connectedTollCalls),
          hoursText(totals.tollSeconds),
          hoursText(totals.billedSeconds),
          moneyText(totals.costCents, currency)};
}

TableLayout totalsLayout(const char* nameHeading) {
  return TableLayout({{nameHeading, false, true},
                      {"Sessions", true, false},
                      {"Toll calls", true, false},
                      {"Connected", true, false},
                      {"Toll time", true, false},
                      {"Billed", true, false},
                      {"Cost", true, false}});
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
  for (std::size_t i = 0; i < kReportFormatNames.size(); ++i) {
    if (name == kReportFormatNames[i]) {
      return static_cast<ReportFormat>(i);
    }
  }
  return std::nullopt;
}

std::string reportFormatList() {
  std::string list;
  for (std::size_t i = 0; i < kReportFormatNames.size(); ++i) {
    list += i == 0 ? "" : i + 1 == kReportFormatNames.size() ? " or " : ", ";
    list += kReportFormatNames[i];
  }
  return list;
}

namespace {

// One field of a call's row, as both machine formats write it.
struct Field {
  enum Kind : std::uint8_t {
    kNull,     // CSV empty, JSON null
    kPlain,    // ASCII that needs no escaping in either format
    kText,     // UTF-8 from the tariff file
    kLogText,  // code page 437 from the log
    kNumber,
    kTruth,  // number 0 or 1
    kBands,  // the band indexes as bytes: CSV names joined by "+", JSON a list of names
    kCosts,  // the cost under each tariff: CSV the second tariff's, JSON a list
  };
  Kind kind = kNull;
  std::string_view text;
  std::int64_t number = 0;
};

// What a column reads: the call, its index among the records, and room for a short text.
struct RowSource {
  const CallReport& report;
  const CallRecord& call;
  const CallTariffing* reasons;  // none without a tariff
  char* scratch;                 // 64 bytes
  // The report's period as YYYY-MM-DD, empty without one.
  std::string_view periodFrom;
  std::string_view periodTo;
};

Field plainOrNull(std::string_view text) {
  return text.empty() ? Field{} : Field{Field::kPlain, text, 0};
}
Field numberField(std::int64_t value) { return {Field::kNumber, {}, value}; }
Field truthField(bool value) { return {Field::kTruth, {}, value ? 1 : 0}; }

const CallTariffing* reasonsOf(const RowSource& row) { return row.reasons; }

// A column: its names in CSV and JSON and what it reads.
struct Column {
  std::string_view csvName;
  std::string_view jsonName;
  Field (*field)(const RowSource& row);
  // A column of CSV only: JSON states it once for the whole report.
  bool csvOnly = false;
};

// The columns of a call in order: the first twelve as they have always been, then the newer
// ones, and last the cost under a second tariff when there is one.
const std::array<Column, 21> kCallColumns = {{
    {"date", "date",
     [](const RowSource& r) {
       return plainOrNull(
           {r.scratch, static_cast<std::size_t>(putDate(r.scratch, r.call) - r.scratch)});
     }},
    {"start", "start",
     [](const RowSource& r) {
       return Field{Field::kLogText, clockField(r.call.startTime()), 0};
     }},
    {"end", "end",
     [](const RowSource& r) {
       return Field{Field::kLogText, clockField(r.call.endTime()), 0};
     }},
    {"kind", "kind", [](const RowSource& r) { return plainOrNull(kindText(r.call)); }},
    {"connected", "connected", [](const RowSource& r) { return truthField(r.call.connected); }},
    {"node", "node",
     [](const RowSource& r) {
       return plainOrNull(
           {r.scratch, static_cast<std::size_t>(putNode(r.scratch, r.call) - r.scratch)});
     }},
    {"number", "number",
     [](const RowSource& r) {
       const std::string_view number = r.report.log.numbers.text(r.call.number);
       return number.empty() ? Field{} : Field{Field::kLogText, number, 0};
     }},
    {"extracted", "extracted", [](const RowSource& r) { return truthField(r.call.extracted); }},
    {"lines", "lines", [](const RowSource& r) { return numberField(r.call.lines); }},
    {"duration_s", "duration_s", [](const RowSource& r) { return numberField(r.call.durationS); }},
    {"billed_s", "billed_s", [](const RowSource& r) { return numberField(r.call.billedS); }},
    {"cost_cents", "cost_cents",
     [](const RowSource& r) { return r.call.costKnown ? numberField(r.call.costCents) : Field{}; }},
    {"closed", "closed",
     [](const RowSource& r) { return plainOrNull(closedName(r.call.closed())); }},
    {"node_source", "node_source",
     [](const RowSource& r) { return plainOrNull(nodeSourceName(r.call.nodeSource())); }},
    {"log_date", "log_date",
     [](const RowSource& r) {
       if (!r.call.dated()) {
         return Field{};
       }
       const std::string text = logDateText(r.call);
       std::memcpy(r.scratch, text.data(), text.size());
       return plainOrNull({r.scratch, text.size()});
     }},
    {"destination", "destination",
     [](const RowSource& r) {
       const CallTariffing* reasons = reasonsOf(r);
       if (reasons == nullptr || reasons->destination == text::TextPool::kEmpty) {
         return Field{};
       }
       return Field{Field::kText, r.report.tariffTexts.text(reasons->destination), 0};
     }},
    {"bands", "bands",
     [](const RowSource& r) {
       const CallTariffing* reasons = reasonsOf(r);
       if (reasons == nullptr || reasons->bands == text::TextPool::kEmpty) {
         return Field{};
       }
       return Field{Field::kBands, r.report.tariffTexts.text(reasons->bands), 0};
     }},
    {"units", "units",
     [](const RowSource& r) {
       const CallTariffing* reasons = reasonsOf(r);
       return reasons == nullptr || reasons->destination == text::TextPool::kEmpty
                  ? Field{}
                  : numberField(reasons->units);
     }},
    // A CSV has no place for the report's own facts but its rows: each row states the period
    // it was chosen by, so that a sheet of several months' rows still tells them apart.
    {"period_from", "period_from", [](const RowSource& r) { return plainOrNull(r.periodFrom); },
     true},
    {"period_to", "period_to", [](const RowSource& r) { return plainOrNull(r.periodTo); }, true},
    {"second_cost_cents", "costs",
     [](const RowSource&) {
       return Field{Field::kCosts, {}, 0};
     }},
}};

// The columns a report has: the last only with a second tariff.
std::size_t columnCount(const CallReport& report) {
  return report.tariffs.size() > 1 ? kCallColumns.size() : kCallColumns.size() - 1;
}

// Puts UTF-8 text as a CSV field, quoted when it holds a comma, a quote, a CR or an LF.
char* putCsvText(char* p, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return putText(p, text);
  }
  *p++ = '"';
  for (const char c : text) {
    *p++ = c;
    if (c == '"') {
      *p++ = '"';
    }
  }
  *p++ = '"';
  return p;
}

// Puts UTF-8 text as a JSON string.
char* putJsonText(char* p, std::string_view text) {
  if (plainIn(text, kPlainInJson)) {
    *p++ = '"';
    p = putText(p, text);
    *p++ = '"';
    return p;
  }
  return putText(p, Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

const std::string& bandName(const CallReport& report, char band) {
  return report.tariffs.front().bandNames[static_cast<unsigned char>(band)];
}

char* putCsvField(char* p, const Field& field, const RowSource& row) {
  switch (field.kind) {
    case Field::kNull:
      return p;
    case Field::kPlain:
      return putText(p, field.text);
    case Field::kText:
      return putCsvText(p, field.text);
    case Field::kLogText:
      return putCsvLogField(p, field.text);
    case Field::kNumber:
      return putNumber(p, field.number);
    case Field::kTruth:
      return putText(p, truth(field.number != 0));
    case Field::kBands: {
      std::string names;
      for (const char band : field.text) {
        names += names.empty() ? "" : "+";
        names += bandName(row.report, band);
      }
      return putCsvText(p, names);
    }
    case Field::kCosts: {
      const CallTariffing* reasons = reasonsOf(row);
      return reasons != nullptr && reasons->secondCents ? putNumber(p, *reasons->secondCents) : p;
    }
  }
  return p;
}

char* putJsonField(char* p, const Field& field, const RowSource& row) {
  switch (field.kind) {
    case Field::kNull:
      return putText(p, "null");
    case Field::kPlain:
      *p++ = '"';
      p = putText(p, field.text);
      *p++ = '"';
      return p;
    case Field::kText:
      return putJsonText(p, field.text);
    case Field::kLogText:
      return putJsonLogField(p, field.text);
    case Field::kNumber:
      return putNumber(p, field.number);
    case Field::kTruth:
      return putText(p, truth(field.number != 0));
    case Field::kBands:
      *p++ = '[';
      for (std::size_t i = 0; i < field.text.size(); ++i) {
        p = putText(p, i == 0 ? "" : ", ");
        p = putJsonText(p, bandName(row.report, field.text[i]));
      }
      *p++ = ']';
      return p;
    case Field::kCosts: {
      const CallTariffing* reasons = reasonsOf(row);
      *p++ = '[';
      p = row.call.costKnown ? putNumber(p, row.call.costCents) : putText(p, "null");
      p = putText(p, ", ");
      p = reasons != nullptr && reasons->secondCents ? putNumber(p, *reasons->secondCents)
                                                     : putText(p, "null");
      *p++ = ']';
      return p;
    }
  }
  return p;
}

// The calls in a slice: its rows take a few hundred KiB, so that the slices waiting to be
// written cost a few MiB.
constexpr std::size_t kCsvRowsPerSlice = 2048;
constexpr std::size_t kJsonRowsPerSlice = 512;

void csvCalls(const CallReport& report, PieceBuffer& out, const RowWork& work) {
  const std::size_t columns = columnCount(report);
  std::string header;
  for (std::size_t c = 0; c < columns; ++c) {
    header += c == 0 ? "" : ",";
    header += kCallColumns[c].csvName;
  }
  out.append(header + "\r\n");
  // Each row is put together in place: a long log has hundreds of thousands of calls, and
  // appending field by field to a string costs several times more.
  const std::string from = report.period ? dayText(report.period->from) : std::string();
  const std::string to = report.period ? dayText(report.period->to) : std::string();
  const CallSlices slices(report.calls,
                          work.callsPerSlice > 0 ? work.callsPerSlice : kCsvRowsPerSlice);
  makeInOrder(
      slices.count(), work.threads,
      [&](std::size_t k, PieceBytes& rows) {
        char scratch[64];
        slices.forEachCall(report, k, [&](const CallRecord& call, const CallTariffing* reasons) {
          const RowSource row{report, call, reasons, scratch, from, to};
          char* p = rows.room(rowRoom(report, call, reasons));
          for (std::size_t c = 0; c < columns; ++c) {
            if (c > 0) {
              *p++ = ',';
            }
            p = putCsvField(p, kCallColumns[c].field(row), row);
          }
          *p++ = '\r';
          *p++ = '\n';
          rows.done(p);
        });
      },
      [&out](std::string_view rows) { out.passOn(rows); });
}

const char* yearSourceName(YearSource source) {
  switch (source) {
    case YearSource::kOption:
      return "option";
    case YearSource::kFileDate:
      return "file date";
    case YearSource::kClock:
      break;
  }
  return "clock";
}

void jsonCalls(const CallReport& report, PieceBuffer& out, const RowWork& work) {
  // The calls, many thousands in a long log, are written one object a line, put together in
  // place as the CSV rows are; the rest of the document is built and written by the library.
  out.append("{\n  \"calls\": [");
  const std::size_t columns = columnCount(report);
  // Each field's key with what goes before it, put at once.
  std::array<std::string, kCallColumns.size()> keys;
  for (std::size_t c = 0; c < columns; ++c) {
    keys[c] = (c == 0 ? "{\"" : ", \"") + std::string(kCallColumns[c].jsonName) + "\": ";
  }
  const CallSlices slices(report.calls,
                          work.callsPerSlice > 0 ? work.callsPerSlice : kJsonRowsPerSlice);
  makeInOrder(
      slices.count(), work.threads,
      [&](std::size_t k, PieceBytes& rows) {
        // Every call but the first follows a comma.
        std::string_view separator = k == 0 ? "\n    " : ",\n    ";
        char scratch[64];
        slices.forEachCall(report, k, [&](const CallRecord& call, const CallTariffing* reasons) {
          const RowSource row{report, call, reasons, scratch, {}, {}};
          char* p = rows.room(rowRoom(report, call, reasons));
          p = putText(p, separator);
          separator = ",\n    ";
          for (std::size_t c = 0; c < columns; ++c) {
            if (kCallColumns[c].csvOnly) {
              continue;
            }
            p = putText(p, keys[c]);
            p = putJsonField(p, kCallColumns[c].field(row), row);
          }
          *p++ = '}';
          rows.done(p);
        });
      },
      [&out](std::string_view rows) { out.passOn(rows); });
  out.append(report.calls.empty() ? "],\n" : "\n  ],\n");

  // The tables of nodes and months, as long as the log is, are written group by group; the
  // rest goes through one object of the library.
  groupsJsonTo(out, report.nodes, "nodes", "node");
  out.append(",\n");
  groupsJsonTo(out, report.months, "months", "month");
  Json rest = Json::object();
  rest["totals"] = totalsJson(Json::object(), report.totals);
  Json extracted = Json::object();
  extracted["node"] = textOrNull(report.node);
  extracted = totalsJson(std::move(extracted), report.extracted);
  extracted["summary_cost_cents"] =
      report.extractedSummaryCents ? Json(*report.extractedSummaryCents) : Json();
  rest["extracted"] = std::move(extracted);
  rest["period"] = report.period ? Json{{"from", dayText(report.period->from)},
                                        {"to", dayText(report.period->to)}}
                                 : Json();
  rest["year"] = Json{{"last", report.lastYear}, {"source", yearSourceName(report.yearSource)}};
  Json tariffs = Json::array();
  for (std::size_t t = 0; t < report.tariffs.size(); ++t) {
    const ReportTariff& tariff = report.tariffs[t];
    const std::int64_t total =
        t == 0 ? report.totals.costCents : report.secondTotalCents.value_or(0);
    tariffs.push_back(Json{{"file", tariff.path},
                           {"name", textOrNull(tariff.name)},
                           {"currency", Json{{"symbol", tariff.currency.symbol},
                                             {"decimals", tariff.currency.decimals},
                                             {"unit", "hundredths"}}},
                           {"cost_cents", total}});
  }
  rest["tariffs"] = std::move(tariffs);
  rest["flat_rate_cents"] = report.costText.empty() ? Json() : Json(report.costText);
  const ScanFacts& scan = report.scan;
  rest["scan"] = Json{{"lines", scan.linesRead},
                      {"bytes", scan.bytesRead},
                      {"log_size", scan.logSize ? Json(*scan.logSize) : Json()},
                      {"stopped", scan.stopped},
                      {"numbers_cut", scan.numbersCut},
                      {"one_line_sessions", report.log.oneLineSessions},
                      {"costs_too_large", report.costsTooLarge}};
  if (!scan.logs.empty()) {
    Json logs = Json::array();
    for (const ScanFacts::Log& log : scan.logs) {
      logs.push_back(Json{{"path", log.path}, {"year", log.year}, {"year_from", log.yearFrom}});
    }
    rest["scan"]["logs"] = std::move(logs);
  }
  // The library's document without its opening "{" goes on with the one begun above.
  const std::string tail = rest.dump(2, ' ', false, Json::error_handler_t::replace);
  out.append(",");
  out.append(std::string_view(tail).substr(1));
  out.append("\n");
}

// The whole report in one string, with room made for what a call's row most often takes.
std::string wholeReport(const CallReport& report, ReportFormat format, std::size_t bytesPerCall) {
  std::string whole;
  whole.reserve(report.calls.size() * bytesPerCall);
  formatReport(report, format, [&whole](std::string_view piece) { whole.append(piece); });
  return whole;
}

void textReportTo(const CallReport& report, const TextOptions& options, PieceBuffer& out,
                  const RowWork& work);

}  // namespace

void formatReport(const CallReport& report, ReportFormat format, const ReportPieces& take,
                  const TextOptions& options, const RowWork& work) {
  if (format == ReportFormat::kHtml) {
    htmlReport(report, options, take, work);
    return;
  }
  PieceBuffer out(take);
  if (format == ReportFormat::kText) {
    textReportTo(report, options, out, work);
  } else if (format == ReportFormat::kCsv) {
    csvCalls(report, out, work);
  } else {
    jsonCalls(report, out, work);
  }
  out.handOver();
}

std::string formatReport(const CallReport& report, ReportFormat format,
                         const TextOptions& options) {
  switch (format) {
    case ReportFormat::kCsv:
      return csvReport(report);
    case ReportFormat::kJson:
      return jsonReport(report);
    case ReportFormat::kHtml:
      return htmlReport(report, options);
    case ReportFormat::kText:
      break;
  }
  return textReport(report, options);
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

namespace {

void monthTable(const CallReport& report, PieceBuffer& out) {
  const Currency currency = reportCurrency(report);
  const std::vector<GroupTotals>& months = report.months;
  out.append("Calls per month\n");
  writeTable(out, totalsLayout("Month"), months.size() + 1,
             [&](std::size_t i, std::vector<std::string>& cells) {
               if (i == months.size()) {
                 cells = totalsCells("Total", report.totals, currency);
                 return true;
               }
               cells = totalsCells(months[i].name.empty() ? "undated" : months[i].name,
                                   months[i].totals, currency);
               return false;
             });
}

void nodeTable(const CallReport& report, const TextOptions& options, PieceBuffer& out) {
  const Currency currency = reportCurrency(report);
  std::vector<const GroupTotals*> nodes;
  const GroupTotals* noNode = nullptr;
  for (const GroupTotals& group : report.nodes) {
    if (group.name.empty()) {
      noNode = &group;
    } else {
      nodes.push_back(&group);
    }
  }
  const char* order = "by address";
  if (options.sort == NodeOrder::kCost) {
    order = "by cost";
    std::stable_sort(nodes.begin(), nodes.end(), [](const GroupTotals* a, const GroupTotals* b) {
      return a->totals.costCents > b->totals.costCents;
    });
  } else if (options.sort == NodeOrder::kCalls) {
    order = "by toll calls";
    std::stable_sort(nodes.begin(), nodes.end(), [](const GroupTotals* a, const GroupTotals* b) {
      return a->totals.tollCalls > b->totals.tollCalls;
    });
  }
  const std::size_t shown = options.top ? std::min(nodes.size(), *options.top) : nodes.size();
  // The few rows after the nodes shown, each with whether a rule goes before it: the rest of
  // the nodes summed, the sessions without one, the total and the extracted sessions.
  std::vector<std::pair<std::vector<std::string>, bool>> after;
  if (shown < nodes.size()) {
    CallTotals others;
    for (std::size_t i = shown; i < nodes.size(); ++i) {
      const CallTotals& totals = nodes[i]->totals;
      others.sessions += totals.sessions;
      others.tollCalls += totals.tollCalls;
      others.connectedTollCalls += totals.connectedTollCalls;
      others.tollSeconds += totals.tollSeconds;
      others.billedSeconds += totals.billedSeconds;
      addCents(others.costCents, totals.costCents);
    }
    const std::size_t otherCount = nodes.size() - shown;
    after.emplace_back(
        totalsCells(std::to_string(otherCount) + (otherCount == 1 ? " other" : " others"), others,
                    currency),
        false);
  }
  if (noNode != nullptr) {
    after.emplace_back(totalsCells("(no node)", noNode->totals, currency), false);
  }
  after.emplace_back(totalsCells("Total", report.totals, currency), true);
  std::string note;
  if (!report.node.empty()) {
    // The row of the extracted sessions shows the summary block's own figure of their cost.
    const CallTotals& extracted = report.extracted;
    std::vector<std::string> cells =
        totalsCells("extracted for " + report.node, extracted, Currency{});
    cells.back() = report.extractedSummaryCents
                       ? moneyText(*report.extractedSummaryCents, Currency{})
                       : std::string("too large");
    after.emplace_back(std::move(cells), true);
    if (report.extractedSummaryCents &&
        *report.extractedSummaryCents != report.extracted.costCents) {
      const std::int64_t difference = report.extracted.costCents - *report.extractedSummaryCents;
      const Currency own = reportCurrency(report);
      note = wrapped(
          "The extracted calls' own costs add up to " + moneyText(report.extracted.costCents, own) +
          ", " + moneyText(difference < 0 ? -difference : difference, own) +
          (difference < 0 ? " less" : " more") + " than the summary block's figure above: " +
          (report.tariffs.empty()
               ? "each call is rounded to the cent on its own, the summary block "
                 "rounds once over all billed minutes."
               : "the tariff prices the calls, the summary block the billed minutes "
                 "at the flat rate."));
    }
  }
  out.append(std::string("Calls per node, ") + order + "\n");
  writeTable(out, totalsLayout("Node"), shown + after.size(),
             [&](std::size_t i, std::vector<std::string>& cells) {
               if (i < shown) {
                 cells = totalsCells(nodes[i]->name, nodes[i]->totals, currency);
                 return false;
               }
               cells = after[i - shown].first;
               return after[i - shown].second;
             });
  out.append(note);
}

}  // namespace

std::vector<CallListColumn> callListColumns(const CallReport& report) {
  std::vector<CallListColumn> columns = {{"Date", false, false},
                                         {"Start", false, false},
                                         {"Length", true, false},
                                         {"Number", false, true},
                                         {"Node", false, true}};
  if (!report.tariffing.empty()) {
    columns.push_back({"Dest", false, true});
    columns.push_back({"Bands", false, true});
    columns.push_back({"Units", true, false});
  } else {
    columns.push_back({"Billed", true, false});
  }
  columns.push_back({"Cost", true, false});
  return columns;
}

namespace {

// Seconds as durationText writes them with one digit of hours at least.
void assignDuration(std::string& out, std::int64_t seconds) {
  const std::uint64_t total =
      seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  char text[32];
  char* p = std::to_chars(text, text + 24, total / 3600).ptr;
  const auto twoDigits = [&p](std::uint64_t value) {
    *p++ = ':';
    *p++ = static_cast<char>('0' + value / 10);
    *p++ = static_cast<char>('0' + value % 10);
  };
  twoDigits(total / 60 % 60);
  twoDigits(total % 60);
  out.assign(text, p);
}

// Hundredths as moneyText writes them.
void assignMoney(std::string& out, std::int64_t cents, const Currency& currency) {
  if (currency.decimals < 2) {
    out = moneyText(cents, currency);
    return;
  }
  const bool negative = cents < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  out.clear();
  if (negative) {
    out += '-';
  }
  out += currency.symbol;
  char text[32];
  char* p = std::to_chars(text, text + 24, magnitude / 100).ptr;
  *p++ = '.';
  *p++ = static_cast<char>('0' + magnitude % 100 / 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  out.append(text, p);
}

// The cells of one call in the list of calls into cells, which has one per column and whose
// room is used again: a long list makes millions of them.
void fillCallListCells(const CallReport& report, const CallRecord& call,
                       const CallTariffing* tariffing, const Currency& currency,
                       std::vector<std::string>& cells) {
  const bool tariff = tariffing != nullptr;
  char text[64];
  std::string& date = cells[0];
  if (call.dated() && call.validDate) {
    date.assign(text, putDate(text, call));
  } else if (call.dated()) {
    date = logDateText(call);
  } else {
    date = "undated";
  }
  cells[1].clear();
  appendUtf8(cells[1], call.startTime());
  assignDuration(cells[2], call.durationS);
  cells[3].clear();
  if (call.toll) {
    appendUtf8(cells[3], report.log.numbers.text(call.number));
  } else {
    cells[3] = "(free)";
  }
  std::string& node = cells[4];
  node.assign(text, putNode(text, call));
  if (call.nodeSource() == NodeSource::kAnnounced || call.nodeSource() == NodeSource::kNumber) {
    node += '*';
  }
  std::size_t next = 5;
  if (tariff) {
    const CallTariffing& reasons = *tariffing;
    const bool priced = reasons.destination != text::TextPool::kEmpty;
    if (priced) {
      cells[next++] = report.tariffTexts.text(reasons.destination);
    } else {
      cells[next++] = call.toll ? "flat" : "";
    }
    cells[next++] = bandsText(report, reasons.bands);
    if (priced) {
      cells[next++].assign(text, putNumber(text, reasons.units));
    } else {
      cells[next++].clear();
    }
  } else {
    assignDuration(cells[next++], call.billedS);
  }
  if (call.costKnown) {
    assignMoney(cells[next], call.costCents, currency);
  } else {
    cells[next] = "too large";
  }
}

}  // namespace

std::vector<std::string> callListCells(const CallReport& report, std::size_t i,
                                       const Currency& currency) {
  std::vector<std::string> cells(callListColumns(report).size());
  fillCallListCells(report, report.log.records[i],
                    report.tariffing.empty() ? nullptr : &report.tariffing[i], currency, cells);
  return cells;
}

namespace {

// The calls of the text list in a slice: their lines take a few hundred KiB.
constexpr std::size_t kLinesPerSlice = 4096;

// What measuring the calls of one slice, or of all, found.
struct MeasuredSlice {
  TableLayout layout;  // the widths of the cells measured
  std::int64_t count = 0;
  std::int64_t cents = 0;
  std::int64_t secondCents = 0;
  std::int64_t unknown = 0;
  bool marked = false;  // a call of the report whose node is marked
};

// The list of calls, made twice call by call, to measure its columns and to write it, so that
// a list of millions of calls is never held whole: handed to out in pieces. Both passes go
// slice by slice, on several threads; the lines are written in order. True when a call of the
// report, listed or not, has a node the list marks.
bool callList(const CallReport& report, const TextOptions& options, PieceBuffer& out,
              const RowWork& work) {
  const Currency currency = reportCurrency(report);
  std::vector<TableLayout::Column> columns;
  for (const CallListColumn& column : callListColumns(report)) {
    columns.push_back({column.heading, column.right, column.shrinkable});
  }
  const std::size_t width = columns.size();
  TableLayout layout(std::move(columns));
  const auto listed = [&options](const CallRecord& call) {
    return options.calls != CallList::kToll || call.toll;
  };
  const bool second = report.tariffs.size() > 1 && report.secondTotalCents;
  const CallSlices slices(report.calls,
                          work.callsPerSlice > 0 ? work.callsPerSlice : kLinesPerSlice);
  const MeasuredSlice measured = sumsInOrder<MeasuredSlice>(
      slices.count(), work.threads, MeasuredSlice{layout},
      [&](std::size_t k, MeasuredSlice& slice) {
        bool negative = false;
        std::vector<std::string> cells(width);
        slices.forEachCall(report, k, [&](const CallRecord& call, const CallTariffing* reasons) {
          const NodeSource source = call.nodeSource();
          slice.marked =
              slice.marked || source == NodeSource::kAnnounced || source == NodeSource::kNumber;
          if (!listed(call)) {
            return;
          }
          ++slice.count;
          const std::int64_t cents = call.costKnown ? call.costCents : 0;
          const std::int64_t secondCents = second ? reasons->secondCents.value_or(0) : 0;
          negative = negative || cents < 0 || secondCents < 0;
          addCents(slice.cents, cents);
          addCents(slice.secondCents, secondCents);
          slice.unknown += call.costKnown ? 0 : 1;
          fillCallListCells(report, call, reasons, currency, cells);
          slice.layout.measure(cells);
        });
        return negative;
      },
      [](MeasuredSlice& whole, const MeasuredSlice& part) {
        whole.layout.measure(part.layout);
        whole.count += part.count;
        addCents(whole.cents, part.cents);
        addCents(whole.secondCents, part.secondCents);
        whole.unknown += part.unknown;
        whole.marked = whole.marked || part.marked;
      });
  layout = measured.layout;
  const std::int64_t count = measured.count;
  const std::int64_t cents = measured.cents;
  const std::int64_t secondCents = measured.secondCents;
  const std::int64_t unknown = measured.unknown;
  const bool marked = measured.marked;
  std::vector<std::string> total(width);
  total[0] = "Total";
  total[1] = std::to_string(count) + (count == 1 ? " call" : " calls");
  total.back() = moneyText(cents, currency);
  layout.measure(total);
  layout.fit();

  std::string text = options.calls == CallList::kToll ? "Toll calls\n" : "Calls\n";
  layout.headings(text);
  out.append(text);
  makeInOrder(
      slices.count(), work.threads,
      [&](std::size_t k, PieceBytes& lines) {
        std::vector<std::string> cells(width);
        slices.forEachCall(report, k, [&](const CallRecord& call, const CallTariffing* reasons) {
          if (listed(call)) {
            fillCallListCells(report, call, reasons, currency, cells);
            layout.line(lines, cells);
          }
        });
      },
      [&out](std::string_view lines) { out.passOn(lines); });
  text.clear();
  layout.rule(text);
  layout.line(text, total);
  if (second) {
    const ReportTariff& tariff = report.tariffs[1];
    const std::int64_t difference = secondCents - cents;
    text += wrapped(
        "Under " + tariff.path + (tariff.name.empty() ? "" : " (" + tariff.name + ")") +
        " the same calls would cost " + unbroken(moneyText(secondCents, tariff.currency)) + ", " +
        unbroken(moneyText(difference < 0 ? -difference : difference, tariff.currency)) +
        (difference < 0 ? " less." : " more."));
  }
  if (unknown > 0) {
    text += std::to_string(unknown) + " of the calls cost more than the report can count.\n";
  }
  out.append(text);
  return marked;
}

// The report's title: the logs, the period, the year and how the calls are priced.
std::string titleLines(const CallReport& report) {
  const std::vector<std::pair<std::string, std::string>> facts = titleFacts(report);
  std::string out = wrapped("Calls report of " + facts.front().second);
  for (std::size_t i = 1; i < facts.size(); ++i) {
    out += wrapped(facts[i].first + ": " + facts[i].second);
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> titleFacts(const CallReport& report) {
  std::string logs;
  for (std::size_t i = 0; i < report.logs.size(); ++i) {
    logs += (i == 0 ? "" : ", ") +
            (report.logs[i] == "-" ? std::string("standard input") : report.logs[i]);
  }
  std::vector<std::pair<std::string, std::string>> facts = {
      {"Logs", logs.empty() ? std::string("the log") : logs},
      {"Period", report.period ? dayText(report.period->from) + " to " + dayText(report.period->to)
                               : std::string("the whole log")}};
  std::string year = std::to_string(report.lastYear);
  switch (report.yearSource) {
    case YearSource::kOption:
      year += ", as --year gives it";
      break;
    case YearSource::kFileDate:
      year += ", from the log file's date";
      break;
    case YearSource::kClock:
      year += ", from the clock";
      break;
  }
  facts.emplace_back("Year of the log's last line", year);
  if (report.tariffs.empty()) {
    facts.emplace_back("Prices", "the flat rate of " +
                                     (report.costText.empty() ? "0" : report.costText) +
                                     " cents a minute");
  }
  for (std::size_t i = 0; i < report.tariffs.size(); ++i) {
    const ReportTariff& tariff = report.tariffs[i];
    facts.emplace_back(
        i == 0 ? "Prices" : "Compared with",
        "tariff " + tariff.path + (tariff.name.empty() ? "" : " (" + tariff.name + ")"));
  }
  return facts;
}

namespace {

void textReportTo(const CallReport& report, const TextOptions& options, PieceBuffer& out,
                  const RowWork& work) {
  out.append(titleLines(report) + "\n");
  monthTable(report, out);
  out.append("\n");
  nodeTable(report, options, out);
  out.append("\n");
  bool marked = false;
  if (options.calls != CallList::kNone) {
    marked = callList(report, options, out, work);
    out.append("\n");
  }
  std::string text;
  if (marked && options.calls != CallList::kNone) {
    text += "A node marked * is the one the mailer announced, or the one the number reached.\n";
  }
  if (options.look.charts) {
    // The charts go straight on: the one of the months is as long as the log.
    out.append(text + "\n");
    text.clear();
    textCharts(
        report, options.look.bands ? &*options.look.bands : nullptr, options.look.glyphs,
        [&out](std::string_view piece) { out.append(piece); }, work);
  }
  const ScanFacts& scan = report.scan;
  text += "Scan: " + linesText(scan.linesRead) + ", " + std::to_string(scan.bytesRead) + " bytes";
  text += scan.logSize ? " of " + std::to_string(*scan.logSize) : std::string(" from a pipe");
  text += scan.stopped ? ".\nStopped by Escape: the report holds only the sessions read before.\n"
                       : ", the whole log.\n";
  if (scan.numbersCut > 0) {
    text += "Dialled numbers cut to " + std::to_string(kMaxNumberBytes) +
            " bytes: " + std::to_string(scan.numbersCut) + ".\n";
  }
  for (const ScanFacts::Log& log : scan.logs) {
    text += wrapped("Log: " + log.path + ", year " + std::to_string(log.year) + " (" +
                    log.yearFrom + ")");
  }
  out.append(text);
}

}  // namespace

std::string textReport(const CallReport& report, const TextOptions& options) {
  std::string whole;
  const ReportPieces take = [&whole](std::string_view piece) { whole.append(piece); };
  PieceBuffer out(take);
  textReportTo(report, options, out, {});
  out.handOver();
  return whole;
}

std::string stoppedScanNotice(const ScanFacts& scan) {
  if (!scan.stopped) {
    return {};
  }
  return "vortelin: the scan was stopped by Escape after " + linesText(scan.linesRead) +
         "; the report holds only the sessions read before\n";
}

}  // namespace vortelin::toll
