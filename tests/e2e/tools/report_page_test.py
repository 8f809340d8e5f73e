#!/usr/bin/env python3
"""The report program's page in a real headless browser (Debian's chromium, driven through
chromedriver's WebDriver protocol with nothing but Python's standard library).

A real profiling run of the sample workload makes the log and its page: the whole-program test
program runs it under Wine (ReportPage.MakesThePageOfARealRun) and leaves log.txt, report.html and
expected.tsv, the log's own figures, in the output folder. Then the page must load without an error
in the browser's console and without loading anything, its tables must hold the log's numbers,
clicking a column heading must sort the table by numbers as numbers, and screenshots of the page
are kept in the output folder for a person to look at.

A second real run profiles the tree target clr_tree with callers (ReportPage.MakesThePageOfACallersRun
leaves callers.html and the run's callers-stacks.txt): its flame graph must draw clr_c above clr_a
and clr_b at the widths of the stacks' counts, a click on clr_a must zoom it to the whole width and
one on the bottom frame back out, and the callers of clr_c must be those of stacks.txt with their
counts; a screenshot shows the graph. The page of 65,536 stacks (large.html) must load too, its
table of 1000 functions longer than the screen and every row of it in view of the page.

The page of the real run names the function of its top point; a kept log's page (long.html) shows
a cut chart label whole in its details line under the pointer; the search box of the callers page
hides the rows that do not hold "clr_c" and marks its frames in the graph; the page of a threads
run (threads.html) adds up each thread's samples and draws one thread when it is chosen; and the
comparison of two runs of res_shift (diff.html), whose work moves from res_before to res_after,
puts those two first with the changes of share that the two logs give. The screenshots of these
(report-points.png, report-chart-details.png, report-search.png, report-threads.png,
report-diff.png) are the pictures of the report program's guide.

  report_page_test.py --source SOURCE_DIR --tester E2E_TOOLS_REPORT_EXE --out FOLDER
"""
import argparse
import base64
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the W3C WebDriver key of an element reference
TIMEOUT_S = 120


class WebDriver:
    """The few WebDriver commands the test needs, as plain HTTP requests to chromedriver."""

    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        prefix = "" if self.session is None else "/session/" + self.session
        request = urllib.request.Request(self.base + prefix + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=TIMEOUT_S) as response:
                return json.load(response)["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError("%s %s: %s" % (method, path, error.read().decode(errors="replace")))

    def wait_ready(self):
        deadline = time.monotonic() + TIMEOUT_S
        while time.monotonic() < deadline:
            try:
                if self.call("GET", "/status").get("ready"):
                    return
            except (OSError, AssertionError):
                pass
            time.sleep(0.2)
        raise AssertionError("chromedriver did not become ready")

    def start(self, user_data_dir):
        args = ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + user_data_dir,
                "--window-size=1280,800"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # chromium's sandbox refuses to run as root
        capabilities = {"browserName": "chrome", "goog:loggingPrefs": {"browser": "ALL"},
                        "goog:chromeOptions": {"binary": shutil.which("chromium"), "args": args}}
        self.session = self.call("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}})["sessionId"]

    def script(self, source, *args):
        return self.call("POST", "/execute/sync", {"script": source, "args": list(args)})

    def click(self, css):
        element = self.call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]
        self.call("POST", "/element/%s/click" % element, {})

    def console(self):
        return self.call("POST", "/se/log", {"type": "browser"})

    def save_png(self, base64_png, path):
        with open(path, "wb") as out:
            out.write(base64.b64decode(base64_png))


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def make_page(source, tester, out):
    """The real run, under Wine, in the output folder."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    run = subprocess.run([os.path.join(source, "cmake", "wine-run.sh"), tester, "--gtest_filter=ReportPage.*"],
                         cwd=out, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    check(run.returncode == 0, "the real run and its page failed:\n" + run.stdout)
    for name in ("log.txt", "report.html", "expected.tsv", "callers.html", "callers-stacks.txt", "large.html",
                 "long.html", "threads.html", "threads-stacks.txt", "diff.html", "shift-base-log.txt",
                 "shift-new-log.txt", "debug.html", "debug-expected.tsv"):
        check(os.path.isfile(os.path.join(out, name)), name + " was not made:\n" + run.stdout)


def read_expected(out):
    """The log's figures as the test program wrote them: samples, modules and functions by rank."""
    expected = {"module": [], "function": []}
    with open(os.path.join(out, "expected.tsv"), encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "samples":
                expected["samples"] = int(fields[1])
            else:
                expected[fields[0]].append((fields[1], fields[2], int(fields[3])))
    return expected


def table_cells(driver, table, rows="tr"):
    return driver.script("return Array.from(document.querySelectorAll(arguments[0] + ' tbody ' + arguments[1]))"
                         ".map(row => Array.from(row.cells).map(cell => cell.textContent));", "#" + table, rows)


def check_table(driver, table, name_column, rows, samples, folded=None):
    """The rows of the log in the table, those of a fold below it (the modules without hits) after them;
    the rows of a module's hits in no listed function are no rows of the log."""
    cells = table_cells(driver, table, "tr:not(.rest)") + (table_cells(driver, folded) if folded else [])
    check(len(cells) == len(rows), "%s holds %d rows, the log %d" % (table, len(cells), len(rows)))
    headings = driver.script("return Array.from(document.querySelectorAll(arguments[0] + ' thead th'))"
                             ".map(th => th.dataset.key);", "#" + table)
    hits_column, share_column = headings.index("hits"), headings.index("percent_of_samples")
    for row, (rank, name, hits) in zip(cells, rows):
        share = "%.2f" % (hits * 100.0 / samples)
        want = [rank, name, str(hits), share]
        got = [row[0], row[name_column], row[hits_column], row[share_column]]
        check(got == want, "%s row %s shows %s, the log says %s" % (table, rank, got, want))


def column_numbers(driver, table, key):
    index = driver.script("return Array.from(document.querySelectorAll(arguments[0] + ' thead th'))"
                          ".findIndex(th => th.dataset.key === arguments[1]);", "#" + table, key)
    return [float(row[index]) for row in table_cells(driver, table, "tr:not(.rest)")]


def check_sorting(driver):
    """A real run's points hold counts of one digit and of several, which sort apart as texts."""
    before = column_numbers(driver, "points-table", "hits")
    check(before == sorted(before, reverse=True), "the points are not ranked: %s" % before)
    driver.click("#points-table th[data-key=hits]")
    after = column_numbers(driver, "points-table", "hits")
    check(after == sorted(before), "one click on Hits gives %s, not the numbers in ascending order" % after)
    as_texts = sorted(before, key=lambda number: "%g" % number)
    if as_texts != sorted(before):
        print("report page test: the points' hits sort apart as texts and as numbers: %s" % as_texts)
    state = driver.script("return document.querySelector('#points-table th[data-key=hits]').getAttribute('aria-sort');")
    check(state == "ascending", "the Hits heading says %s" % state)
    driver.click("#functions-table th[data-key=top_hits]")
    top = column_numbers(driver, "functions-table", "top_hits")
    check(top == sorted(top, reverse=True), "a first click on Top hits gives %s, not the largest first" % top)
    driver.click("#functions-table th[data-key=top_hits]")
    check(column_numbers(driver, "functions-table", "top_hits") == sorted(top), "a second click does not reverse")


def check_console(driver):
    errors = [entry for entry in driver.console() if entry.get("level") == "SEVERE"]
    check(not errors, "the browser's console shows errors: %s" % errors)
    loaded = driver.script("return performance.getEntriesByType('resource').map(entry => entry.name);")
    check(not loaded, "the page loaded %s" % loaded)
    # The console is really read: an error made on purpose shows.
    driver.script("console.error('report page test: the console is read');")
    check(any("the console is read" in entry.get("message", "") for entry in driver.console()),
          "an error written to the console was not seen")


def read_stacks(path):
    """stacks.txt as the test reads it on its own: (frames, count) per line, and the dropped samples."""
    stacks, dropped = [], 0
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            frames, count = line.rstrip("\r\n").rsplit(" ", 1)
            if frames == "[dropped]":
                dropped = int(count)
            else:
                stacks.append((frames.split(";"), int(count)))
    return stacks, dropped


def flame_frames(driver):
    """The frames the graph draws: name, x, y and width of each rectangle."""
    return driver.script("return Array.from(document.querySelectorAll('#flame g')).map(g => {"
                         " const r = g.querySelector('rect');"
                         " return [g.dataset.name, +r.getAttribute('x'), +r.getAttribute('y'), +r.getAttribute('width')]; });")


def near(a, b):
    return abs(a - b) < 0.001


def click_widest(driver, name):
    """A real click on the widest frame of that name."""
    elements = driver.call("POST", "/elements", {"using": "css selector", "value": '#flame g[data-name="%s"]' % name})
    widths = [driver.script("return +arguments[0].querySelector('rect').getAttribute('width');", element)
              for element in elements]
    check(widths, "the graph draws no frame %s" % name)
    widest = elements[widths.index(max(widths))]
    driver.call("POST", "/element/%s/click" % widest[ELEMENT], {})


def check_flame(driver, stacks, dropped):
    """The frames' widths follow the stacks' counts; c sits on a and on b; a click zooms into a."""
    total = sum(count for _, count in stacks) + dropped
    nodes = {}
    for frames, count in stacks:
        for depth in range(1, len(frames) + 1):
            nodes[tuple(frames[:depth])] = nodes.get(tuple(frames[:depth]), 0) + count
    drawn = flame_frames(driver)
    for name in ("clr_tree!clr_a", "clr_tree!clr_b", "clr_tree!clr_c"):
        want = sorted(count * 1200.0 / total for path, count in nodes.items() if path[-1] == name and count * 1200 >= total)
        got = sorted(width for frame, _, _, width in drawn if frame == name)
        check(len(want) == len(got) and all(near(a, b) for a, b in zip(want, got)),
              "the frames of %s are %s wide, the stacks say %s" % (name, got, want))
    widest = {}
    for frame in drawn:
        if frame[0] not in widest or frame[3] > widest[frame[0]][3]:
            widest[frame[0]] = frame
    for caller in ("clr_tree!clr_a", "clr_tree!clr_b"):
        _, x, y, width = widest[caller]
        above = [f for f in drawn if f[0] == "clr_tree!clr_c" and near(f[2], y - 17) and f[1] >= x - 0.001 and
                 f[1] + f[3] <= x + width + 0.001]
        check(above, "no clr_c is drawn on %s" % caller)

    click_widest(driver, "clr_tree!clr_a")
    zoomed = flame_frames(driver)
    check(driver.script("return document.getElementById('flame').dataset.zoom;") == "clr_tree!clr_a", "no zoom to clr_a")
    a = [f for f in zoomed if f[0] == "clr_tree!clr_a"]
    check(len(a) == 1 and near(a[0][1], 0) and near(a[0][3], 1200), "clr_a does not fill the width: %s" % a)
    a_count = max(count for path, count in nodes.items() if path[-1] == "clr_tree!clr_a")
    a_path = [path for path, count in nodes.items() if path[-1] == "clr_tree!clr_a" and count == a_count][0]
    c = [f for f in zoomed if f[0] == "clr_tree!clr_c"]
    want = nodes[a_path + ("clr_tree!clr_c",)] * 1200.0 / a_count
    check(len(c) == 1 and near(c[0][3], want), "clr_c above the zoomed clr_a is %s wide, not %s" % (c, want))
    check(not any(f[0] == "clr_tree!clr_b" for f in zoomed), "clr_b is still drawn")
    below = [f for f in zoomed if f[0] in a_path[:-1]]
    check(len(below) == len(a_path) - 1 and all(near(f[1], 0) and near(f[3], 1200) for f in below),
          "the path below clr_a is not drawn whole: %s" % below)
    click_widest(driver, "all")
    check(driver.script("return document.getElementById('flame').dataset.zoom;") == "all", "no zoom out")
    check(sorted(flame_frames(driver)) == sorted(drawn), "the graph zoomed out is not the first one")
    return total


def check_callers_of(driver, stacks, total, name):
    """The callers of a function in the page, as stacks.txt counts them: once a stack for each one."""
    want = {}
    for frames, count in stacks:
        for caller in {frames[i - 1] for i in range(1, len(frames)) if frames[i] == name}:
            want[caller] = want.get(caller, 0) + count
    # Into the middle of the table's view, clear of its sticky headings.
    driver.script("for (const row of document.querySelectorAll('#stack_functions-table tbody tr'))"
                  " if (row.cells[1].textContent === arguments[0]) row.scrollIntoView({block: 'center'});", name)
    rows = driver.call("POST", "/elements", {"using": "xpath",
                                             "value": "//table[@id='stack_functions-table']/tbody/tr[td[2]='%s']" % name})
    check(len(rows) == 1, "the stacks' table has %d rows of %s" % (len(rows), name))
    driver.call("POST", "/element/%s/click" % rows[0][ELEMENT], {})
    check(driver.script("return document.getElementById('stack-callers-of').textContent;") == name,
          "the callers shown are not those of " + name)
    cells = table_cells(driver, "stack-callers-table")
    got = {row[0]: int(row[1]) for row in cells}
    check(got == want, "the callers of %s are %s, stacks.txt says %s" % (name, got, want))
    for row in cells:
        check(row[2] == "%.2f" % (int(row[1]) * 100.0 / total), "the share of %s is %s" % (row[0], row[2]))
    ranked = [row[0] for row in cells]
    check(ranked[:2] == ["clr_tree!clr_a", "clr_tree!clr_b"], "the callers of clr_c come as %s" % ranked)
    print("report page test: the callers of %s: %s" % (name, got))


def flame_screenshot(driver, out):
    driver.call("POST", "/goog/cdp/execute", {"cmd": "Emulation.setDeviceMetricsOverride", "params": {
        "width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False}})
    driver.script("document.getElementById('stacks').scrollIntoView();")
    path = os.path.join(out, "report-flame.png")
    driver.save_png(driver.call("GET", "/screenshot"), path)
    return path


def check_whole_table(driver, table):
    """A table longer than the screen grows with the page: its every row lies inside its box."""
    box = driver.script("const table = document.getElementById(arguments[0]);"
                        " const box = table.parentElement, rows = table.tBodies[0].rows;"
                        " const last = rows[rows.length - 1].getBoundingClientRect(), outer = box.getBoundingClientRect();"
                        " return [rows.length, table.offsetHeight, box.scrollHeight - box.clientHeight,"
                        "         last.bottom <= outer.bottom + 1];", table)
    rows, height, hidden, last_inside = box
    check(height > 800, "%s is %d pixels high, no longer than the screen" % (table, height))
    check(hidden == 0 and last_inside, "%s shows its %d rows in a box that hides %d pixels of them" % (table, rows, hidden))
    return rows


def check_named_modules(driver, stacks):
    """A run without the DLLs' maps leaves them unnamed in the report; the page names each from its
    file, as the stacks, whose innermost frames hold as many of its samples as it has hits, tell."""
    innermost = {}
    for frames, count in stacks:
        module = frames[-1].split("!", 1)[0]
        innermost[module] = innermost.get(module, 0) + count
    rows = table_cells(driver, "modules-table")
    named = [(row[1], int(row[2])) for row in rows if row[1].endswith(".dll")]
    check(named, "the page names no module from its file: %s" % rows)
    for name, hits in named:
        check(innermost.get(name[:-4]) == hits, "%s has %d hits, the stacks %s at their top" %
              (name, hits, innermost.get(name[:-4])))


def check_point_function(driver):
    """The top function's most hit point lies in it, at the offset the functions table gives."""
    functions = table_cells(driver, "functions-table")
    keys = driver.script("return Array.from(document.querySelectorAll('#functions-table thead th'))"
                         ".map(th => th.dataset.key);")
    top = functions[0]
    name, start = top[keys.index("function")], int(top[keys.index("offset")], 16)
    point = int(top[keys.index("top_offset")], 16)
    points = table_cells(driver, "points-table")
    point_keys = driver.script("return Array.from(document.querySelectorAll('#points-table thead th'))"
                               ".map(th => th.dataset.key);")
    row = [r for r in points if int(r[point_keys.index("address")], 16) == start + point]
    check(len(row) == 1, "no point at 0x%x, the top point of %s" % (start + point, name))
    where = row[0][point_keys.index("in_function")]
    check(where == "%s+0x%x" % (name, point), "the point at 0x%x says it lies in %s" % (start + point, where))


def element_screenshot(driver, out, name, css):
    """A part of the page as a person sees it, kept in the output folder (the guide's pictures)."""
    element = driver.call("POST", "/element", {"using": "css selector", "value": css})[ELEMENT]
    driver.save_png(driver.call("GET", "/element/%s/screenshot" % element), os.path.join(out, name))


def hover(driver, element):
    driver.call("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                                                  "actions": [{"type": "pointerMove", "duration": 0, "origin": element,
                                                               "x": 0, "y": 0}]}]})


def check_cut_name(driver, name, out):
    """A chart's label cut short shows the whole name in the details line while the pointer is on it."""
    labels = driver.call("POST", "/elements", {"using": "css selector", "value": "#functions-chart g[data-full]"})
    texts = [driver.script("return arguments[0].querySelector('text').textContent;", label) for label in labels]
    cut = [i for i, text in enumerate(texts) if text.endswith("\u2026") and name.startswith(text[:-1])]
    check(cut, "no label of the chart is a cut %s: %s" % (name, texts))
    hover(driver, labels[cut[0]])
    details = driver.script("return document.getElementById('functions-chart-details').textContent;")
    check(details.startswith(name + ": "), "the details line says %r, not the whole %s" % (details, name))
    element_screenshot(driver, out, "report-chart-details.png", "#functions-chart")


def type_search(driver, text):
    element = driver.call("POST", "/element", {"using": "css selector", "value": "#search"})[ELEMENT]
    driver.call("POST", "/element/%s/clear" % element, {})
    if text:
        driver.call("POST", "/element/%s/value" % element, {"text": text})


def check_search(driver, text, out):
    """The box hides the rows that do not hold the text and marks the frames that do."""
    type_search(driver, text)
    rows = driver.script("return Array.from(document.querySelectorAll('#stack_functions-table tbody tr'))"
                         ".map(row => [row.hidden, row.cells[1].textContent]);")
    shown = [name for hidden, name in rows if not hidden]
    check(shown and all(text in name for name in shown), "the search for %s shows %s" % (text, shown))
    check(len(shown) < len(rows), "the search for %s hides no row of %d" % (text, len(rows)))
    marked = driver.script("return Array.from(document.querySelectorAll('#flame g.match')).map(g => g.dataset.name);")
    named = driver.script("return Array.from(document.querySelectorAll('#flame g')).map(g => g.dataset.name)"
                          ".filter(name => name.includes(arguments[0]));", text)
    check(marked and sorted(marked) == sorted(named), "the graph marks %s, not the frames %s" % (marked, named))
    driver.script("document.getElementById('stacks').scrollIntoView();")
    driver.save_png(driver.call("GET", "/screenshot"), os.path.join(out, "report-search.png"))
    type_search(driver, "")
    check(not driver.script("return document.querySelectorAll('#flame g.match, tbody tr[hidden]').length;"),
          "an empty search leaves rows hidden or frames marked")


def check_thread_selector(driver, stacks, out):
    """The threads table adds up each thread's stacks; choosing a thread draws that thread alone."""
    per_thread = {}
    for frames, count in stacks:
        per_thread[frames[0]] = per_thread.get(frames[0], 0) + count
    cells = table_cells(driver, "threads-table")
    check(len(cells) == len(per_thread) >= 3, "the threads table holds %s, the stacks %s" % (cells, per_thread))
    for frame, samples in per_thread.items():
        number = frame[len("[thread "):frame.index(",")]
        row = [r for r in cells if r[0] == number]
        check(row and int(row[0][3]) == samples, "thread %s has %s samples on the page, %d in the stacks" %
              (number, row, samples))
    second = [frame for frame in per_thread if frame.startswith("[thread 2,")][0]
    driver.click('#flame-thread option[value="%s"]' % second.replace('"', '\\"'))
    check(driver.script("return document.getElementById('flame').dataset.zoom;") == second,
          "choosing thread 2 does not show its graph")
    drawn = [frame[0] for frame in flame_frames(driver) if frame[0].startswith("[thread ")]
    check(drawn == [second], "with thread 2 chosen the graph draws the threads %s" % drawn)
    widths = [frame[3] for frame in flame_frames(driver) if frame[0] == second]
    check(near(widths[0], 1200), "thread 2 does not fill the graph's width")
    driver.script("document.getElementById('threads').scrollIntoView();")
    driver.save_png(driver.call("GET", "/screenshot"), os.path.join(out, "report-threads.png"))
    driver.click('#flame-thread option[value=""]')
    check(driver.script("return document.getElementById('flame').dataset.zoom;") == "all", "all threads is not all")


def read_log_report(path):
    """The samples of the log's last report and the hits of its functions by "module!name", as the
    test reads the log itself."""
    text = open(path, encoding="utf-8", errors="replace").read()
    report = text[text.rindex("Writing results."):]
    samples = sum(int(m.group(1)) for m in re.finditer(r"Breaking (?:in|out)side of process :\s+(\d+)", report))
    hits = {m.group(1) + "!" + m.group(2): int(m.group(3), 16) for m in
            re.finditer(r'function \d+, module "([^"]*)", name "([^"]*)".* - +([0-9a-f]+) times', report)}
    return samples, hits


def log_shares(path):
    """Each function's share of the samples of the log's last report, by its name."""
    samples, hits = read_log_report(path)
    return {name.split("!", 1)[1]: count * 100.0 / samples for name, count in hits.items()}


def check_diff_page(driver, out):
    """The moved function comes first with the change of its share that the two logs give, the one it
    moved to next; the differential graph colours the new function's frame as grown."""
    base, new = log_shares(os.path.join(out, "shift-base-log.txt")), log_shares(os.path.join(out, "shift-new-log.txt"))
    cells = table_cells(driver, "diff_functions-table")
    first, second = cells[0], cells[1]
    check({first[1], second[1]} == {"res_before", "res_after"}, "the first changes are %s and %s" % (first[1], second[1]))
    for row in (first, second):
        want = new.get(row[1], 0.0) - base.get(row[1], 0.0)
        check(abs(float(row[7]) - want) < 0.011, "%s changed by %s, the logs say %.2f" % (row[1], row[7], want))
    before = [row for row in cells if row[1] == "res_before"][0]
    after = [row for row in cells if row[1] == "res_after"][0]
    check(before[7].startswith("-") and float(before[7]) < -40, "res_before changed by %s" % before[7])
    check(after[7].startswith("+") and float(after[7]) > 40, "res_after changed by %s" % after[7])
    colour = driver.script("return document.querySelector('#flame g[data-name=\"res_shift!res_after\"] rect')"
                           ".getAttribute('fill');")
    check(colour.startswith("hsl(4,"), "the frame of res_after is coloured %s, not as grown" % colour)
    driver.save_png(driver.call("GET", "/screenshot"), os.path.join(out, "report-diff.png"))


def check_large_page(driver, out):
    """65,536 stacks of 1,048,576 frames: the graph draws the chains and says how many frames it leaves out."""
    started = time.monotonic()
    driver.call("POST", "/url", {"url": "file://" + os.path.abspath(os.path.join(out, "large.html"))})
    loaded = time.monotonic() - started
    check_console(driver)
    frames = driver.script("return document.querySelectorAll('#flame g').length;")
    check(frames == 6144, "the large graph draws %d frames, not the chains' 6144 with its root" % frames)
    note = driver.script("return document.getElementById('flame-note').textContent;")
    check("65536 frames narrower than a pixel's share (131072 samples in all) are not drawn." in note,
          "the graph's note says: " + note)
    rows = check_whole_table(driver, "stack_functions-table")
    check(rows == 1000, "the large page shows %d functions" % rows)
    size = os.path.getsize(os.path.join(out, "large.html"))
    print("report page test: the page of 65536 stacks (%d bytes) loaded in %.1f s" % (size, loaded))


def check_debug_page(driver, out):
    """The page of a run with debug information: each function's name as a person reads it (the
    mangled name of the object without debug information demangled, a long one folded) with the
    whole name on hover, its source line's file and line, and the hot lines of the functions."""
    driver.call("POST", "/url", {"url": "file://" + os.path.abspath(os.path.join(out, "debug.html"))})
    check_console(driver)
    expected = []
    with open(os.path.join(out, "debug-expected.tsv"), encoding="utf-8") as lines:
        for line in lines:
            fields = line.rstrip("\n").split("\t")
            expected.append((fields[1], fields[2], fields[3]))
    check(any(whole == "pdbplain::Mix(unsigned int)" for _, whole, _ in expected),
          "no demangled name among the functions: %s" % expected)
    check(any(shown != whole for shown, whole, _ in expected), "no folded name among the functions: %s" % expected)
    rows = driver.script("return Array.from(document.querySelectorAll('#functions-table tbody tr:not(.rest)'))"
                         ".map(row => {"
                         " const name = row.querySelector('td.fn'), source = row.querySelector('td.src');"
                         " return [name.textContent, name.title || name.textContent,"
                         " source ? source.textContent : ''];});")
    check(rows == [list(row) for row in expected], "the functions show %s, the log %s" % (rows, expected))
    hot = driver.script("return Array.from(document.querySelectorAll('#hot-lines > ol > li')).map(li => ["
                        " li.querySelector('.fn').textContent,"
                        " li.querySelector('table.lines td.src').textContent]);")
    with_lines = [[shown, source] for shown, _, source in expected if source][:len(hot)]
    check(hot and [row[0] for row in hot] == [row[0] for row in with_lines],
          "the hot lines are of %s, the functions with lines %s" % (hot, with_lines))
    check(hot[0][1] == with_lines[0][1], "the hottest function's first hot line is %s, its top point's %s"
          % (hot[0][1], with_lines[0][1]))
    driver.save_png(driver.call("GET", "/screenshot"), os.path.join(out, "debug.png"))


def screenshots(driver, out):
    """The page as a person sees it at 1280 x 800, and the whole page."""
    # The window's size holds the browser's own frame; the page itself gets exactly 1280 x 800.
    driver.call("POST", "/goog/cdp/execute", {"cmd": "Emulation.setDeviceMetricsOverride", "params": {
        "width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False}})
    viewport = os.path.join(out, "report.png")
    driver.save_png(driver.call("GET", "/screenshot"), viewport)
    metrics = driver.call("POST", "/goog/cdp/execute", {"cmd": "Page.getLayoutMetrics", "params": {}})
    size = metrics["cssContentSize"]
    clip = {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}
    whole = driver.call("POST", "/goog/cdp/execute", {"cmd": "Page.captureScreenshot",
                                                      "params": {"captureBeyondViewport": True, "clip": clip}})
    full = os.path.join(out, "report-full.png")
    driver.save_png(whole["data"], full)
    return viewport, full


def open_page(driver, out, name):
    driver.call("POST", "/url", {"url": "file://" + os.path.abspath(os.path.join(out, name))})
    check_console(driver)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--tester", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    make_page(options.source, options.tester, options.out)
    expected = read_expected(options.out)

    port = free_port()
    profile = tempfile.mkdtemp(prefix="qb-report-chromium-")
    driver_log = open(os.path.join(options.out, "chromedriver.log"), "w")
    chromedriver = subprocess.Popen([shutil.which("chromedriver"), "--port=%d" % port], stdout=driver_log,
                                    stderr=subprocess.STDOUT)
    driver = WebDriver(port)
    try:
        driver.wait_ready()
        driver.start(profile)
        driver.call("POST", "/url", {"url": "file://" + os.path.abspath(os.path.join(options.out, "report.html"))})
        check_console(driver)
        check_table(driver, "modules-table", 1, expected["module"], expected["samples"], "modules-without-hits-table")
        check(not driver.script("return document.getElementById('modules-without-hits').open;"),
              "the modules without hits are not folded away")
        check_table(driver, "functions-table", 1, expected["function"], expected["samples"])
        viewport, full = screenshots(driver, options.out)
        check_point_function(driver)
        element_screenshot(driver, options.out, "report-points.png", "#points")
        check_sorting(driver)

        open_page(driver, options.out, "long.html")
        check_cut_name(driver, "Parser::ReadTheWholeConfigurationFileAndCheckIt", options.out)

        driver.call("POST", "/url", {"url": "file://" + os.path.abspath(os.path.join(options.out, "callers.html"))})
        check_console(driver)
        stacks, dropped = read_stacks(os.path.join(options.out, "callers-stacks.txt"))
        total = check_flame(driver, stacks, dropped)
        check_callers_of(driver, stacks, total, "clr_tree!clr_c")
        check_named_modules(driver, stacks)
        element_screenshot(driver, options.out, "report-modules.png", "#modules")
        element_screenshot(driver, options.out, "report-functions.png", "#functions")
        check_search(driver, "clr_c", options.out)
        flame = flame_screenshot(driver, options.out)

        open_page(driver, options.out, "threads.html")
        threads, _ = read_stacks(os.path.join(options.out, "threads-stacks.txt"))
        check_thread_selector(driver, threads, options.out)
        open_page(driver, options.out, "diff.html")
        check_diff_page(driver, options.out)
        check_large_page(driver, options.out)
        check_debug_page(driver, options.out)
        driver.call("DELETE", "")
    finally:
        chromedriver.terminate()
        chromedriver.wait(timeout=30)
        driver_log.close()
        shutil.rmtree(profile, ignore_errors=True)
    print("report page test: the page of a real run passed its checks")
    print("screenshot at 1280 x 800: " + viewport)
    print("screenshot of the whole page: " + full)
    print("screenshot of the flame graph at 1280 x 800: " + flame)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        sys.exit(1)
