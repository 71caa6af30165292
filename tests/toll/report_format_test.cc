#include "toll/report_format.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "toll/scanned_calls.h"

namespace vortelin::toll {
namespace {

std::vector<std::string> sampleLogLines() {
  return testing::logFileLines(VORTELIN_SOURCE_DIR "/examples/BINKLEY.LOG");
}

TEST(ReportFormat, TextTablesOfTheSample) {
  const CallReport report =
      testing::sampleConfigurationReport(sampleLogLines(), std::nullopt, {105, 5212, 5212, false});
  ChartLook tablesOnly;
  tablesOnly.charts = false;
  EXPECT_EQ(textReport(report, tablesOnly),
            "Calls per month\n"
            "Month    Sessions  Toll calls  Connected  Toll time   Billed   Cost\n"
            "2024-03        12           7          5    0:15:47  0:20:00  $5.40\n"
            "-------------------------------------------------------------------\n"
            "Total          12           7          5    0:15:47  0:20:00  $5.40\n"
            "\n"
            "Calls per node\n"
            "Node       Sessions  Toll calls  Connected  Toll time   Billed   Cost\n"
            "1:234/5           5           3          3    0:12:25  0:14:00  $3.78\n"
            "1:234/5.1         1           0          0    0:00:00  0:00:00  $0.00\n"
            "1:234/7           1           1          1    0:01:15  0:02:00  $0.54\n"
            "2:250/123         2           1          1    0:01:11  0:02:00  $0.54\n"
            "(no node)         3           2          0    0:00:56  0:02:00  $0.54\n"
            "---------------------------------------------------------------------\n"
            "Total            12           7          5    0:15:47  0:20:00  $5.40\n"
            "\n"
            "Scan: 105 lines, 5212 bytes of 5212, the whole log.\n");
}

// The blank-separated words of the first line of a text that begins with the word.
std::vector<std::string> rowWords(const std::string& text, const std::string& first) {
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
  const std::vector<std::string> lines = {
      ": 31 Mar 10:00:00 BINK Dialing 1",
      "* 31 Mar 10:00:40 BINK Hub (1:2/3)",
      "* 31 Mar 10:00:50 BINK End of session",
      ": ?? Mar 11:00:00 BINK Dialing 2",
      "+ ?? Mar 11:00:00 BINK End of connection attempt",
      ": 01 Apr 09:00:00 BINK Dialing 3",
      "* 01 Apr 08:59:59 BINK Hub (1:2/3) still on the line a day later",
  };
  const ScanFacts scan{7, 300, std::nullopt, true};
  const std::string text =
      textReport(testing::sampleConfigurationReport(lines, std::nullopt, scan));
  using Words = std::vector<std::string>;
  EXPECT_EQ(rowWords(text, "2024-03"),
            (Words{"2024-03", "1", "1", "0", "0:00:50", "0:01:00", "$0.27"}));
  EXPECT_EQ(rowWords(text, "undated"),
            (Words{"undated", "1", "1", "0", "0:00:00", "0:01:00", "$0.27"}));
  EXPECT_EQ(rowWords(text, "1:2/3"),
            (Words{"1:2/3", "2", "2", "0", "24:00:49", "24:01:00", "$389.07"}));
  EXPECT_EQ(rowWords(text, "Total"),
            (Words{"Total", "3", "3", "0", "24:00:49", "24:02:00", "$389.34"}));
  EXPECT_NE(text.find("Scan: 7 lines, 300 bytes from a pipe.\nStopped by Escape"),
            std::string::npos)
      << text;

  const CallReport april = testing::sampleConfigurationReport(lines, monthPeriod(2024, 4), scan);
  const nlohmann::json document = nlohmann::json::parse(jsonReport(april));
  ASSERT_EQ(document["calls"].size(), 1u);
  EXPECT_EQ(document["calls"][0]["date"], "2024-04-01");
  EXPECT_EQ(document["calls"][0]["duration_s"], 86399);
  EXPECT_EQ(document["months"], nlohmann::json::parse(R"([{"month": "2024-04", "sessions": 1,
      "toll_calls": 1, "connected_toll_calls": 0, "toll_s": 86399, "billed_s": 86400,
      "cost_cents": 38880}])"));
  EXPECT_EQ(document["period"],
            nlohmann::json::parse(R"({"from":"2024-04-01","to":"2024-04-31"})"));
  EXPECT_EQ(document["scan"], nlohmann::json::parse(R"({"lines": 7, "bytes": 300,
      "log_size": null, "stopped": true, "numbers_cut": 0})"));
  EXPECT_NE(textReport(april).find("Period: 2024-04-01 to 2024-04-31\n"), std::string::npos);
  EXPECT_NE(stoppedScanNotice(scan).find("stopped by Escape after 7 lines"), std::string::npos);
  EXPECT_EQ(stoppedScanNotice(ScanFacts{}), "");
}

TEST(ReportFormat, TimeFieldsOnlyWhenTheyReadAsAClock) {
  struct Case {
    const char* time;      // columns 10 to 17 of the session's lines
    const char* reported;  // the start and end fields of the CSV row
  };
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
    EXPECT_EQ(row.substr(row.find(',') + 1, std::string(c.reported).size()), c.reported) << csv;
    EXPECT_NE(row.find(",+49-555,"), std::string::npos) << "the number stays as dialled";
    const nlohmann::json call =
        nlohmann::json::parse(formatReport(report, ReportFormat::kJson))["calls"][0];
    EXPECT_EQ(call["start"].is_null(), std::string(c.reported) == ",");
  }
}

TEST(ReportFormat, FormatsByName) {
  EXPECT_EQ(reportFormatNamed("csv"), ReportFormat::kCsv);
  EXPECT_EQ(reportFormatNamed("json"), ReportFormat::kJson);
  EXPECT_EQ(reportFormatNamed("text"), ReportFormat::kText);
  EXPECT_EQ(reportFormatNamed("CSV"), std::nullopt);
  EXPECT_EQ(reportFormatNamed(""), std::nullopt);
  const CallReport empty = buildCallReport(CallLog(), {});
  EXPECT_EQ(formatReport(empty, ReportFormat::kCsv),
            "date,start,end,kind,connected,node,number,extracted,lines,duration_s,billed_s,"
            "cost_cents\r\n");
  EXPECT_EQ(nlohmann::json::parse(formatReport(empty, ReportFormat::kJson))["calls"],
            nlohmann::json::array());
  EXPECT_EQ(formatReport(empty, ReportFormat::kText), textReport(empty));
}

}  // namespace
}  // namespace vortelin::toll
