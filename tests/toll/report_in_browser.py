#!/usr/bin/env python3
"""Opens the HTML calls report of the bundled sample in headless Chromium as a reader would:
its screenshot shows the charts drawn, the bars of the costliest nodes in proportion to their
costs (measured in pixels), a dark page under a dark colour scheme; printed, it is on A4
paper; the page asks for nothing outside itself; its itemized bill holds every toll call of the
sample's CSV report; and its markup leaves no element open. A log whose dialled number is markup shows that markup as text.
Skips (exit 77) when Chromium is not installed.
Usage: report_in_browser.py VORTELIN SOURCE_DIR"""
import csv
import html.parser
import re
import io
import os
import subprocess
import sys
import tempfile

program, source = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(source, "tests", "tools"))
import page_pictures  # noqa: E402

browser = page_pictures.chromium()
if browser is None:
    print("skipped: Chromium is not installed (Debian's chromium package; scripts/test installs "
          "it when run as root)")
    sys.exit(77)

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


# The void elements of HTML, which have no end tag.
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}


class Markup(html.parser.HTMLParser):
    """Follows the open elements of a page: every end tag must close the element opened last,
    and none may stay open. Keeps the text of every table cell, row by row, of each table."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open, self.faults, self.tags = [], [], []
        self.tables, self.row, self.cell = {}, None, None
        self.table_id, self.section = None, None

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        attrs = dict(attrs)
        if tag == "section":
            self.section = attrs.get("id")
        if tag == "table":
            self.table_id = self.section
            self.tables.setdefault(self.table_id, [])
        if tag == "tr":
            self.row = []
        if tag in ("td", "th"):
            self.cell = ""
        if tag not in VOID:
            self.open.append((tag, self.getpos()))

    def handle_startendtag(self, tag, attrs):
        self.tags.append(tag)
        if tag not in VOID and tag not in ("rect", "path", "line", "circle"):
            self.faults.append("<%s/> at %s" % (tag, self.getpos()))

    def handle_endtag(self, tag):
        if tag in VOID:
            self.faults.append("end tag of void <%s> at %s" % (tag, self.getpos()))
            return
        if not self.open or self.open[-1][0] != tag:
            self.faults.append("</%s> at %s closes %s" % (tag, self.getpos(),
                                                          self.open[-1] if self.open else None))
            return
        self.open.pop()
        if tag in ("td", "th") and self.row is not None:
            self.row.append(self.cell)
            self.cell = None
        if tag == "tr" and self.table_id is not None:
            self.tables[self.table_id].append(self.row)
            self.row = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data


def parsed(text):
    page = Markup()
    page.feed(text)
    page.close()
    return page


def run_program(work, log, *options):
    subprocess.run([program, "-q", "-n1:234/5", "-c" + os.path.join(source, "examples",
                                                                     "VORTELIN.CFG"),
                    "-s" + log, "-d" + os.path.join(work, "VORTELIN.OUT"), *options],
                   check=True, capture_output=True)


def cost_text(cents):
    return "$%d.%02d" % (int(cents) // 100, int(cents) % 100)


with tempfile.TemporaryDirectory() as work:
    profile = os.path.join(work, "profile")
    sample = os.path.join(source, "examples", "BINKLEY.LOG")
    priced = ["--year=1991", "--tariff=" + os.path.join(source, "examples", "tariff.toml")]
    page_path = os.path.join(work, "bill.html")
    csv_path = os.path.join(work, "bill.csv")
    run_program(work, sample, *priced, "--report=html", "--report-file=" + page_path)
    run_program(work, sample, *priced, "--report=csv", "--report-file=" + csv_path)
    with open(csv_path, newline="", encoding="utf-8") as table:
        calls = list(csv.DictReader(table))
    toll = [call for call in calls if call["kind"] == "TOLL"]
    check(len(toll) == 7, "the sample's CSV has its 7 toll calls, not %d" % len(toll))

    # The markup as written: no element left open, no script.
    with open(page_path, encoding="utf-8") as page_file:
        source_page = parsed(page_file.read())
    check(not source_page.faults, "markup faults: %s" % source_page.faults[:5])
    check(not source_page.open, "elements left open: %s" % source_page.open[:5])
    check("script" not in source_page.tags, "the page has no script")
    check(source_page.tags.count("svg") == 3, "three charts")

    # The page as Chromium built it: the itemized bill holds every toll call of the CSV.
    url = "file://" + page_path
    dom = parsed(page_pictures.run_chromium(browser, profile, url, "--dump-dom").decode())
    rows = dom.tables.get("bill", [])
    heads = rows[0] if rows else []
    body = [row for row in rows[1:] if len(row) == len(heads)]
    place = {name: heads.index(name) for name in ("Date", "Start", "Number", "Cost")
             if name in heads}
    check(len(place) == 4, "the bill's headings: %s" % heads)
    shown = {tuple(row[place[name]] for name in ("Date", "Start", "Number", "Cost"))
             for row in body} if len(place) == 4 else set()
    for call in toll:
        key = (call["date"], call["start"], call["number"], cost_text(call["cost_cents"]))
        check(key in shown, "the bill shows the call %s" % (key,))
    check(len(body) == len(toll), "one bill row per toll call: %d rows" % len(body))

    # The screenshot, and every request the page made while it was drawn.
    shot = os.path.join(work, "report.png")
    net_log = os.path.join(work, "net.json")
    page_pictures.run_chromium(browser, profile, url, "--window-size=1000,1400",
                               "--screenshot=" + shot, "--log-net-log=" + net_log)
    check(page_pictures.page_requests(net_log) == [],
          "requests from the page: %s" % page_pictures.page_requests(net_log))
    width, height, pixels = page_pictures.read_png(shot)
    colours = {}
    for row in pixels:
        for pixel in row:
            colours[pixel] = colours.get(pixel, 0) + 1
    background = colours.get((255, 255, 255), 0)
    check(background < width * height * 0.95, "the page is not blank")
    month_bar, node_bar, darkest_cell = (47, 75, 115), (138, 90, 20), (22, 50, 90)
    check(colours.get(month_bar, 0) > 1000, "the bars of the months are drawn")
    check(colours.get(darkest_cell, 0) > 100, "the heat map's costliest hour is drawn")

    # The costliest nodes' bars: each bar's widest run of its colour, bar by bar down the page.
    bars, last_row = [], None
    for y, row in enumerate(pixels):
        run = best = 0
        for pixel in row:
            run = run + 1 if pixel == node_bar else 0
            best = max(best, run)
        if best > 0:
            if last_row != y - 1:
                bars.append(0)
            bars[-1] = max(bars[-1], best)
            last_row = y
    node_costs = {}
    for call in calls:
        node_costs[call["node"]] = node_costs.get(call["node"], 0) + int(call["cost_cents"])
    costs = sorted((cost for cost in node_costs.values() if cost > 0), reverse=True)[:10]
    check(len(bars) == len(costs), "one bar per costly node: %d bars, %d nodes"
          % (len(bars), len(costs)))
    if bars and len(bars) == len(costs):
        for bar, cost in zip(bars, costs):
            expected = bars[0] * cost / costs[0]
            check(abs(bar - expected) <= 2, "a bar of %d px for %s, %.1f px expected"
                  % (bar, cost_text(cost), expected))

    # Under a dark colour scheme the page is dark.
    dark = os.path.join(work, "dark.png")
    page_pictures.run_chromium(browser, profile, url, "--window-size=600,400",
                               "--force-dark-mode", "--screenshot=" + dark)
    _, _, dark_pixels = page_pictures.read_png(dark)
    check(sum(dark_pixels[5][5]) < 3 * 60, "a dark page in the dark scheme: %s"
          % (dark_pixels[5][5],))

    # Printed, the page is on A4 paper (595 x 842 points), not the browser's default Letter.
    printed = os.path.join(work, "bill.pdf")
    page_pictures.run_chromium(browser, profile, url, "--no-pdf-header-footer",
                               "--print-to-pdf=" + printed)
    with open(printed, "rb") as pdf:
        boxes = set(re.findall(rb"/MediaBox\s*\[\s*([0-9. ]+?)\s*\]", pdf.read()))
    sizes = {tuple(round(float(v)) for v in box.split()) for box in boxes}
    check(sizes == {(0, 0, 595, 842)}, "printed on A4: %s" % sizes)

    # A dialled number that is markup shows as that text, and adds no element.
    hostile_log = os.path.join(work, "HOSTILE.LOG")
    number = "<script>document.title='owned'</script><b>&amp;</b>"
    with open(hostile_log, "w", newline="") as log:
        log.write("* 04 Mar 10:00:00 BINK Processing node 1:234/5\r\n"
                  ": 04 Mar 10:00:01 BINK Dialing %s\r\n"
                  "# 04 Mar 10:00:20 BINK Connect 14400\r\n"
                  "* 04 Mar 10:00:21 BINK Hub (1:234/5)\r\n"
                  "* 04 Mar 10:02:00 BINK End of WaZOO/EMSI Session\r\n" % number)
    hostile_page = os.path.join(work, "hostile.html")
    run_program(work, hostile_log, "--year=1991", "--report=html",
                "--report-file=" + hostile_page)
    hostile = parsed(page_pictures.run_chromium(browser, profile, "file://" + hostile_page,
                                                "--dump-dom").decode())
    check("script" not in hostile.tags and "b" not in hostile.tags,
          "log text adds no element: %s" % sorted(set(hostile.tags)))
    hostile_rows = hostile.tables.get("bill", [])
    column = hostile_rows[0].index("Number") if hostile_rows and "Number" in hostile_rows[0] else 0
    numbers = [row[column] for row in hostile_rows[1:] if len(row) == len(hostile_rows[0])]
    check(numbers == [number], "the dialled number shows as it stands: %s" % numbers)

if failures:
    for failure in failures:
        print("FAILED:", failure)
    sys.exit(1)
print("the sample's HTML report in Chromium: every check passed")
