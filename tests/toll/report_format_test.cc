/*
 * Checks how one CallReport is written as text, CSV and JSON. Reports are built from the sample
 * log or from a few log lines written in the test, which the helpers in the testing namespace scan
 * and price. The output is then compared whole, or picked apart by linesStarting and rowWords, or
 * parsed back with the JSON library. Text tests that look at the tables pass tablesOnly, which
 * switches the charts off. The expected costs follow from the billed time and the rate, so a
 * change to either moves figures in several tests.
 */
#include "toll/report_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "toll/scanned_calls.h"
#include "toll/tariff_file.h"

namespace vortelin::toll {
namespace {

// VORTELIN_SOURCE_DIR must be defined as a string literal, because it is joined to the path at
// compile time.
std::vector<std::string> sampleLogLines() {
  return testing::logFileLines(VORTELIN_SOURCE_DIR "/examples/BINKLEY.LOG");
}

CallReport sampleReport() {
  // The scan facts are lines read, bytes read, size of the log and whether the scan was stopped.
  // They are given here, not measured, and come back in the last line of the bill.
  CallReport report =
      testing::sampleConfigurationReport(sampleLogLines(), std::nullopt, {105, 5212, 5212, false});
  // Set after the report is built: the bill shows this path in its first line and this address in
  // its "extracted for" row.
  report.logs = {"examples/BINKLEY.LOG"};
  report.node = "1:234/5";
  return report;
}

// Options without the charts, whose own tests are elsewhere.
TextOptions tablesOnly(CallList calls = CallList::kToll, NodeOrder sort = NodeOrder::kCost,
                       std::optional<std::size_t> top = std::nullopt) {
  // The empty braces leave the look at its defaults; after that only the charts are turned off.
  TextOptions options{calls, sort, top, {}};
  options.look.charts = false;
  return options;
}

TEST(ReportFormat, TextBillOfTheSample) {
  // Each toll call is billed in whole minutes, rounded up: 3:36 becomes 4 minutes, or $1.08 at 27
  // cents. The seven calls last 947 seconds, 0:15:47, but bill 1+4+4+1+2+6+2 = 20 minutes, $5.40.
  // The "extracted for" row stands below the total because it is part of it: it lacks the starred
  // call of 1:234/5, so 0:12:53 becomes 0:12:25 and $4.05 becomes $3.78.
  EXPECT_EQ(textReport(sampleReport(), tablesOnly()),
            "Calls report of examples/BINKLEY.LOG\n"
            "Period: the whole log\n"
            "Year of the log's last line: 2024, as --year gives it\n"
            "Prices: the flat rate of 27 cents a minute\n"
            "\n"
            "Calls per month\n"
            "Month    Sessions  Toll calls  Connected  Toll time   Billed   Cost\n"
            "2024-03        11           7          5    0:15:47  0:20:00  $5.40\n"
            "-------------------------------------------------------------------\n"
            "Total          11           7          5    0:15:47  0:20:00  $5.40\n"
            "\n"
            "Calls per node, by cost\n"
            "Node                  Sessions Toll calls Connected Toll time  Billed  Cost\n"
            "1:234/5                      6          4         3   0:12:53 0:15:00 $4.05\n"
            "1:234/7                      2          2         1   0:01:43 0:03:00 $0.81\n"
            "2:250/123                    2          1         1   0:01:11 0:02:00 $0.54\n"
            "1:234/5.1                    1          0         0   0:00:00 0:00:00 $0.00\n"
            "---------------------------------------------------------------------------\n"
            "Total                       11          7         5   0:15:47 0:20:00 $5.40\n"
            "---------------------------------------------------------------------------\n"
            "extracted for 1:234/5        5          3         3   0:12:25 0:14:00 $3.78\n"
            "\n"
            "Toll calls\n"
            "Date        Start      Length  Number           Node        Billed   Cost\n"
            "2024-03-03  01:15:04  0:00:28  1-555-0105       1:234/5*   0:01:00  $0.27\n"
            "2024-03-03  01:20:04  0:03:36  1-555-0105       1:234/5    0:04:00  $1.08\n"
            "2024-03-03  23:58:21  0:03:44  1-555-0105       1:234/5    0:04:00  $1.08\n"
            "2024-03-04  02:05:16  0:00:28  1-555-0107       1:234/7*   0:01:00  $0.27\n"
            "2024-03-04  02:10:16  0:01:15  1-555-0107       1:234/7    0:02:00  $0.54\n"
            "2024-03-05  14:00:05  0:05:05  1-555-0105       1:234/5    0:06:00  $1.62\n"
            "2024-03-05  16:20:04  0:01:11  011-49-555-0123  2:250/123  0:02:00  $0.54\n"
            "-------------------------------------------------------------------------\n"
            "Total       7 calls                                                 $5.40\n"
            "\n"
            "A node marked * is the one the mailer announced, or the one the number reached.\n"
            "Scan: 105 lines, 5212 bytes of 5212, the whole log.\n");
}

// The lines of a text that begin with a word.
std::vector<std::string> linesStarting(const std::string& text, const std::string& word) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A plain prefix is enough, so "2024-03" finds the month's row and the dated rows of the call
    // list alike.
    if (line.starts_with(word)) {
      found.push_back(line);
    }
  }
  return found;
}

TEST(ReportFormat, TextOptionsOrderLimitAndListTheCalls) {
  const CallReport report = sampleReport();
  const auto nodeRows = [](const std::string& text) {
    std::vector<std::string> names;
    const std::size_t table = text.find("Calls per node");
    // From the table's title the inner find reaches the end of that line and the outer one the end
    // of the column headings, so reading begins at the first node. It stops at the rule above the
    // total. The table must be in the text.
    std::istringstream lines(text.substr(text.find('\n', text.find('\n', table) + 1) + 1));
    for (std::string line; std::getline(lines, line) && !line.starts_with("---");) {
      names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
  };
  using Names = std::vector<std::string>;
  // By address, a point comes straight after its node: 1:234/5.1 stands between 1:234/5 and
  // 1:234/7 although it has no toll calls.
  EXPECT_EQ(
      nodeRows(textReport(report, tablesOnly(CallList::kNone, NodeOrder::kNode, std::nullopt))),
      (Names{"1:234/5", "1:234/5.1", "1:234/7", "2:250/123"}));
  EXPECT_EQ(
      nodeRows(textReport(report, tablesOnly(CallList::kNone, NodeOrder::kCalls, std::nullopt))),
      (Names{"1:234/5", "1:234/7", "2:250/123", "1:234/5.1"}));
  const std::string top = textReport(report, tablesOnly(CallList::kNone, NodeOrder::kCost, 1));
  // The nodes past the limit are summed in one row, whose first word is their number. Here 2+2+1
  // sessions, 0:01:43 + 0:01:11 of toll time and $0.81 + $0.54 give the row below.
  EXPECT_EQ(nodeRows(top), (Names{"1:234/5", "3"}));
  EXPECT_EQ(linesStarting(top, "3 others"),
            (Names{"3 others                     5          3         2   0:02:54 0:05:00 $1.35"}));
  // The newline is part of the search because "Toll calls" is also a column heading in the other
  // tables.
  EXPECT_EQ(top.find("Toll calls\n"), std::string::npos);
  const std::string all =
      textReport(report, tablesOnly(CallList::kAll, NodeOrder::kCost, std::nullopt));
  EXPECT_EQ(linesStarting(all, "2024-03").size(), 12u);  // the month's row and 11 calls
  EXPECT_EQ(linesStarting(all, "Total       11 calls").size(), 1u);
  EXPECT_NE(all.find("(free)"), std::string::npos);
}

// Long addresses and numbers, a large rate and a tariff's long names still fit 80 columns;
// the list's total is the report's.
TEST(ReportFormat, TextKeepsToEightyColumns) {
  // The unit is one second, so the amounts grow as wide as the columns must bear. The dialled
  // numbers start with 9 and so fall under the destination with the long name.
  const Tariff tariff = parseTariff(
      "name = \"A tariff with a long name\"\n"
      "currency = { symbol = \"DM \", decimals = 2 }\n"
      "[bands]\nweekday_daytime_band = { days = \"Mon-Fri\" }\n"
      "weekend_all_day_band = { days = \"Sat-Sun\" }\n"
      "[default]\nunit = \"1/1\"\nper_unit = 999999\n"
      "[[destination]]\nname = \"Destination with a very long name\"\nprefix = \"9\"\n",
      "t.toml");
  std::vector<std::string> lines;
  for (const char* node : {"65535:65535/65535.65535", "1:2/3"}) {
    // The length runs from the dialling at 23:59:00, not from the connection, to 20:00:00 on the
    // next day: 20 hours and one minute, 72060 seconds.
    lines.push_back(": 07 Mar 23:59:00 BINK Dialing 9-555-0100-0200-0300-0400-0500-0600");
    lines.push_back("# 07 Mar 23:59:30 BINK Connect 2400");
    lines.push_back(std::string("* 07 Mar 23:59:31 BINK Far Away (") + node + ")");
    lines.push_back("* 08 Mar 20:00:00 BINK End of session");
  }
  ReportRequest r;
  r.lastYear = 2026;
  r.costText = "99999999";
  // The request holds pointers to the tariff, which must therefore outlive the building of the
  // report.
  r.tariffs = {{&tariff, "tariffs/with/a/long/path/to/the/file.toml"},
               {&tariff, "tariffs/with/a/long/path/to/the/other/file.toml"}};
  r.logs = {"logs/of/a/mailer/in/a/long/directory/path/BINKLEY.LOG.1",
            "/var/spool/mailers/of/a/system/with/a/very/deep/tree/of/directories/logs/BINKLEY.LOG"};
  r.scan.logs = {{r.logs[0], 2026, "modification time", 0}, {r.logs[1], 2026, "--year", 2}};
  r.node = "65535:65535/65535.65535";
  const CallReport report = buildCallReport(testing::scannedCalls(lines, "1:2/3"), r);
  // The default options are used here, not tablesOnly, so the width rule covers more than the
  // tables.
  const std::string text = textReport(report);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The columns on a terminal: UTF-8 continuation bytes take none.
    const auto columns = std::count_if(line.begin(), line.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    });
    EXPECT_LE(columns, 80) << line;
  }
  // 2 calls from Saturday 23:59 to Sunday 20:00, 72060 one-second units at 999999 cents each.
  EXPECT_EQ(report.totals.costCents, 2 * 72060 * 999999LL);
  std::vector<std::string> totals = linesStarting(text, "Total ");
  // The tables of months, nodes and calls each end in a total, in this order, so index 2 is the
  // list of calls. The assertion must come before that index is used.
  ASSERT_EQ(totals.size(), 3u) << text;
  EXPECT_NE(totals[2].find(" 2 calls "), std::string::npos) << totals[2];
  // 2 * 72060 * 999999 is 144119855880 cents. The list's own sum has to reach the same figure as
  // the report's totals.
  EXPECT_TRUE(totals[2].ends_with(" DM 1441198558.80")) << totals[2];
  // The band and the number of units are neighbouring CSV columns. The call begins on a Saturday
  // and ends on a Sunday, so all its 72060 units fall in one band.
  EXPECT_NE(csvReport(report).find(",weekend_all_day_band,72060,"), std::string::npos);
}

// Glyphs of code page 437 in a dialled number and a tariff's name in UTF-8 take one column a
// character: the columns after them line up, and a cut one ends between two characters.
TEST(ReportFormat, TextColumnsCountCharactersNotBytes) {
  const Tariff tariff = parseTariff(
      "[bands]\nday = { days = \"Mon-Sun\" }\n[default]\nunit = \"60/60\"\nper_unit = 1\n"
      "[[destination]]\nname = \"M\u00fcnchen\"\nprefix = \"9\"\n",
      "t.toml");
  std::vector<std::string> lines;
  // Only the third number begins with 9 and gets the named destination; the others get the
  // default. The last is 60 glyphs long, so it has to be cut, and each glyph takes three bytes in
  // UTF-8.
  for (const std::string& number : std::vector<std::string>{
           "1-555-0100", "\xb0-\xb1-\xb2", "9-\xb0\xb1\xb2", std::string(60, '\xb0')}) {
    lines.push_back(": 07 Mar 10:00:00 BINK Dialing " + number);
    lines.push_back("# 07 Mar 10:00:30 BINK Connect 2400");
    lines.push_back("* 07 Mar 10:00:31 BINK Far Away (1:2/3)");
    lines.push_back("* 07 Mar 10:01:00 BINK End of session");
  }
  ReportRequest r;
  r.lastYear = 2026;
  r.tariffs = {{&tariff, "t.toml"}};
  const std::string text =
      textReport(buildCallReport(testing::scannedCalls(lines, "1:2/3"), r), tablesOnly());
  // Gives the column where a part begins, counted in characters. If the part is missing, find
  // returns npos and the whole line is counted, so the comparison with the heading fails.
  const auto column = [](const std::string& line, const std::string& part) {
    const std::string before = line.substr(0, line.find(part));
    return std::count_if(before.begin(), before.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; });
  };
  const std::vector<std::string> heading = linesStarting(text, "Date ");
  ASSERT_EQ(heading.size(), 1u) << text;
  const std::vector<std::string> rows = linesStarting(text, "2026-03-07 ");
  ASSERT_EQ(rows.size(), 4u) << text;
  for (const std::string& row : rows) {
    EXPECT_EQ(column(row, "1:2/3"), column(heading[0], "Node")) << text;
    const bool munich = row.find("default") == std::string::npos;
    EXPECT_EQ(column(row, munich ? "M\u00fcnchen" : "default"), column(heading[0], "Dest")) << text;
    // Every byte of a character that begins in the row belongs to it.
    for (std::size_t at = 0; at < row.size();) {
      const unsigned char lead = static_cast<unsigned char>(row[at]);
      // The lead byte tells the size: below 0x80 one byte, from 0xf0 four, from 0xe0 three,
      // otherwise two. A character cut in the middle shows as a row that ends too soon or as a
      // following byte that is not 10xxxxxx. The row's end is asserted before that byte is read.
      const std::size_t size = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
      for (std::size_t k = 1; k < size; ++k) {
        ASSERT_LT(at + k, row.size()) << row;
        EXPECT_EQ(static_cast<unsigned char>(row[at + k]) & 0xc0, 0x80) << row;
      }
      at += size;
    }
  }
}

// The blank-separated words of the first line of a text that begins with the word.
std::vector<std::string> rowWords(const std::string& text, const std::string& first) {
  // The newline before and the blank after make it a whole first word: "1:2/3" does not match
  // "1:2/3.4". A row on the very first line of the text is not found, and no match gives an empty
  // list, which fails the comparison.
  const std::size_t at = text.find("\n" + first + " ");
  std::vector<std::string> words;
  if (at == std::string::npos) {
    return words;
  }
  std::istringstream row(text.substr(at + 1, text.find('\n', at + 1) - at - 1));
  for (std::string word; row >> word;) {
    words.push_back(word);
  }
  return words;
}

// A stopped scan of a pipe, limited to a period, with an undated call and a call of a day.
TEST(ReportFormat, StoppedScanOfAPipeWithAPeriod) {
  // The first call lasts 50 seconds. The second has no readable day, so it belongs to no month.
  // The third has a line at 08:59:59 after its start at 09:00:00; the earlier time is read as the
  // next day, which makes 86399 seconds. No session has a Connect line, so the connected counts
  // are zero.
  const std::vector<std::string> lines = {
      ": 31 Mar 10:00:00 BINK Dialing 1",
      "* 31 Mar 10:00:40 BINK Hub (1:2/3)",
      "* 31 Mar 10:00:50 BINK End of session",
      ": ?? Mar 11:00:00 BINK Dialing 2",
      "+ ?? Mar 11:00:00 BINK End of connection attempt",
      ": 01 Apr 09:00:00 BINK Dialing 3",
      "* 01 Apr 08:59:59 BINK Hub (1:2/3) still on the line a day later",
  };
  // No log size means the input was a pipe, and true means that the scan was stopped.
  const ScanFacts scan{7, 300, std::nullopt, true};
  const std::string text = textReport(testing::sampleConfigurationReport(lines, std::nullopt, scan),
                                      tablesOnly(CallList::kNone, NodeOrder::kNode));
  using Words = std::vector<std::string>;
  EXPECT_EQ(rowWords(text, "2024-03"),
            (Words{"2024-03", "1", "1", "0", "0:00:50", "0:01:00", "$0.27"}));
  EXPECT_EQ(rowWords(text, "undated"),
            (Words{"undated", "1", "1", "0", "0:00:00", "0:01:00", "$0.27"}));
  // "(no node)" splits at its blank into two words, so this row has one word more than the others.
  EXPECT_EQ(rowWords(text, "(no"),
            (Words{"(no", "node)", "1", "1", "0", "0:00:00", "0:01:00", "$0.27"}));
  // 50 + 86399 seconds are 24:00:49. The calls bill 1 and 1440 minutes, and 1441 * 27 cents are
  // $389.07. The undated call adds one more minute to the total, although its length is zero.
  EXPECT_EQ(rowWords(text, "1:2/3"),
            (Words{"1:2/3", "2", "2", "0", "24:00:49", "24:01:00", "$389.07"}));
  EXPECT_NE(text.find("Period: the whole log\n"), std::string::npos);
  EXPECT_EQ(rowWords(text, "Total"),
            (Words{"Total", "3", "3", "0", "24:00:49", "24:02:00", "$389.34"}));
  EXPECT_NE(text.find("Scan: 7 lines, 300 bytes from a pipe.\nStopped by Escape"),
            std::string::npos)
      << text;

  // The period leaves out the March call and the undated one, which cannot be placed in it. The
  // remaining session was still open when the scan stopped, hence "stopped" in its closed field.
  const CallReport april = testing::sampleConfigurationReport(lines, monthPeriod(2024, 4), scan);
  const nlohmann::json document = nlohmann::json::parse(jsonReport(april));
  ASSERT_EQ(document["calls"].size(), 1u);
  EXPECT_EQ(document["calls"][0]["date"], "2024-04-01");
  EXPECT_EQ(document["calls"][0]["duration_s"], 86399);
  EXPECT_EQ(document["months"], nlohmann::json::parse(R"([{"month": "2024-04", "sessions": 1,
      "toll_calls": 1, "connected_toll_calls": 0, "toll_s": 86399, "billed_s": 86400,
      "cost_cents": 38880}])"));
  EXPECT_EQ(document["period"],
            nlohmann::json::parse(R"({"from":"2024-04-01","to":"2024-04-30"})"));
  EXPECT_EQ(document["scan"], nlohmann::json::parse(R"({"lines": 7, "bytes": 300,
      "log_size": null, "stopped": true, "numbers_cut": 0, "one_line_sessions": 0,
      "costs_too_large": 0})"));
  EXPECT_EQ(document["calls"][0]["closed"], "stopped");
  EXPECT_EQ(document["year"], nlohmann::json::parse(R"({"last": 2024, "source": "option"})"));
  EXPECT_NE(textReport(april).find("Period: 2024-04-01 to 2024-04-30\n"), std::string::npos);
  // A CSV row states the period it was chosen by; none without one.
  const std::string csv = csvReport(april);
  // The two dates, their commas and the line end are 24 characters. The first end date after the
  // header stands 12 characters before the end, so there is no earlier row with it.
  EXPECT_EQ(csv.substr(csv.size() - 24), ",2024-04-01,2024-04-30\r\n") << csv;
  EXPECT_EQ(csv.find("2024-04-30", csv.find("\r\n")), csv.size() - 12);
  const std::string whole = csvReport(testing::sampleConfigurationReport(lines, {}, scan));
  const std::string header = whole.substr(0, whole.find("\r\n"));
  // The final line end begins at size - 2. Searching back from size - 3 skips it and finds the one
  // before the last row.
  const std::string last = whole.substr(whole.rfind("\r\n", whole.size() - 3) + 2);
  // The row without a period must still have both columns, left empty, so that it has as many
  // commas as the header.
  EXPECT_EQ(std::count(last.begin(), last.end(), ','),
            std::count(header.begin(), header.end(), ','));
  EXPECT_TRUE(last.ends_with(",,\r\n")) << last;
  EXPECT_NE(stoppedScanNotice(scan).find("stopped by Escape after 7 lines"), std::string::npos);
  EXPECT_EQ(stoppedScanNotice(ScanFacts{}), "");
}

TEST(ReportFormat, TimeFieldsOnlyWhenTheyReadAsAClock) {
  struct Case {
    const char* time;      // columns 10 to 17 of the session's lines
    const char* reported;  // the start and end fields of the CSV row
  };
  // The times are padded to eight characters so that the rest of the line keeps its columns. A
  // field that is not two digits, colon, two digits, colon, two digits is left empty.
  const std::vector<Case> cases = {
      {"14:00:05", "14:00:05,14:00:05"},
      {"=2+3*99 ", ","},
      {"14:0x:05", ","},
      {"+49:00:0", ","},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    const std::string time = c.time;
    const std::vector<std::string> lines = {": 05 Mar " + time + " BINK Dialing +49-555",
                                            "* 05 Mar " + time + " BINK End of session"};
    const CallReport report =
        testing::sampleConfigurationReport(lines, std::nullopt, {2, 80, 80, false});
    const std::string csv = formatReport(report, ReportFormat::kCsv);
    const std::string row = csv.substr(csv.find("\r\n") + 2);
    // The comparison starts after the first comma, past the date. For an unreadable time the next
    // character is a comma at once, so the start is empty; the JSON has null in its place.
    EXPECT_EQ(row.substr(row.find(',') + 1, std::string(c.reported).size()), c.reported) << csv;
    EXPECT_NE(row.find(",+49-555,"), std::string::npos) << "the number stays as dialled";
    const nlohmann::json call =
        nlohmann::json::parse(formatReport(report, ReportFormat::kJson))["calls"][0];
    EXPECT_EQ(call["start"].is_null(), std::string(c.reported) == ",");
  }
}

// Everything after the calls (the tables of nodes and months, written group by group, and the
// rest) is laid out as the library lays out the same document: the same bytes as one dump.
TEST(ReportFormat, JsonTablesAsTheLibraryWritesThem) {
  const std::vector<std::string> stopped = {
      ": 31 Mar 10:00:00 BINK Dialing 1", "* 31 Mar 10:00:40 BINK Hub (1:2/3)",
      "* 31 Mar 10:00:50 BINK End of session", ": ?? Mar 11:00:00 BINK Dialing 2",
      "+ ?? Mar 11:00:00 BINK End of connection attempt"};
  std::vector<CallReport> reports;
  // The empty report covers tables without rows. The last one adds an undated call, a call of no
  // node and a log of unknown size.
  reports.push_back(buildCallReport(CallLog(), {}));
  reports.push_back(sampleReport());
  reports.push_back(
      testing::sampleConfigurationReport(stopped, std::nullopt, {5, 200, std::nullopt, true}));
  for (const CallReport& report : reports) {
    const std::string json = jsonReport(report);
    // ordered_json keeps the members in the order they were written; the plain type would sort
    // them and the dumps could not match.
    nlohmann::ordered_json rest = nlohmann::ordered_json::parse(json);
    SCOPED_TRACE(rest["nodes"].dump());
    rest.erase("calls");
    const std::size_t tables = json.find("\n  \"nodes\": [");
    ASSERT_NE(tables, std::string::npos) << json;
    // With the calls erased, the library's dump opens with a brace and goes straight on to the
    // nodes. The calls must therefore be the first member and the nodes the next, indented by two,
    // with one newline at the end.
    EXPECT_EQ("{" + json.substr(tables), rest.dump(2) + "\n");
  }
}

TEST(ReportFormat, FormatsByName) {
  EXPECT_EQ(reportFormatNamed("csv"), ReportFormat::kCsv);
  EXPECT_EQ(reportFormatNamed("json"), ReportFormat::kJson);
  EXPECT_EQ(reportFormatNamed("text"), ReportFormat::kText);
  EXPECT_EQ(reportFormatNamed("CSV"), std::nullopt);
  EXPECT_EQ(reportFormatNamed(""), std::nullopt);
  const CallReport empty = buildCallReport(CallLog(), {});
  // A report without calls still gives the header row, so a reader of the CSV finds the column
  // names in either case. The JSON likewise has an empty array for its calls, not null.
  EXPECT_EQ(formatReport(empty, ReportFormat::kCsv),
            "date,start,end,kind,connected,node,number,extracted,lines,duration_s,billed_s,"
            "cost_cents,closed,node_source,log_date,destination,bands,units,period_from,"
            "period_to\r\n");
  EXPECT_EQ(reportFormatList(), "csv, json, text or html");
  EXPECT_EQ(nlohmann::json::parse(formatReport(empty, ReportFormat::kJson))["calls"],
            nlohmann::json::array());
  EXPECT_EQ(formatReport(empty, ReportFormat::kText), textReport(empty));
}

}  // namespace
}  // namespace vortelin::toll
