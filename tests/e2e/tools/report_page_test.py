#!/usr/bin/env python3
"""The report program's page in a real headless browser (Debian's chromium, driven through
chromedriver's WebDriver protocol with nothing but Python's standard library).

A real profiling run of the sample workload makes the log and its page: the whole-program test
program runs it under Wine (ReportPage.MakesThePageOfARealRun) and leaves log.txt, report.html and
expected.tsv, the log's own figures, in the output folder. Then the page must load without an error
in the browser's console and without loading anything, its tables must hold the log's numbers,
clicking a column heading must sort the table by numbers as numbers, and screenshots of the page
are kept in the output folder for a person to look at.

  report_page_test.py --source SOURCE_DIR --tester E2E_TOOLS_REPORT_EXE --out FOLDER
"""
import argparse
import base64
import json
import os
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
    for name in ("log.txt", "report.html", "expected.tsv"):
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


def table_cells(driver, table):
    return driver.script("return Array.from(document.querySelectorAll(arguments[0] + ' tbody tr'))"
                         ".map(row => Array.from(row.cells).map(cell => cell.textContent));", "#" + table)


def check_table(driver, table, name_column, rows, samples):
    cells = table_cells(driver, table)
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
    return [float(row[index]) for row in table_cells(driver, table)]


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
        check_table(driver, "modules-table", 1, expected["module"], expected["samples"])
        check_table(driver, "functions-table", 1, expected["function"], expected["samples"])
        viewport, full = screenshots(driver, options.out)
        check_sorting(driver)
        driver.call("DELETE", "")
    finally:
        chromedriver.terminate()
        chromedriver.wait(timeout=30)
        driver_log.close()
        shutil.rmtree(profile, ignore_errors=True)
    print("report page test: the page of a real run passed its checks")
    print("screenshot at 1280 x 800: " + viewport)
    print("screenshot of the whole page: " + full)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        sys.exit(1)
