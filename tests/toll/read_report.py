#!/usr/bin/env python3
"""Reads the calls report that `vortelin --report` writes for the bundled sample, and for a log
with awkward texts, back with Python's csv and json modules. Usage: read_report.py VORTELIN
BINKLEY.LOG (the sample's configuration beside it)"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

program, sample = sys.argv[1], sys.argv[2]
config = os.path.join(os.path.dirname(os.path.abspath(sample)), "VORTELIN.CFG")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(fmt, log, *extra):
    """The report of a log in a format, on standard output of a quiet run with the sample's
    configuration and the year 2024; "stopped" has Escape (a key on standard input, a file, so
    that it is there at the scan's first look) end the scan."""
    with tempfile.TemporaryDirectory() as directory:
        keys = os.path.join(directory, "keys")
        with open(keys, "wb") as out:
            out.write(b"\x1b" if "stopped" in extra else b"")
        with open(keys, "rb") as typed:
            done = subprocess.run(
                [program, "--node=1:234/5", "--config=" + config, "--log=" + log,
                 "--extract=" + os.path.join(directory, "VORTELIN.OUT"), "--year=2024",
                 "--report=" + fmt, "-q"],
                stdin=typed, capture_output=True, check=True)
    return done.stdout, done.stderr


COLUMNS = ["date", "start", "end", "kind", "connected", "node", "number", "extracted", "lines",
           "duration_s", "billed_s", "cost_cents", "closed", "node_source", "log_date",
           "destination", "bands", "units", "period_from", "period_to"]
TOTALS = ["sessions", "toll_calls", "connected_toll_calls", "toll_s", "billed_s", "cost_cents"]

# CSV: CR LF after every record, one header row, the calls of the sample.
raw, err = run("csv", sample)
check(raw.endswith(b"\r\n") and raw.count(b"\n") == raw.count(b"\r\n"), "CSV line ends")
check(err == b"", "no notice for a whole scan")
rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
check(rows[0] == COLUMNS, "CSV header")
calls = [dict(zip(COLUMNS, row)) for row in rows[1:]]
check(len(calls) == 11 and all(len(row) == len(COLUMNS) for row in rows), "CSV rows")
check(calls[1] == dict(zip(COLUMNS, ["2024-03-03", "01:20:04", "01:23:40", "TOLL", "true",
                                     "1:234/5", "1-555-0105", "true", "14", "216", "240", "108",
                                     "end", "session", "03 Mar", "", "", "", "", ""])),
      "CSV second call")
check(sum(int(c["cost_cents"]) for c in calls) == 540, "CSV costs")
check(sum(int(c["cost_cents"]) for c in calls if c["extracted"] == "true") == 378,
      "CSV extracted costs, as the summary block's $3.78")

# JSON: the five parts and a period; the groups add up to the totals.
document = json.loads(run("json", sample)[0].decode("utf-8"))
check(list(document) == ["calls", "nodes", "months", "totals", "extracted", "period", "year",
                         "tariffs", "flat_rate_cents", "scan"], "JSON parts")
check([list(call) for call in document["calls"]] == [COLUMNS[:-2]] * 11, "JSON call fields")
check([call["cost_cents"] for call in document["calls"]] == [int(c["cost_cents"]) for c in calls],
      "JSON and CSV agree")
check(document["calls"][0]["destination"] is None and document["calls"][2]["number"] is None,
      "JSON nulls")
check(document["extracted"]["cost_cents"] == 378 and
      document["extracted"]["summary_cost_cents"] == 378, "JSON extracted, as the summary block")
for group in ("nodes", "months"):
    for key in TOTALS:
        check(sum(g[key] for g in document[group]) == document["totals"][key], group + " " + key)
check(document["totals"] == dict(zip(TOTALS, [11, 7, 5, 947, 1200, 540])), "JSON totals")
check(document["period"] is None, "JSON without a period")
size = os.path.getsize(sample)
check(document["scan"] == {"lines": 105, "bytes": size, "log_size": size, "stopped": False,
                           "numbers_cut": 0, "one_line_sessions": 1, "costs_too_large": 0},
      "JSON scan")

# A stopped scan says so in every format; CSV through the notice on standard error.
stopped = json.loads(run("json", sample, "stopped")[0].decode("utf-8"))
check(stopped["scan"]["stopped"] is True, "JSON stopped")
check(b"Stopped by Escape" in run("text", sample, "stopped")[0], "text stopped")
check(b"stopped by Escape" in run("csv", sample, "stopped")[1], "CSV notice")
check(b"Stopped" not in run("text", sample)[0], "text of a whole scan")

# Log text with a comma, quotes and code page 437 letters.
with tempfile.TemporaryDirectory() as directory:
    log = os.path.join(directory, "AWKWARD.LOG")
    with open(log, "wb") as out:
        out.write(b": 07 Jun 10:00:00 BINK Dialing 555,\"7\" M\x81ller \x9b\r\n"
                  b"* 07 Jun 10:02:00 BINK Hub (1:234/5)\r\n"
                  b"* 07 Jun 10:03:00 BINK End of WaZOO/EMSI Session\r\n")
    number = "555,\"7\" M\u00fcller \u00a2"
    raw = run("csv", log)[0]
    check(b'"555,""7"" M\xc3\xbcller \xc2\xa2"' in raw, "CSV quoting")
    rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
    check(rows[1][6] == number and rows[1][11] == "108", "CSV awkward number")
    check(json.loads(run("json", log)[0].decode("utf-8"))["calls"][0]["number"] == number,
          "JSON awkward number")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
