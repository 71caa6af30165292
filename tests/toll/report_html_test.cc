#include "toll/report_html.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toll/report_format.h"

namespace vortelin::toll {
namespace {

// A report of toll calls to one node on 1991-03-04 at 10:00, each dialling its number and
// costing its cents (the calls of one number cost the same).
CallReport tollReport(const std::vector<std::pair<std::string, std::int64_t>>& calls) {
  CallLog log;
  auto costs = std::make_shared<std::map<std::string, std::int64_t, std::less<>>>();
  for (const auto& [number, cents] : calls) {
    CallRecord call;
    call.day = 4;
    call.month = 3;
    call.startSize = 8;
    std::copy_n("10:00:00", 8, call.start.begin());
    call.toll = true;
    call.connected = true;
    call.hasNode = true;
    call.node = {1, 234, 5, 0};
    call.number = log.numbers.intern(number);
    (*costs)[number] = cents;
    log.records.push_back(call);
  }
  ReportRequest request;
  request.lastYear = 1991;
  request.pricer = [costs](const CallRecord&, std::string_view number) -> std::int64_t {
    return costs->find(number)->second;
  };
  return buildCallReport(std::move(log), request);
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ReportHtml, EscapesMarkup) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain 1-555-0105", "plain 1-555-0105"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a & \"b\"", "a &amp; &quot;b&quot;"},
      {"&amp;", "&amp;amp;"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "x";
    appendHtmlEscaped(out, c.text);
    EXPECT_EQ(out, "x" + c.escaped);
  }
}

TEST(ReportHtml, LogTextShowsAsTextInThePage) {
  const std::string page =
      htmlReport(tollReport({{"<script>alert(1)</script>", 5}, {"\"><img src=x>\x81", 7}}), {});
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);
  // Code page 437's byte 0x81 is u with diaeresis.
  EXPECT_NE(page.find("<td>&quot;&gt;&lt;img src=x&gt;\xc3\xbc</td>"), std::string::npos);
}

TEST(ReportHtml, LongBillIsCutWithANote) {
  std::vector<std::pair<std::string, std::int64_t>> calls(kHtmlBillRows + 3, {"1-555-0105", 2});
  const std::string page = htmlReport(tollReport(calls), {});
  const std::string bill = page.substr(page.find("<section id=\"bill\">"));
  EXPECT_EQ(countOf(bill, "<td>1-555-0105</td>"), kHtmlBillRows);
  EXPECT_NE(bill.find("3 of the 10003 toll calls are left out here after the first 10000; the "
                      "CSV report (--report=csv) has them all."),
            std::string::npos);
  // The bill's total is that of every call, shown or not.
  EXPECT_NE(bill.find("<td colspan=\"6\">10003 toll calls</td><td class=\"n\">$200.06</td>"),
            std::string::npos);

  const std::string whole = htmlReport(tollReport({{"1-555-0105", 2}}), {});
  EXPECT_EQ(whole.find("left out"), std::string::npos);
  EXPECT_NE(whole.find("<td colspan=\"6\">1 toll call</td>"), std::string::npos);
}

// Costs that add up past 64 bits stay at the largest sum in the charts rather than overflow
// (the sanitizer build fails on an overflow). The report is put together by hand: its own
// totals are not what this is about.
TEST(ReportHtml, CostsPastSixtyFourBitsInTheCharts) {
  const std::int64_t most = std::numeric_limits<std::int64_t>::max();
  CallReport report = tollReport({{"1", 0}, {"2", 0}});
  for (CallRecord& call : report.log.records) {
    call.costCents = most / 2 + 1;
  }
  report.totals.costCents = most;
  report.months[0].totals.costCents = most;
  report.nodes[0].totals.costCents = most;
  EXPECT_EQ(hourFigures(report).cents[10], most);
  EXPECT_EQ(hourFigures(report).weekCents[0][10], most);
  const std::string page = htmlReport(report, {});
  EXPECT_NE(page.find("<rect class=\"cell h5\""), std::string::npos);
  EXPECT_NE(page.find("to " + costText(most)), std::string::npos);
}

TEST(ReportHtml, ChartsAsTheLookAsks) {
  const CallReport report = tollReport({{"1", 300}, {"2", 100}});
  const std::string withCharts = htmlReport(report, {});
  EXPECT_EQ(countOf(withCharts, "<svg "), 3u);
  // One bar for the one month and one for the one node; the heat map shades the Monday 10:00
  // cell, the costliest, darkest.
  EXPECT_EQ(countOf(withCharts, "<rect class=\"bar-month\""), 1u);
  EXPECT_EQ(countOf(withCharts, "<rect class=\"bar-node\""), 1u);
  EXPECT_NE(withCharts.find("<rect class=\"cell h5\""), std::string::npos);
  EXPECT_NE(withCharts.find("<title>Mon 10:00-10:59: $4.00</title>"), std::string::npos);

  TextOptions none;
  none.look.charts = false;
  const std::string without = htmlReport(report, none);
  EXPECT_EQ(without.find("<svg"), std::string::npos);
  EXPECT_NE(without.find("<section id=\"bill\">"), std::string::npos);
}

}  // namespace
}  // namespace vortelin::toll
