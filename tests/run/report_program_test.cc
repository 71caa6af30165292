// The calls report and the tariff through the real program: the bundled sample in each format,
// read back by real parsers and checked against the hand-worked calls and against the summary
// block of the same run; where the report goes; the files it must never be; a stopped scan; the
// year and the period; the example tariff; and tariff files that end the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "support/program_runner.h"
#include "toll/sample_calls.h"

namespace vortelin::testing {
namespace {

const std::string kSource = VORTELIN_SOURCE_DIR;
const std::string kSampleOut = kSource + "/tests/run/fixtures/sample.out";

// A directory with a copy of examples/ (the sample log, its configuration, the example tariff),
// so that a run in it writes the extract file of tests/run/fixtures/sample.out.
struct SampleDir {
  std::string dir = makeTempDir();
  SampleDir() {
    ::mkdir(path("examples").c_str(), 0700);
    for (const char* name : {"BINKLEY.LOG", "VORTELIN.CFG", "tariff.toml", "tariff-pulse.toml"}) {
      writeFile(path(std::string("examples/") + name), readFile(kSource + "/examples/" + name));
    }
  }
  ~SampleDir() { std::filesystem::remove_all(dir); }
  SampleDir(const SampleDir&) = delete;
  SampleDir& operator=(const SampleDir&) = delete;
  std::string path(const std::string& name) const { return dir + "/" + name; }

  // The arguments of the sample run: the node, the sample's files and VORTELIN.OUT.
  static std::vector<std::string> sampleArguments() {
    return {"-n1:234/5", "-cexamples/VORTELIN.CFG", "-sexamples/BINKLEY.LOG", "-dVORTELIN.OUT"};
  }

  // The sample run with more arguments, in a UTF-8 locale unless locale names another.
  ProgramResult run(std::vector<std::string> more, const std::string& input = "/dev/null",
                    const std::string& locale = "C.UTF-8") const {
    ProgramRun program;
    program.directory = dir;
    program.arguments = sampleArguments();
    // A log of its own stands in for the sample's: two logs would be read one after the other.
    if (std::any_of(more.begin(), more.end(),
                    [](const std::string& a) { return a.starts_with("-s"); })) {
      std::erase(program.arguments, "-sexamples/BINKLEY.LOG");
    }
    program.arguments.insert(program.arguments.end(), more.begin(), more.end());
    program.environment = frozenClock("2026-03-05 15:30:00.00");
    program.environment.push_back("LC_ALL=" + locale);
    program.input = input;
    return runVortelin(program);
  }
};

// The rows of an RFC 4180 text: fields split at commas, quoted fields with their quotes doubled,
// every row ended by CR LF. A text that breaks these rules fails the test.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] == '"') {
      for (++at;; ++at) {
        if (at >= text.size()) {
          ADD_FAILURE() << "a quoted field is not closed";
          return rows;
        }
        if (text[at] == '"') {
          if (at + 1 < text.size() && text[at + 1] == '"') {
            field += '"';
            ++at;
            continue;
          }
          ++at;
          break;
        }
        field += text[at];
      }
    }
    while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '\n') {
      EXPECT_NE(text[at], '"') << "a quote inside an unquoted field";
      field += text[at++];
    }
    if (at < text.size() && text[at] == ',') {
      row.push_back(std::move(field));
      field.clear();
      ++at;
      continue;
    }
    if (text.compare(at, 2, "\r\n") != 0) {
      ADD_FAILURE() << "a row not ended by CR LF at byte " << at;
      return rows;
    }
    at += 2;
    row.push_back(std::move(field));
    field.clear();
    rows.push_back(std::move(row));
    row.clear();
  }
  return rows;
}

bool csvFlag(const std::string& field) {
  EXPECT_TRUE(field == "true" || field == "false") << field;
  return field == "true";
}

// The calls of a CSV report, its header checked.
std::vector<Call> csvCalls(const std::string& text) {
  const std::vector<std::vector<std::string>> rows = csvRows(text);
  EXPECT_FALSE(rows.empty());
  if (rows.empty()) {
    return {};
  }
  EXPECT_EQ(rows[0], (std::vector<std::string>{
                         "date",        "start",      "end",       "kind",        "connected",
                         "node",        "number",     "extracted", "lines",       "duration_s",
                         "billed_s",    "cost_cents", "closed",    "node_source", "log_date",
                         "destination", "bands",      "units",     "period_from", "period_to"}));
  std::vector<Call> calls;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& r = rows[i];
    EXPECT_EQ(r.size(), 20u);
    if (r.size() != 20) {
      continue;
    }
    EXPECT_TRUE(r[3] == "TOLL" || r[3] == "FREE") << r[3];
    calls.push_back({r[0], r[1], r[2], r[3] == "TOLL", csvFlag(r[4]), r[5], r[6], csvFlag(r[7]),
                     static_cast<std::uint32_t>(std::stoul(r[8])), std::stoi(r[9]),
                     std::stoi(r[10]), std::stoll(r[11]), r[12], r[13]});
  }
  return calls;
}

std::string textOrEmpty(const nlohmann::json& value) {
  return value.is_null() ? std::string() : value.get<std::string>();
}

std::vector<Call> jsonCalls(const nlohmann::json& report) {
  std::vector<Call> calls;
  for (const nlohmann::json& c : report.at("calls")) {
    calls.push_back({textOrEmpty(c.at("date")), c.at("start"), c.at("end"), c.at("kind") == "TOLL",
                     c.at("connected"), textOrEmpty(c.at("node")), textOrEmpty(c.at("number")),
                     c.at("extracted"), c.at("lines"), c.at("duration_s"), c.at("billed_s"),
                     c.at("cost_cents"), c.at("closed"), textOrEmpty(c.at("node_source"))});
  }
  return calls;
}

// Sessions, toll calls, toll seconds, billed seconds and cents, as the summary block counts them.
struct Figures {
  long long sessions = 0;
  long long tollCalls = 0;
  long long tollSeconds = 0;
  long long billedSeconds = 0;
  long long cents = 0;
  bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Figures& f) {
  return out << f.sessions << " sessions, " << f.tollCalls << " toll, " << f.tollSeconds << " s, "
             << f.billedSeconds << " s billed, " << f.cents << " cents";
}

// The figures that the summary block of an extract file shows.
Figures summaryFigures(const std::string& extract) {
  std::smatch found;
  Figures figures;
  auto seconds = [](const std::smatch& m, int first) {
    return std::stoll(m[first]) * 3600 + std::stoll(m[first + 1]) * 60 + std::stoll(m[first + 2]);
  };
  EXPECT_TRUE(std::regex_search(extract, found, std::regex("Found (\\d+) Xtracts?, (\\d+) w")));
  figures.sessions = std::stoll(found[1]);
  figures.tollCalls = std::stoll(found[2]);
  EXPECT_TRUE(std::regex_search(
      extract, found, std::regex("Actual TOLL session time +=  ?(\\d+):(\\d\\d):(\\d\\d)")));
  figures.tollSeconds = seconds(found, 1);
  EXPECT_TRUE(std::regex_search(
      extract, found, std::regex("TelCo will charge me for +=  ?(\\d+):(\\d\\d):(\\d\\d)")));
  figures.billedSeconds = seconds(found, 1);
  EXPECT_TRUE(std::regex_search(extract, found, std::regex("= \\$(\\d+)\\.(\\d\\d)\r\n")));
  figures.cents = std::stoll(found[1]) * 100 + std::stoll(found[2]);
  return figures;
}

Figures extractedFigures(const std::vector<Call>& calls) {
  Figures figures;
  for (const Call& c : calls) {
    if (c.extracted) {
      figures.sessions += 1;
      figures.tollCalls += c.toll ? 1 : 0;
      figures.tollSeconds += c.toll ? c.durationS : 0;
      figures.billedSeconds += c.billedS;
      figures.cents += c.costCents;
    }
  }
  return figures;
}

// The sum of the totals of a list of groups in a JSON report.
nlohmann::json summed(const nlohmann::json& groups) {
  nlohmann::json sum = nlohmann::json::object();
  for (const nlohmann::json& group : groups) {
    for (const char* key :
         {"sessions", "toll_calls", "connected_toll_calls", "toll_s", "billed_s", "cost_cents"}) {
      sum[key] = sum.value(key, 0) + group.at(key).get<long long>();
    }
  }
  return sum;
}

// Each line of a text indented by four blanks, as the README shows program output.
std::string indented(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    out += (line.empty() ? "" : "    ") + line + "\n";
  }
  return out;
}

TEST(ProgramReport, SampleInEachFormatKeepsTheExtractAndAgreesWithItsSummary) {
  const SampleDir sample;
  const std::string expectedExtract = readFile(kSampleOut);
  const Figures summary = summaryFigures(expectedExtract);
  EXPECT_EQ(extractedFigures(kSampleCalls), summary);

  const ProgramResult plain = sample.run({});
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_EQ(readFile(sample.path("VORTELIN.OUT")), expectedExtract);

  for (const char* format : {"csv", "json", "text", "html"}) {
    SCOPED_TRACE(format);
    const ProgramResult result = sample.run({std::string("--report=") + format, "--year=2024"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(sample.path("VORTELIN.OUT")), expectedExtract);
    // The report alone on standard output; the final screen on standard error.
    EXPECT_EQ(result.out.find("Wrote 5 Xtracts"), std::string::npos);
    EXPECT_EQ(result.err, plain.out);
    if (format == std::string("csv")) {
      EXPECT_EQ(csvCalls(result.out), kSampleCalls);
    } else if (format == std::string("json")) {
      const nlohmann::json report = nlohmann::json::parse(result.out);
      const std::vector<Call> calls = jsonCalls(report);
      EXPECT_EQ(calls, kSampleCalls);
      EXPECT_EQ(extractedFigures(calls), summary);
      EXPECT_EQ(summed(report.at("nodes")), report.at("totals"));
      EXPECT_EQ(summed(report.at("months")), report.at("totals"));
      EXPECT_EQ(report.at("totals").at("sessions"), kSampleCalls.size());
      EXPECT_EQ(
          report.at("scan"),
          nlohmann::json::parse(
              R"({"lines": 105, "bytes": 5212, "log_size": 5212, "stopped": false, "numbers_cut": 0,
                  "one_line_sessions": 1, "costs_too_large": 0})"));
      // The extracted sessions' figures, worked out as the summary block works them.
      EXPECT_EQ(report.at("extracted").at("summary_cost_cents"), summary.cents);
      EXPECT_EQ(report.at("year"), nlohmann::json::parse(R"({"last": 2024, "source": "option"})"));
      EXPECT_TRUE(report.at("period").is_null());
    } else if (format == std::string("html")) {
      EXPECT_EQ(result.out.rfind("<!DOCTYPE html>\n", 0), 0u) << result.out.substr(0, 200);
      EXPECT_NE(result.out.find("<td>1-555-0105</td>"), std::string::npos);
    } else {
      // The README shows the text report of the sample as the program prints it.
      EXPECT_NE(readFile(kSource + "/README.md").find(indented(result.out)), std::string::npos)
          << result.out;
      EXPECT_NE(result.out.find("extracted for 1:234/5        5          3         3   0:12:25 "
                                "0:14:00 $3.78\n"),
                std::string::npos)
          << result.out;
    }
  }

  // Quiet: the report and nothing else.
  const ProgramResult quiet = sample.run({"--report=csv", "--year=2024", "-q"});
  ASSERT_EQ(quiet.exitStatus, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(csvCalls(quiet.out), kSampleCalls);
}

// The text charts in blocks in a UTF-8 locale, in '#' in any other or with --ascii, and left out
// of the text and the HTML report with --charts=none.
TEST(ProgramReport, ChartsFollowTheLocaleAndTheOptions) {
  const SampleDir sample;
  const std::string bar = "1:234/7    ";
  struct Case {
    std::vector<std::string> options;
    std::string locale;
    std::string nodeBar;  // the start of the bar of 1:234/7, none without charts
  };
  const Case cases[] = {
      {{}, "C.UTF-8", bar + "████████████▍ $0.81"},
      {{}, "C", bar + "############ $0.81"},
      {{}, "de_DE.ISO-8859-1", bar + "############ $0.81"},
      {{"--ascii"}, "en_US.UTF-8", bar + "############ $0.81"},
      {{"--charts=none"}, "C.UTF-8", ""},
  };
  const std::string tables =
      sample.run({"--report=text", "--year=2024", "--charts=none", "-q"}).out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + (c.options.empty() ? "" : " " + c.options[0]));
    std::vector<std::string> options = {"--report=text", "--year=2024", "-q"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const ProgramResult result = sample.run(options, "/dev/null", c.locale);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    if (c.nodeBar.empty()) {
      EXPECT_EQ(result.out.find("Cost per month"), std::string::npos) << result.out;
      EXPECT_NE(result.out.find("Calls per node"), std::string::npos) << result.out;
    } else {
      EXPECT_NE(result.out.find("\n" + c.nodeBar + "\n"), std::string::npos) << result.out;
      // The charts come between the tables and the scan line.
      EXPECT_EQ(result.out.find(tables.substr(0, tables.find("Scan:"))), 0u) << result.out;
    }
  }
  const ProgramResult page =
      sample.run({"--report=html", "--year=2024", "--charts=none", "-q"}, "/dev/null");
  ASSERT_EQ(page.exitStatus, 0) << page.err;
  EXPECT_EQ(page.out.find("<svg"), std::string::npos);
  EXPECT_NE(page.out.find("<section id=\"bill\">"), std::string::npos);
}

// The README shows the hour chart of the sample under its tariff, with the tariff's bands.
TEST(ProgramReport, ReadmeShowsTheSampleHoursUnderTheTariff) {
  const SampleDir sample;
  const ProgramResult result =
      sample.run({"--report=text", "--year=1991", "--tariff=examples/tariff.toml", "-q"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::size_t from = result.out.find("Calls and cost by hour of day");
  const std::size_t to = result.out.find("\nTop nodes by cost");
  ASSERT_NE(from, std::string::npos) << result.out;
  ASSERT_NE(to, std::string::npos) << result.out;
  const std::string hours = result.out.substr(from, to - from);
  EXPECT_NE(hours.find("\nMTWTF.. nn nn nn nn nn nn nn nn dd"), std::string::npos) << hours;
  EXPECT_NE(readFile(kSource + "/README.md").find(indented(hours)), std::string::npos) << hours;
}

TEST(ProgramReport, ReportFileReplacesItsContentAndTheScreenStaysOnStandardOutput) {
  const SampleDir sample;
  const std::string expected = sample.run({"--report=json", "--year=2024", "-q"}).out;
  writeFile(sample.path("calls.json"), std::string(100000, 'x'));
  const ProgramResult result =
      sample.run({"--report=json", "--year=2024", "--report-file=" + sample.path("calls.json")});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Wrote 5 Xtracts"), std::string::npos) << result.out;
  EXPECT_EQ(readFile(sample.path("calls.json")), expected);
  EXPECT_EQ(readFile(sample.path("VORTELIN.OUT")), readFile(kSampleOut));

  // Without a format the report file gets the text report.
  const ProgramResult text =
      sample.run({"--year=2024", "--report-file=" + sample.path("calls.txt")});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(readFile(sample.path("calls.txt")),
            sample.run({"--report=text", "--year=2024", "-q"}).out);
}

TEST(ProgramReport, ReportFileNeverOverwritesAFileOfTheRun) {
  struct Refusal {
    const char* target;  // what --report-file names
    const char* reason;
  };
  const std::vector<Refusal> refusals = {
      {"./examples/BINKLEY.LOG", "is the log"},
      {"examples/VORTELIN.CFG", "is the configuration file"},
      {"old.out", "is the extract file"},
      {"examples/tariff.toml", "is the tariff file"},
      {"examples/tariff-pulse.toml", "is the second tariff file"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.target);
    const SampleDir sample;
    writeFile(sample.path("old.out"), "an extract of an earlier run\r\n");
    const ProgramResult result = sample.run({"-dold.out", "--tariff=examples/tariff.toml",
                                             "--tariff=examples/tariff-pulse.toml", "--report=csv",
                                             "--report-file=" + std::string(r.target)});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(std::string("Could not open file ") + r.target), std::string::npos)
        << result.err;
    EXPECT_TRUE(
        result.err.ends_with(std::string("\nvortelin: ") + r.target + ": " + r.reason + "\n"))
        << result.err;
    EXPECT_EQ(result.out, "");
    for (const char* name : {"BINKLEY.LOG", "VORTELIN.CFG", "tariff.toml", "tariff-pulse.toml"}) {
      EXPECT_EQ(readFile(sample.path(std::string("examples/") + name)),
                readFile(kSource + "/examples/" + name))
          << name;
    }
    EXPECT_EQ(readFile(sample.path("old.out")), "an extract of an earlier run\r\n");
  }

  // The extract file is never the tariff file either.
  const SampleDir sample;
  const ProgramResult result =
      sample.run({"--tariff=examples/tariff.toml", "-dexamples/tariff.toml"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_TRUE(result.err.ends_with("\nvortelin: examples/tariff.toml: is the tariff file\n"))
      << result.err;
  EXPECT_EQ(readFile(sample.path("examples/tariff.toml")),
            readFile(kSource + "/examples/tariff.toml"));
}

TEST(ProgramReport, EscapeStopsTheScanAndEveryFormatSaysSo) {
  const SampleDir sample;
  writeFile(sample.path("escape"), "\x1b");
  const std::string notice =
      "vortelin: the scan was stopped by Escape after 1 line; the report holds only the sessions "
      "read before\n";
  for (const char* format : {"csv", "json", "text"}) {
    SCOPED_TRACE(format);
    const ProgramResult result =
        sample.run({std::string("--report=") + format, "-q"}, sample.path("escape"));
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, notice);
    if (format == std::string("json")) {
      const nlohmann::json report = nlohmann::json::parse(result.out);
      EXPECT_EQ(report.at("scan").at("stopped"), true);
      EXPECT_EQ(report.at("scan").at("lines"), 1);
      EXPECT_EQ(report.at("scan").at("log_size"), 5212);
    } else if (format == std::string("text")) {
      EXPECT_NE(result.out.find("Scan: 1 line, "), std::string::npos) << result.out;
      EXPECT_NE(result.out.find("Stopped by Escape"), std::string::npos) << result.out;
    }
  }
  // A scan that reads the whole log is no stopped scan, whatever keys came.
  const ProgramResult whole = sample.run({"--report=json", "-q"});
  EXPECT_EQ(whole.err, "");
  EXPECT_EQ(nlohmann::json::parse(whole.out).at("scan").at("stopped"), false);
}

TEST(ProgramReport, YearAndPeriodChooseTheDatesAndTheCalls) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool piped;               // the log through a pipe, not a file
    int fileYear;             // the log file's modification year
    std::size_t first, last;  // the sample calls reported, by index, last excluded
    const char* year;         // of every date
    const char* period;       // the JSON period, as "from to"; "" for null
  };
  const std::vector<Case> cases = {
      {"the year named", {"--year=1991"}, false, 2010, 0, 11, "1991", ""},
      {"the file's year", {}, false, 1995, 0, 11, "1995", ""},
      {"the clock's year for a pipe", {}, true, 1995, 0, 11, "2026", ""},
      {"one day",
       {"--year=2024", "--from=2024-03-04", "--to=2024-03-04"},
       false,
       2010,
       5,
       8,
       "2024",
       "2024-03-04 2024-03-04"},
      {"a month and a first day",
       {"--year=2024", "--month=2024-03", "--from=2024-03-05"},
       false,
       2010,
       8,
       11,
       "2024",
       "2024-03-05 2024-03-31"},
      {"another month",
       {"--year=2024", "--month=2024-01"},
       false,
       2010,
       0,
       0,
       "2024",
       "2024-01-01 2024-01-31"},
      {"a month of the year before",
       {"--month=2023-03"},
       true,
       2010,
       0,
       0,
       "2026",
       "2023-03-01 2023-03-31"},
      // The frozen clock says 2026-03-05.
      {"last month by the clock",
       {"--month=last"},
       true,
       2010,
       0,
       0,
       "2026",
       "2026-02-01 2026-02-28"},
      {"this month by the clock",
       {"--month=this", "--year=2026"},
       false,
       2010,
       0,
       11,
       "2026",
       "2026-03-01 2026-03-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleDir sample;
    setChangeTime(sample.path("examples/BINKLEY.LOG"), c.fileYear, 6, 1);
    ProgramRun program;
    program.directory = sample.dir;
    program.arguments = SampleDir::sampleArguments();
    program.arguments.insert(program.arguments.end(), {"--report=json", "-q"});
    if (c.piped) {
      program.launcher = {"/bin/sh", "-c", "cat examples/BINKLEY.LOG | \"$0\" \"$@\""};
      std::replace(program.arguments.begin(), program.arguments.end(),
                   std::string("-sexamples/BINKLEY.LOG"), std::string("-s-"));
    }
    program.arguments.insert(program.arguments.end(), c.options.begin(), c.options.end());
    program.environment = frozenClock("2026-03-05 15:30:00.00");
    // The frozen clock leaves the files' times as they are.
    program.environment.push_back("NO_FAKE_STAT=1");
    const ProgramResult result = runVortelin(program);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const nlohmann::json report = nlohmann::json::parse(result.out);
    std::vector<Call> expected(kSampleCalls.begin() + static_cast<long>(c.first),
                               kSampleCalls.begin() + static_cast<long>(c.last));
    for (Call& call : expected) {
      call.date.replace(0, 4, c.year);
    }
    EXPECT_EQ(jsonCalls(report), expected);
    EXPECT_EQ(report.at("totals").at("sessions"), expected.size());
    const nlohmann::json& period = report.at("period");
    EXPECT_EQ(period.is_null()
                  ? std::string()
                  : period.at("from").get<std::string>() + " " + period.at("to").get<std::string>(),
              c.period);
    EXPECT_EQ(report.at("scan").at("log_size").is_null(), c.piped);
    const bool named = std::any_of(c.options.begin(), c.options.end(),
                                   [](const std::string& o) { return o.starts_with("--year="); });
    EXPECT_EQ(report.at("year").at("source"), named ? "option" : c.piped ? "clock" : "file date");
    if (!c.piped) {
      // The period limits the report only: the extract file holds every session of the node.
      EXPECT_EQ(readFile(sample.path("VORTELIN.OUT")), readFile(kSampleOut));
    }
  }
}

TEST(ProgramReport, ExampleTariffPricesTheSampleCallsToTheCent) {
  const SampleDir sample;
  const ProgramResult result =
      sample.run({"--report=json", "--year=1991", "--tariff=examples/tariff.toml", "-q"});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const nlohmann::json report = nlohmann::json::parse(result.out);
  std::vector<long long> tollCosts;
  for (const nlohmann::json& call : report.at("calls")) {
    if (call.at("kind") == "TOLL") {
      tollCosts.push_back(call.at("cost_cents"));
    } else {
      EXPECT_EQ(call.at("cost_cents"), 0);
    }
  }
  // Worked by hand in the tariff's own tests: busy, night, night into Monday, no carrier, night,
  // day, overseas.
  EXPECT_EQ(tollCosts, (std::vector<long long>{0, 29, 31, 0, 12, 130, 215}));
  EXPECT_EQ(report.at("totals").at("cost_cents"), 417);
  EXPECT_EQ(summed(report.at("nodes")), report.at("totals"));
  // The extract file's summary keeps the flat rate.
  EXPECT_EQ(readFile(sample.path("VORTELIN.OUT")), readFile(kSampleOut));

  // Without --year the weekday bands make the year matter: a line on standard error says which
  // one was taken; with --year, or by the flat rate, nothing is said.
  const ProgramResult guessed = sample.run({"--report=json", "--tariff=examples/tariff.toml"});
  ASSERT_EQ(guessed.exitStatus, 0) << guessed.err;
  EXPECT_NE(guessed.err.find("vortelin: the tariff prices the calls as if the log ended in "),
            std::string::npos)
      << guessed.err;
  EXPECT_EQ(result.err.find("as if the log ended"), std::string::npos);
  EXPECT_EQ(sample.run({"--report=json"}).err.find("as if the log ended"), std::string::npos);

  // Two tariffs: every call priced under both, the totals of both named.
  const ProgramResult both =
      sample.run({"--report=json", "--year=1991", "--tariff=examples/tariff.toml",
                  "--tariff=examples/tariff-pulse.toml", "-q"});
  ASSERT_EQ(both.exitStatus, 0) << both.err;
  const nlohmann::json compared = nlohmann::json::parse(both.out);
  std::vector<std::vector<long long>> costs;
  for (const nlohmann::json& call : compared.at("calls")) {
    if (call.at("kind") == "TOLL") {
      costs.push_back(call.at("costs"));
    }
  }
  EXPECT_EQ(costs, (std::vector<std::vector<long long>>{
                       {0, 0}, {29, 23}, {31, 23}, {0, 0}, {12, 23}, {130, 92}, {215, 276}}));
  ASSERT_EQ(compared.at("tariffs").size(), 2u);
  EXPECT_EQ(compared.at("tariffs")[0].at("cost_cents"), 417);
  EXPECT_EQ(compared.at("tariffs")[1].at("cost_cents"), 437);
  EXPECT_EQ(compared.at("tariffs")[1].at("name"), "Pulse tariff");
  const ProgramResult text =
      sample.run({"--report=text", "--year=1991", "--tariff=examples/tariff.toml",
                  "--tariff=examples/tariff-pulse.toml", "-q"});
  EXPECT_NE(text.out.find("Under examples/tariff-pulse.toml (Pulse tariff) the same calls would "
                          "cost\nDM 4.37, DM 0.20 more.\n"),
            std::string::npos)
      << text.out;

  // A call on a day the calendar lacks cannot be placed in a band: it costs the flat rate, here
  // 27 cents a minute for 125 s billed as 3 minutes, and the run completes. It has no date; its
  // log_date keeps the log's day.
  writeFile(sample.path("feb.log"),
            ": 31 Feb 14:00:05 BINK Dialing 1-555-0105\r\n"
            "* 31 Feb 14:01:10 BINK Connect 2400\r\n"
            "* 31 Feb 14:02:10 BINK End of session\r\n");
  const ProgramResult feb = sample.run(
      {"-sfeb.log", "--report=csv", "--year=1991", "--tariff=examples/tariff.toml", "-q"});
  ASSERT_EQ(feb.exitStatus, 0) << feb.err;
  const std::vector<Call> calls = csvCalls(feb.out);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].date, "");
  EXPECT_EQ(calls[0].costCents, 81);
  EXPECT_NE(feb.out.find(",31 Feb,"), std::string::npos) << feb.out;
}

TEST(ProgramReport, LongDialledNumbersAreCutAndCounted) {
  const SampleDir sample;
  // Three calls: a number of 81 digits, one of exactly 80, and a garbled first line whose text
  // after the marker runs on for 100000 bytes.
  const std::string digits81(81, '5');
  const std::string garbled(100000, 'x');
  writeFile(sample.path("long.log"), ": 03 Mar 01:00:00 BINK Dialing " + digits81 + "\r\n" +
                                         "+ 03 Mar 01:00:30 BINK End of connection attempt\r\n" +
                                         ": 03 Mar 02:00:00 BINK Dialing " + digits81.substr(1) +
                                         "  \r\n" +
                                         "+ 03 Mar 02:00:30 BINK End of connection attempt\r\n" +
                                         ": 03 Mar 03:00:00 BINK Dialing " + garbled + "\r\n" +
                                         "+ 03 Mar 03:00:30 BINK End of connection attempt\r\n");
  const ProgramResult json = sample.run({"-slong.log", "--report=json", "--year=1991", "-q"});
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  const nlohmann::json report = nlohmann::json::parse(json.out);
  const nlohmann::json& calls = report.at("calls");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].at("number"), digits81.substr(1));
  EXPECT_EQ(calls[1].at("number"), digits81.substr(1));
  EXPECT_EQ(calls[2].at("number"), garbled.substr(0, 80));
  EXPECT_EQ(report.at("scan").at("numbers_cut"), 2);

  const ProgramResult text = sample.run({"-slong.log", "--report=text", "--year=1991", "-q"});
  ASSERT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_NE(text.out.find("Dialled numbers cut to 80 bytes: 2.\n"), std::string::npos) << text.out;
}

TEST(ProgramReport, BadTariffFileEndsTheRunBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::string tariff;
    const char* line;  // the whole of standard error
  };
  const std::string bands = "[bands]\nall = { days = \"Mon-Sun\" }\n";
  const std::vector<Case> cases = {
      {"syntax", "band_edge = \n",
       "vortelin: t.toml:1:13: Error while parsing key-value pair: expected value, saw '\\n'\n"},
      {"unknown key", bands + "[default]\nunit = \"60/60\"\nper_unit = 1\ncolour = 3\n",
       "vortelin: t.toml:6:1: unknown key \"colour\"\n"},
      {"negative rate", bands + "[default]\nunit = \"60/60\"\nper_unit = -1\n",
       "vortelin: t.toml:5:12: a rate must not be negative\n"},
      {"overlapping bands",
       bands + "x = { days = \"Mon\" }\n[default]\nunit = \"60/60\"\nper_unit = 1\n",
       "vortelin: t.toml:3:5: band \"x\" overlaps band \"all\" on Mon 00:00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleDir sample;
    writeFile(sample.path("t.toml"), c.tariff);
    const ProgramResult result =
        sample.run({"--tariff=t.toml", "--report=csv", "--report-file=calls.csv"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, c.line);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(std::ifstream(sample.path("VORTELIN.OUT")).good());
    EXPECT_FALSE(std::ifstream(sample.path("calls.csv")).good());
  }

  const SampleDir sample;
  const ProgramResult missing = sample.run({"--tariff=none.toml"});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.err.find("Could not open file none.toml"), std::string::npos) << missing.err;
  EXPECT_TRUE(missing.err.ends_with("\nvortelin: none.toml: No such file or directory\n"))
      << missing.err;
  EXPECT_FALSE(std::ifstream(sample.path("VORTELIN.OUT")).good());
}

// A cost per minute so large that no call's cost fits 64-bit cents: the costs are null and
// counted, and the run, whose node has no call, completes.
TEST(ProgramReport, CostsTooLargeAreNullAndTheRunCompletes) {
  const SampleDir sample;
  ProgramRun program;
  program.directory = sample.dir;
  program.arguments = {"-n9:9/9",
                       "-cexamples/VORTELIN.CFG",
                       "-sexamples/BINKLEY.LOG",
                       "-$3.402823E+38",
                       "-dVORTELIN.OUT",
                       "--year=2024",
                       "--report=json",
                       "-q"};
  const ProgramResult result = runVortelin(program);
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const nlohmann::json report = nlohmann::json::parse(result.out);
  EXPECT_EQ(report.at("scan").at("costs_too_large"), 7);
  for (const nlohmann::json& call : report.at("calls")) {
    EXPECT_EQ(call.at("cost_cents").is_null(), call.at("kind") == "TOLL") << call.dump();
  }
}

// A tariff file of a few mebibytes (a national table of prefixes) is read; one past 64 MiB is
// refused with the limit named.
TEST(ProgramReport, TariffFilesUpToSixtyFourMebibytes) {
  const SampleDir sample;
  std::string large = readFile(kSource + "/examples/tariff.toml");
  for (int prefix = 0; large.size() < (3u << 19); ++prefix) {
    large += "[[destination]]\nprefix = \"9" + std::to_string(prefix) + "\"\nper_unit = 1\n";
  }
  writeFile(sample.path("large.toml"), large);
  const ProgramResult read =
      sample.run({"--report=csv", "--year=1991", "--tariff=large.toml", "-q"});
  EXPECT_EQ(read.exitStatus, 0) << read.err;
  EXPECT_NE(read.out.find(",Tolltown,night,32,,\r\n"), std::string::npos);

  const std::string huge = sample.path("huge.toml");
  writeFile(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), (off_t{64} << 20) + 1), 0);
  const ProgramResult refused = sample.run({"--report=csv", "--tariff=huge.toml", "-q"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_TRUE(refused.err.ends_with(
      "vortelin: huge.toml: larger than 64 MiB, the limit of a tariff file\n"))
      << refused.err;
}

}  // namespace
}  // namespace vortelin::testing
