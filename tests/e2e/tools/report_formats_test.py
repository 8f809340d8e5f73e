#!/usr/bin/env python3
"""The report program's pprof and speedscope files, opened by the real tools of their formats.

A real run of the threads target with callers, every thread sampled (the whole-program test
program's ReportPage.MakesThePageAndTheProfilesOfAThreadsRun), leaves its stacks.txt, the pprof
file and the speedscope file in the output folder. Then:

- pprof itself (Debian's golang-github-google-pprof-dev, built here with Debian's Go) reads the
  pprof file back: its sample total, its functions and its stacks, each with its thread's label,
  must be those of stacks.txt;
- speedscope itself (its npm package, served from the output folder to headless chromium) opens
  the speedscope file: a profile a thread, and its frames named as stacks.txt names them;
- pprof's own web page of the file draws its flame graph with the functions named;
- the pprof file of the same log without its stacks holds the report's functions with their hits
  and adds up to the report's samples.
Screenshots of both (speedscope.png, pprof.png) are kept in the output folder for the guide.

  report_formats_test.py --source SOURCE_DIR --tester E2E_TOOLS_REPORT_EXE --speedscope RELEASE_DIR --out FOLDER
"""
import argparse
import collections
import functools
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report_page_test import ELEMENT, WebDriver, check, free_port, read_log_report, read_stacks  # noqa: E402

PPROF_PACKAGE = "github.com/google/pprof"
GOCODE = "/usr/share/gocode"


def make_files(source, tester, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    run = subprocess.run([os.path.join(source, "cmake", "wine-run.sh"), tester,
                          "--gtest_filter=ReportPage.MakesThePageAndTheProfilesOfAThreadsRun"],
                         cwd=out, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    check(run.returncode == 0, "the real run and its files failed:\n" + run.stdout)


def build_pprof(out):
    """pprof from Debian's source package of it, with Debian's Go and its packaged dependencies."""
    binary = os.path.join(out, "pprof")
    environment = dict(os.environ, GO111MODULE="off", GOPATH=GOCODE, GOCACHE=os.path.join(out, "go-cache"),
                       GOFLAGS="")
    subprocess.run(["go", "build", "-o", binary, PPROF_PACKAGE], env=environment, check=True, timeout=600)
    return binary


def pprof_raw(pprof, path):
    """The samples of a profile as pprof prints them raw: (locations, value, thread label), and the
    locations' function names."""
    text = subprocess.run([pprof, "-raw", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          check=True, timeout=120).stdout
    samples, names, section = [], {}, None
    for line in text.splitlines():
        if line in ("Samples:", "Locations", "Mappings"):
            section = line
            continue
        sample = re.match(r"^\s+(\d+): ([\d ]+?)\s*$", line)
        label = re.match(r"^\s+thread:\[(.*)\]$", line)
        location = re.match(r"^\s*(\d+): 0x[0-9a-f]+ (?:M=\d+ )?(.*) :0 s=0$", line)
        if section == "Samples:" and sample:
            samples.append([[int(i) for i in sample.group(2).split()], int(sample.group(1)), ""])
        elif section == "Samples:" and label:
            samples[-1][2] = label.group(1)
        elif section == "Locations" and location:
            names[int(location.group(1))] = location.group(2)
    return samples, names, text


def check_pprof(pprof, out):
    stacks, dropped = read_stacks(os.path.join(out, "threads-stacks.txt"))
    samples, names, text = pprof_raw(pprof, os.path.join(out, "threads.pb.gz"))
    total = sum(value for _, value, _ in samples)
    check(total == sum(count for _, count in stacks) + dropped,
          "pprof reads %d samples, stacks.txt holds %d" % (total, sum(c for _, c in stacks) + dropped))
    want = collections.Counter()
    for frames, count in stacks:
        want[";".join(frames)] += count
    if dropped:
        want["[dropped]"] += dropped
    got = collections.Counter()
    for locations, value, thread in samples:
        frames = [names[i] for i in reversed(locations)]
        got[";".join(([thread] if thread else []) + frames)] += value
    check(got == want, "pprof reads the stacks\n%s\nstacks.txt holds\n%s" % (got, want))
    functions = {frame for frames, _ in stacks for frame in frames if not frame.startswith("[thread ")}
    check(set(names.values()) == functions | ({"[dropped]"} if dropped else set()),
          "pprof reads the functions %s, stacks.txt has %s" % (sorted(names.values()), sorted(functions)))
    top = subprocess.run([pprof, "-top", os.path.join(out, "threads.pb.gz")], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, check=True, timeout=120).stdout
    check("smp_threads.exe" in top.splitlines()[0], "pprof takes the profile for one of %s" % top.splitlines()[0])
    print("report formats test: pprof reads %d samples in %d stacks of %d threads" %
          (total, len(samples), len({thread for _, _, thread in samples})))


def check_pprof_of_functions(source, tester, pprof, out):
    """Without stacks, the pprof file holds each function of the report as a sample of its own, and
    the rest of each module's hits and those outside of every module, so that its total is the
    report's samples."""
    folder = os.path.join(out, "without-stacks")
    os.makedirs(folder, exist_ok=True)
    shutil.copy(os.path.join(out, "threads-log.txt"), os.path.join(folder, "log.txt"))
    report = os.path.join(os.path.dirname(tester), "quellbrook-report.exe")
    run = subprocess.run([os.path.join(source, "cmake", "wine-run.sh"), report, "log.txt", "-pprof", "functions.pb.gz"],
                         cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    check(run.returncode == 0, "the report program failed:\n" + run.stdout)
    samples, functions = read_log_report(os.path.join(folder, "log.txt"))
    got, names, _ = pprof_raw(pprof, os.path.join(folder, "functions.pb.gz"))
    total = sum(value for _, value, _ in got)
    check(total == samples, "pprof reads %d samples, the report has %d" % (total, samples))
    by_name = {names[locations[0]]: value for locations, value, _ in got if len(locations) == 1}
    for name, hits in functions.items():
        if hits:
            check(by_name.get(name) == hits, "pprof gives %s %s samples, the report %d" % (name, by_name.get(name), hits))
    print("report formats test: without stacks pprof reads the %d samples of %d functions and the rest" %
          (total, len(functions)))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


def serve(folder):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def wait_for(driver, script, what):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        value = driver.script(script)
        if value:
            return value
        time.sleep(0.2)
    raise AssertionError("speedscope never showed " + what)


def check_pprof_page(driver, pprof, out):
    """pprof's own web page of the file: its flame graph names the stacks' functions."""
    port = free_port()
    server = subprocess.Popen([pprof, "-http=127.0.0.1:%d" % port, "-no_browser", os.path.join(out, "threads.pb.gz")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while True:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    break
            except OSError:
                check(time.monotonic() < deadline, "pprof's web page did not come up")
                time.sleep(0.2)
        driver.call("POST", "/url", {"url": "http://127.0.0.1:%d/ui/flamegraph" % port})
        text = wait_for(driver, "const t = document.body.innerText; return t.includes('_ZL7Smp_Mixj') ? t : '';",
                        "pprof's flame graph")
        check("smp_threads!main" in text, "pprof's flame graph does not name smp_threads!main")
        driver.save_png(driver.call("GET", "/screenshot"), os.path.join(out, "pprof.png"))
    finally:
        server.terminate()
        server.wait(timeout=30)


def check_speedscope(release, pprof, out):
    site = os.path.join(out, "speedscope")
    shutil.copytree(release, site)
    shutil.copy(os.path.join(out, "threads.speedscope.json"), site)
    stacks, _ = read_stacks(os.path.join(out, "threads-stacks.txt"))
    threads = sorted({frames[0] for frames, _ in stacks})
    server = serve(site)
    port = free_port()
    profile = tempfile.mkdtemp(prefix="qb-speedscope-chromium-")
    log = open(os.path.join(out, "chromedriver.log"), "w")
    chromedriver = subprocess.Popen([shutil.which("chromedriver"), "--port=%d" % port], stdout=log,
                                    stderr=subprocess.STDOUT)
    driver = WebDriver(port)
    try:
        driver.wait_ready()
        driver.start(profile)
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        driver.call("POST", "/url", {"url": base + "index.html#profileURL=" + base + "threads.speedscope.json"})
        title = wait_for(driver, "const t = document.body.innerText; return t.includes('smp_threads.exe') ? t : '';",
                         "the profile's name")
        check("(1/%d)" % len(threads) in title, "speedscope shows no profile a thread: %s" % title[:300])
        driver.call("POST", "/goog/cdp/execute", {"cmd": "Emulation.setDeviceMetricsOverride", "params": {
            "width": 1280, "height": 800, "deviceScaleFactor": 1, "mobile": False}})
        driver.save_png(driver.call("GET", "/screenshot"), os.path.join(out, "speedscope.png"))
        sandwich = driver.call("POST", "/element", {"using": "xpath", "value": "//*[text()='Sandwich']"})[ELEMENT]
        driver.call("POST", "/element/%s/click" % sandwich, {})
        first = [frames for frames, _ in stacks if frames[0] == threads[0]]
        names = {frame for frames in first for frame in frames[1:]}
        text = wait_for(driver, "const t = document.body.innerText; return t.includes('Symbol Name') ? t : '';",
                        "its table of functions")
        missing = [name for name in names if name not in text]
        check(not missing, "speedscope's table of %s does not name %s" % (threads[0], missing))
        print("report formats test: speedscope opens %d profiles and names the %d frames of %s" %
              (len(threads), len(names), threads[0]))
        check_pprof_page(driver, pprof, out)
        driver.call("DELETE", "")
    finally:
        chromedriver.terminate()
        chromedriver.wait(timeout=30)
        log.close()
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--tester", required=True)
    parser.add_argument("--speedscope", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    make_files(options.source, options.tester, options.out)
    pprof = build_pprof(options.out)
    check_pprof(pprof, options.out)
    check_pprof_of_functions(options.source, options.tester, pprof, options.out)
    check_speedscope(options.speedscope, pprof, options.out)
    print("report formats test: pprof and speedscope read the report program's files")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except AssertionError as failure:
        print("FAIL: %s" % failure, file=sys.stderr)
        sys.exit(1)
