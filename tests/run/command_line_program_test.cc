// The real program's command line, reason lines, quiet mode, long summaries and node keys, run
// as a script runs it: no terminal, standard input from a file, the clock frozen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/program_runner.h"

namespace vortelin::testing {
namespace {

const std::string kMarkers =
    "BEGINTEXT Dialing\r\nCONNECT Connect\r\nENDTEXT End of\r\nNOCONNECT Carrier\r\n";
const std::string kCall =
    ": 05 Mar 14:00:05 BINK Dialing 555-0105\r\n* 05 Mar 14:00:45 BINK Hub (1:234/5)\r\n"
    "* 05 Mar 14:01:10 BINK End of session\r\n";

// Each Workspace gets its own directory from makeTempDir as it is built, so declaring one is all a
// test does to start from a directory of its own.
struct Workspace {
  std::string dir = makeTempDir();
  // Joins a plain file name to the directory. The tests prepare and read files through this path,
  // while the command lines name the same files relative to run.directory.
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

// The last line of a text that ends in a line end.
std::string lastLine(const std::string& text) {
  // An empty text or a lone line end has no last line to give. The guard also keeps size() - 2
  // from wrapping round to a huge unsigned number.
  if (text.size() < 2) {
    return {};
  }
  // The search starts before the closing line end, or it would find that one. For "a\nb\n" (4
  // characters) it starts at index 2 and finds index 1, so the result starts at 2 and is 4 - 1 - 2
  // = 1 character long: "b". A text of one line has no earlier line end and is taken from 0.
  const std::size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1,
                     text.size() - 1 - (start == std::string::npos ? 0 : start + 1));
}

struct LineCase {
  std::vector<std::string> arguments;
  int status;
  // Each text is looked for anywhere in the output, so neither their order nor what stands between
  // them is checked.
  std::vector<std::string> shown;  // texts of standard output after a completed run
  std::string reason;              // the last line of standard error, or empty for none
};

TEST(ProgramCommandLine, TableOfCommandLines) {
  // Each row is the argument list as the program gets it, after a shell would have removed the
  // quotes. That is why "-cmy" and "config.cfg" are two arguments: the first is a complete switch,
  // and the second is refused as no switch. The same file name passes when it stays in one
  // argument, as in "-c", "my config.cfg".
  const std::vector<LineCase> cases = {
      {{"--node=1:234/5", "--config=my config.cfg", "--log=mar log.txt", "--extract=out dir/x.out",
        "--cost=27", "--append", "--view"},
       0,
       {"Input : mar log.txt", "Output: out dir/x.out", "Config: my config.cfg",
        "Node  : 1:234/5.0", "View  : ON", "Xtract: 1", "Wrote 1 Xtract to out dir/x.out"},
       ""},
      {{"-n", "1:234/5", "-c", "my config.cfg", "-s", "mar log.txt", "-$", "27"},
       0,
       {"Input : mar log.txt", "Config: my config.cfg", "Xtract: 1"},
       ""},
      {{"-n1:234/5", "-cmy", "config.cfg"}, 2, {}, "vortelin: config.cfg: not a switch"},
      // The DOS forms give what they gave.
      {{"/n1:234/5", "-sBINKLEY.LOG", "-$27", "/v"},
       0,
       {"Input : BINKLEY.LOG", "View  : ON", "Xtract: 1"},
       ""},
      {{"-n1:234/5", "--"}, 0, {"Input : BINKLEY.LOG"}, ""},
      {{}, 2, {}, "vortelin: no arguments (--help tells how to use it)"},
      {{"-n1:234/5", "--logfile=x"}, 2, {}, "vortelin: --logfile=x: unknown option"},
      {{"-n1:234/5", "--log"}, 2, {}, "vortelin: --log: needs a value"},
      {{"-n1:234/5", "--", "-v"}, 2, {}, "vortelin: -v: no argument is taken after --"},
      {{"-n1:234/5", "-7"}, 2, {}, "vortelin: -7: unknown switch"},
      {{"--node=1:234"},
       2,
       {},
       "vortelin: --node=1:234: not a node address (zone:net/node or zone:net/node.point)"},
      {{"-v"}, 2, {}, "vortelin: no node address (-nZONE:NET/NODE or --node=ZONE:NET/NODE)"},
      {{"-n1:234/5", "--month=2026-13"},
       2,
       {},
       "vortelin: --month=2026-13: not a month (YYYY-MM, last or this)"},
  };
  for (const LineCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) {
      shown += " [" + a + "]";
    }
    SCOPED_TRACE("arguments" + shown);
    // Every row starts from a new directory holding both configurations and both logs, so the
    // default names and the names with blanks are there to be read, and no row sees an extract
    // file left by another.
    Workspace ws;
    writeFile(ws.path("VORTELIN.CFG"), kMarkers);
    writeFile(ws.path("my config.cfg"), kMarkers);
    writeFile(ws.path("BINKLEY.LOG"), kCall);
    writeFile(ws.path("mar log.txt"), kCall);
    // The first row writes its extract into this directory, so it has to exist before the run.
    std::filesystem::create_directory(ws.path("out dir"));
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = c.arguments;
    // The clock stands on the day of kCall's lines, about an hour and a half after the call ends
    // at 14:01:10.
    run.environment = frozenClock("2026-03-05 15:30:00.00");
    ProgramResult result = runVortelin(run);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    for (const std::string& text : c.shown) {
      EXPECT_NE(result.out.find(text), std::string::npos) << text << "\n" << result.out;
    }
    // A completed run must leave standard error empty. A refused one may draw a screen there
    // first, so only its last line is compared, and standard output must stay empty for a script
    // that reads it.
    if (c.reason.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(lastLine(result.err), c.reason) << result.err;
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST(ProgramCommandLine, VersionIsOneLineOnStandardOutput) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--version"}, {"-n1:234/5", "--VERSION", "-x"}}) {
    SCOPED_TRACE(arguments.front());
    // The directory stays empty: asking for the version needs no configuration, no log and, in the
    // first list, no node address.
    Workspace ws;
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = arguments;
    ProgramResult result = runVortelin(run);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, "vortelin 1.30\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST(ProgramCommandLine, LogFromStandardInputAsDash) {
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  // Two copies of the call make the count 2. There is no BINKLEY.LOG in the directory, so a run
  // that fell back to the default log could not give that count.
  writeFile(ws.path("piped.log"), kCall + kCall);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-n1:234/5", "-s", "-"},
        {"-n1:234/5", "-s-"},
        {"-n1:234/5", "--log=-"}}) {
    // The first argument is the same in all three lists; the second one tells them apart.
    SCOPED_TRACE(arguments[1]);
    ProgramRun run;
    run.directory = ws.dir;
    run.input = ws.path("piped.log");
    run.arguments = arguments;
    run.environment = frozenClock("2026-03-05 15:30:00.00");
    ProgramResult result = runVortelin(run);
    // A failed run ends the whole test here, since the checks below need the extract file it
    // should have written.
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_NE(result.out.find("Wrote 2 Xtracts to VORTELIN.OUT"), std::string::npos) << result.out;
    // The heading of the extract file names the log as it was given, so standard input appears
    // there as a dash.
    EXPECT_NE(readFile(ws.path("VORTELIN.OUT")).find("Filtering node 1:234/5.0 from -\r\n"),
              std::string::npos);
  }
}

// -q as cron runs it: a completed run prints nothing at all; a failed one still says why.
TEST(ProgramCommandLine, QuietInAScript) {
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  writeFile(ws.path("BINKLEY.LOG"), kCall);
  ProgramRun run;
  run.directory = ws.dir;
  // With sh -c the word after the script becomes $0 and the rest become "$@", so the shell runs
  // the program with its arguments whole. The echo runs only after exit status 0; after a failure
  // the shell ends with the program's own status.
  run.launcher = {"/bin/sh", "-c", "\"$0\" \"$@\" && echo completed"};
  run.arguments = {"-n1:234/5", "-q"};
  ProgramResult quiet = runVortelin(run);
  EXPECT_EQ(quiet.exitStatus, 0);
  // The one line here is the shell's echo, which proves both that the run completed and that the
  // program added nothing.
  EXPECT_EQ(quiet.out, "completed\n");
  EXPECT_EQ(quiet.err, "");
  // Quiet mode silences the console only: the summary is still in the extract file.
  EXPECT_NE(readFile(ws.path("VORTELIN.OUT")).find("Found 1 Xtract, 1 was toll"),
            std::string::npos);

  // The launcher and the directory stay as set above; only the arguments change. The named log
  // does not exist.
  run.arguments = {"--quiet", "-n1:234/5", "-snope.log"};
  ProgramResult failed = runVortelin(run);
  EXPECT_EQ(failed.exitStatus, 1);
  // Empty output also shows that the echo did not run, so a script can rely on the exit status.
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("Could not open file nope.log"), std::string::npos) << failed.err;
  EXPECT_EQ(lastLine(failed.err), "vortelin: nope.log: No such file or directory");
}

TEST(ProgramCommandLine, MissingMarkersScreenNamesTheFileRead) {
  Workspace ws;
  // Two of the four markers are given. No log is written either, so the reason line also shows
  // that the missing markers are what ends the run.
  writeFile(ws.path("other.cfg"), "BEGINTEXT Dialing\r\nENDTEXT End of\r\n");
  ProgramRun run;
  run.directory = ws.dir;
  run.arguments = {"-n1:234/5", "-cother.cfg"};
  ProgramResult result = runVortelin(run);
  EXPECT_EQ(result.exitStatus, 1);
  // The screen lists all four markers, the given ones in upper case and the missing ones as empty
  // quotes, while the reason line names only the missing ones.
  EXPECT_NE(result.err.find("ERROR!\n\nOne or more missing parameters in other.cfg\n\n"
                            "BEGINTEXT=\"DIALING\"\nCONNECT=\"\"\nENDTEXT=\"END OF\"\n"
                            "NOCONNECT=\"\"\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(lastLine(result.err), "vortelin: other.cfg: missing CONNECT, NOCONNECT");
}

TEST(ProgramCommandLine, ConfigurationFileIsReadToOneMebibyteAndNoFurther) {
  struct Case {
    const char* name;
    std::string config;  // the file's bytes; empty: -c names /dev/zero, which never ends
    int status;
    const char* reason;  // the last line of standard error, or nothing
  };
  // 1048576 bytes, the largest size accepted; the rows below sit on this number and one above it.
  const std::size_t limit = std::size_t{1} << 20;
  // The markers, then one line of padding that brings the file to the size given.
  const auto padded = [](std::size_t size, const std::string& lineEnd) {
    // The subtraction is unsigned, so size must be at least the length of the markers and the line
    // end. The markers take 71 bytes: the exact limit with "\r\n" gets 1048576 - 71 - 2 = 1048503
    // letters of padding.
    const std::size_t padding = size - kMarkers.size() - lineEnd.size();
    return kMarkers + std::string(padding, 'x') + lineEnd;
  };
  const std::vector<Case> cases = {
      {"exactly the limit", padded(limit, "\r\n"), 0, ""},
      {"one byte more, in a line with no end", padded(limit + 1, ""), 1,
       "vortelin: big.cfg: larger than 1 MiB, which no configuration file is"},
      {"a device that never ends", "", 1,
       "vortelin: /dev/zero: larger than 1 MiB, which no configuration file is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    writeFile(ws.path("BINKLEY.LOG"), kCall);
    ProgramRun run;
    run.directory = ws.dir;
    run.arguments = {"-n1:234/5"};
    // An endless device has no size to ask for beforehand, so this row passes only if the reading
    // itself stops at the limit.
    if (c.config.empty()) {
      run.arguments.push_back("-c/dev/zero");
    } else {
      writeFile(ws.path("big.cfg"), c.config);
      run.arguments.push_back("-cbig.cfg");
    }
    const ProgramResult result = runVortelin(run);
    EXPECT_EQ(result.exitStatus, c.status) << result.err;
    if (c.status == 0) {
      // The markers at the head of the padded file must still work: the session's own line has to
      // reach the extract.
      EXPECT_NE(readFile(ws.path("VORTELIN.OUT")).find("Hub (1:234/5)"), std::string::npos);
    } else {
      EXPECT_EQ(lastLine(result.err), c.reason);
      // The directory is new in each row, so an extract file here could only come from this run.
      EXPECT_FALSE(std::filesystem::exists(ws.path("VORTELIN.OUT"))) << "nothing is written";
    }
    // The workspace can hold a configuration file of a mebibyte, so it is removed before the next
    // row.
    std::filesystem::remove_all(ws.dir);
  }
}

// A toll call on each day from 01 Mar: dialled at start, ended at end.
std::string tollCall(int day, const std::string& start, const std::string& end) {
  // The day is padded to two digits as in kCall, so day 3 gives "03 Mar ".
  const std::string date = (day < 10 ? "0" : "") + std::to_string(day) + " Mar ";
  // The dialling line and the node's line share one time, so the session lasts exactly from start
  // to end.
  return ": " + date + start + " BINK Dialing 555-0105\r\n* " + date + start +
         " BINK Hub (1:234/5)\r\n* " + date + end + " BINK End of session\r\n";
}

// The extract file of a completed run for node 1:234/5 at 27 cents a minute on the log.
std::string extractOf(const std::string& log) {
  Workspace ws;
  writeFile(ws.path("VORTELIN.CFG"), kMarkers);
  writeFile(ws.path("BINKLEY.LOG"), log);
  ProgramRun run;
  run.directory = ws.dir;
  run.arguments = {"-n1:234/5", "-$27"};
  run.environment = frozenClock("2026-03-05 15:30:00.00");
  ProgramResult result = runVortelin(run);
  // A helper that returns a value cannot use ASSERT_EQ, which returns from a void function. A
  // failed run is recorded here and the file is read all the same.
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  return readFile(ws.path("VORTELIN.OUT"));
}

// The summary block of the extract file, without its stamps.
std::string summaryOf(const std::string& extract) {
  std::string summary;
  // The summary starts at its "Found" line. Without one the loop never runs and the result is
  // empty.
  std::size_t at = extract.find("VORT Found ");
  while (at != std::string::npos) {
    const std::size_t end = extract.find("\r\n", at);
    // "VORT " is 5 characters, so the text starts at at + 5 and stops before the line end. The
    // next search starts at that line end, which skips the stamp in front of the next "VORT ".
    summary += extract.substr(at + 5, end - at - 5) + "\n";
    at = extract.find("VORT ", end);
  }
  return summary;
}

TEST(ProgramCommandLine, SummaryOfMoreThanOneHundredHours) {
  struct SummaryCase {
    const char* name;
    std::string log;
    std::string summary;
  };
  // Five times 20:12:00 is 101:00:00. A call of 1212 full minutes is billed as 1213, so the bill
  // is 5 * 1213 = 6065 minutes, or 101:05:00, and 6065 * 27 cents is $1637.55.
  std::string hundred;
  // Five calls of 20:12:00, each billed 1213 minutes.
  for (int day = 1; day <= 5; ++day) {
    hundred += tollCall(day, "01:00:00", "21:12:00");
  }
  // 115 calls of 23:59:00 (billed 24 hours each) and one of 17:37:30 (billed 17:38:00).
  std::string months;
  for (int call = 0; call < 115; ++call) {
    // The remainder keeps the day between 1 and 28. Call 27 is on 28 Mar and call 28 on 01 Mar
    // again, so the log runs back in date several times and the totals must still add up.
    months += tollCall(call % 28 + 1, "00:00:30", "23:59:30");
  }
  months += tollCall(1, "02:00:00", "19:37:30");
  const std::vector<SummaryCase> cases = {
      {"101 hours", hundred,
       "Found 5 Xtracts, 5 were toll\n"
       "Actual TOLL session time     = 101:00:00\n"
       "TelCo will charge me for     = 101:05:00\n"
       "Cost at 27 cents/minute \n"
       "(6065 toll minutes)          = $1637.55\n"},
      {"2,777 hours", months,
       "Found 116 Xtracts, 116 were toll\n"
       "Actual TOLL session time     = 2775:42:30\n"
       "TelCo will charge me for     = 2777:38:00\n"
       "Cost at 27 cents/minute \n"
       "(166658 toll minutes)        = $44997.66\n"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(summaryOf(extractOf(c.log)), c.summary);
  }
}

// Which sessions the node's keys pick out, each line alone in a call of its own.
TEST(ProgramCommandLine, KeysMatchAddressesOnly) {
  struct KeyCase {
    std::string line;
    bool extracted;
  };
  // Point 0 is the node itself, so "1:234/5.0" matches as "1:234/5" does, and a domain after @
  // changes nothing. Another point (5.1) or a longer number (56) is a different address, although
  // the text begins the same.
  const std::vector<KeyCase> cases = {
      {"Called 1:234/5 and got", true}, {"Called 1:234/5@fidonet", true},
      {"Called 1:234/5.0", true},       {"Called 1:234/56 and got", false},
      {"Called 1:234/5.1", false},      {"Tolltown Hub (1:234/5@fidonet)", true},
      {"Tolltown Hub (1:234/5)", true}, {"Tolltown Hub (1:234/5.0)", true},
      {"Other Hub (1:234/56)", false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Only the middle line varies; the dialling and ending lines are those of kCall, so the line
    // under test alone decides whether the session is picked.
    const std::string extract =
        extractOf(": 05 Mar 14:00:05 BINK Dialing 555-0105\r\n* 05 Mar 14:00:45 BINK " + c.line +
                  "\r\n* 05 Mar 14:01:10 BINK End of session\r\n");
    // The whole line is looked for, not the address, because the heading of the extract file holds
    // the address in every run.
    EXPECT_EQ(extract.find(c.line) != std::string::npos, c.extracted);
    EXPECT_NE(extract.find(c.extracted ? "Found 1 Xtract, 1 was toll" : "Found 0 Xtracts"),
              std::string::npos)
        << extract;
  }
}

}  // namespace
}  // namespace vortelin::testing
