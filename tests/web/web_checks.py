#!/usr/bin/python3
"""qx768-poll --http against real clients, on loopback.

  web_checks.py browser    headless Chromium (DevTools protocol) reads the page
  web_checks.py prometheus Prometheus scrapes /metrics; PromQL through its API
  web_checks.py hostile    bad requests, slow and idle clients, while a good
                           client and the polling go on

The poller polls the simulator with the example plant's memory: through
--simulate (the default), or, with --sim-tcp, a Linux qx768-sim that the
script starts on RTU over TCP (for qx768-poll.exe under Wine, given as
--poll "wine .../qx768-poll.exe"). The simulator's holding registers end
before the last words of area 9, so that the variable "refused" is answered
with exception 2. Every wait is bounded; the script exits non-zero with what
went wrong.
"""

import argparse
import base64
import json
import os
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
import zlib

import websocket  # python3-websocket

# The tags the checks read: static values of examples/plant.mem, a moving
# one, one the simulator refuses, one whose name is markup, one writable.
TAGS = """\
recipe          9   100  4     writable
setpoint        6   11   2     u16
status_word     7   200  1     hex
valve_open      2   17   3
ramp            5   2    1     i16
speed           7   101  1     u16    writable
refused         9   2040 1     u16
<b>bold</b>     7   1    1     u16
"""
# What the page must show, from examples/plant.mem (and the simulator's test
# pattern for holding register 0, which the markup-named tag reads).
EXPECTED = {
    "recipe[100]": "12", "recipe[101]": "300", "recipe[102]": "45", "recipe[103]": "2",
    "setpoint[11]": "250", "setpoint[12]": "180",
    "status_word": "0x0011",
    "valve_open[17]": "1", "valve_open[18]": "0", "valve_open[19]": "1",
}
SIM_HOLDING_REGISTERS = 23000  # hr:23040 (area 9, address 2040) lies beyond


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, predicate, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except Exception as e:  # the server may not answer yet
            last = e
        time.sleep(step)
    raise Failure(f"{what}: not within {timeout} s" + (f" (last: {last})" if last else ""))


def get(url, timeout=5):
    with urllib.request.urlopen(url, timeout=timeout) as r:
        return r.status, r.read()


def get_json(url, timeout=5):
    return json.loads(get(url, timeout)[1])


class Poller:
    """qx768-poll --http on the plant, stopped when the check ends."""

    def __init__(self, args, workdir, extra=(), writes=False):
        self.workdir = workdir
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        tags = os.path.join(workdir, "tags.txt")
        with open(tags, "w") as f:
            f.write(TAGS)
        memory = os.path.join(args.source, "examples", "plant.mem")
        self.sim = None
        command = shlex.split(args.poll) if args.poll else [os.path.join(args.build, "qx768-poll")]
        if args.sim_tcp:
            sim_port = free_port()
            self.sim = subprocess.Popen(
                [os.path.join(args.build, "qx768-sim"), "--memory", memory, "--holding-registers",
                 str(SIM_HOLDING_REGISTERS), "--tcp-listen", f"127.0.0.1:{sim_port}"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.sim.stdout.readline()  # listening
            line = ["--tcp", f"127.0.0.1:{sim_port}", "-b", "115200"]
        else:
            wrapper = os.path.join(workdir, "sim.sh")
            with open(wrapper, "w") as f:
                f.write("#!/bin/sh\nexec %s \"$@\" --holding-registers %d\n" %
                        (shlex.quote(os.path.join(args.build, "qx768-sim")), SIM_HOLDING_REGISTERS))
            os.chmod(wrapper, 0o755)
            line = ["--simulate", "--sim", wrapper, "--sim-memory", memory]
        self.token = "t0ken-of-the-web-check-" + str(self.port)
        if writes:
            token_file = os.path.join(workdir, "token")
            with open(token_file, "w") as f:
                f.write(self.token + "\n")
            extra = list(extra) + ["--http-writes", "--http-token-file", token_file]
        self.stderr = open(os.path.join(workdir, "poll.err"), "w+")
        self.process = subprocess.Popen(
            command + line + ["--tags", tags, "-l", "200ms", "--http", f"127.0.0.1:{self.port}", "-q"] + list(extra),
            stdout=subprocess.DEVNULL, stderr=self.stderr, stdin=subprocess.DEVNULL)
        try:
            wait_for("the first scan on /api/values", lambda: get_json(self.base + "/api/values").get("scan", 0) >= 1,
                     args.start_timeout)
        except Failure:
            self.stop()
            raise Failure("qx768-poll did not serve a scan; its standard error:\n" + self.errors())

    def errors(self):
        self.stderr.flush()
        self.stderr.seek(0)
        return self.stderr.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.sim is not None:
            self.sim.terminate()
            self.sim.wait(10)
        # A sanitizer's report (the asan preset) fails the check.
        errors = self.errors()
        check("Sanitizer" not in errors and "runtime error" not in errors, "qx768-poll's standard error:\n" + errors)


# --- headless Chromium ------------------------------------------------------

class DevTools:
    """One page of a headless Chromium, driven through its DevTools protocol."""

    def __init__(self, workdir, timeout):
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        check(chromium, "chromium is not installed (scripts/bootstrap installs it)")
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + os.path.join(workdir, "chromium"), "--remote-debugging-port=0",
                 "--window-size=1280,1600", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.insert(0, "--no-sandbox")  # Chromium refuses to start as root without it
        self.process = subprocess.Popen([chromium] + flags, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        # It says where its DevTools listen on standard error.
        endpoint = None
        deadline = time.monotonic() + timeout
        while endpoint is None and time.monotonic() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            if line.startswith("DevTools listening on "):
                endpoint = line.split(" ", 3)[3].strip()
        check(endpoint, "chromium did not start its DevTools")
        threading.Thread(target=self.process.stderr.read, daemon=True).start()
        port = urllib.parse.urlparse(endpoint).port
        pages = wait_for("chromium's page", lambda: [t for t in get_json(f"http://127.0.0.1:{port}/json/list")
                                                     if t["type"] == "page"], timeout)
        self.ws = websocket.create_connection(pages[0]["webSocketDebuggerUrl"], timeout=timeout,
                                              suppress_origin=True)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                check("error" not in message, f"{method}: {message.get('error')}")
                return message["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        check("exceptionDetails" not in result, f"{expression}: {result.get('exceptionDetails')}")
        return result["result"].get("value")

    def close(self):
        try:
            self.ws.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()


def png_pixels(data):
    """Width, height and the set of distinct RGB(A) pixels of an 8-bit PNG."""
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            check(depth == 8 and colour in (2, 6), f"unexpected PNG format: depth {depth}, colour type {colour}")
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    colours = set()
    for y in range(height):
        filter_type = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if filter_type == 1:
                line[x] = (line[x] + left) & 0xFF
            elif filter_type == 2:
                line[x] = (line[x] + up) & 0xFF
            elif filter_type == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif filter_type == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        if y % 4 == 0:  # a sample of the rows is enough to tell a blank page
            colours.update(bytes(line[k:k + 3]) for k in range(0, stride, channels * 2))
        previous = line
    return width, height, colours


def check_browser(args, workdir):
    poller = Poller(args, workdir, writes=True)
    browser = None
    try:
        browser = DevTools(workdir, args.start_timeout)
        browser.call("Page.enable")
        browser.call("Page.navigate", url=poller.base + "/")
        rows_js = """(() => { const out = {};
            for (const tr of document.querySelectorAll('#values tbody tr')) {
              out[tr.dataset.name] = {value: tr.querySelector('td.value').textContent,
                                      status: tr.querySelector('td.status').dataset.status,
                                      text: tr.querySelector('td.status').textContent,
                                      age: tr.querySelector('td.age').textContent};
            } return out; })()"""
        rows = wait_for("the values table", lambda: (lambda r: r if len(r) >= len(EXPECTED) + 4 else None)(
            browser.evaluate(rows_js)), args.start_timeout)

        wrong = {name: (rows.get(name), want) for name, want in EXPECTED.items()
                 if rows.get(name, {}).get("value") != want or rows.get(name, {}).get("status") != "good"}
        check(not wrong, f"values shown that are not the simulator's memory (shown, wanted): {wrong}")
        refused = rows.get("refused", {})
        check(refused.get("status") == "exception" and "exception 2 (illegal data address)" in refused.get("text", ""),
              f"the refused point does not show its exception: {refused}")
        check(refused.get("value") == "", f"the refused point shows a value: {refused}")
        check(rows.get("ramp", {}).get("age", "").endswith(" s"), f"no age shown: {rows.get('ramp')}")

        # A tag's name is shown as text: no element is made of it.
        markup = browser.evaluate("""(() => ({
            text: [...document.querySelectorAll('#values td.name')].some(td => td.textContent === '<b>bold</b>'),
            elements: document.querySelectorAll('#values b').length}))()""")
        check(markup == {"text": True, "elements": 0}, f"a tag name was taken as markup: {markup}")

        # The ramp moves: the value shown changes while the page is open.
        first = rows["ramp"]["value"]
        wait_for("the ramp's value to move on the page",
                 lambda: browser.evaluate(rows_js)["ramp"]["value"] != first, 10)

        # Its trend, once ticked, draws: points, and pixels on the chart.
        browser.evaluate("document.querySelector('#values tr[data-name=\"ramp\"] input[type=checkbox]').click()")
        wait_for("the ramp's trend to hold points", lambda: int(browser.evaluate(
            "(document.querySelector('.trend[data-name=\"ramp\"]') || {dataset: {}}).dataset.points || 0")) >= 3, 15)
        drawn = browser.evaluate("""(() => {
            const c = document.querySelector('.trend[data-name="ramp"] canvas');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let ink = 0; for (let k = 3; k < d.length; k += 4) if (d[k] > 0) ink++;
            return ink; })()""")
        check(drawn > 200, f"the trend canvas is nearly empty ({drawn} pixels drawn)")

        # A write from the page: a wrong token is refused and said; the right
        # one reaches the simulator, and the page says so and shows the value.
        write_js = """((token, value) => {
            document.getElementById('token').value = token;
            const row = document.querySelector('#values tr[data-name="recipe[101]"]');
            row.querySelector('td.write input').value = value;
            row.querySelector('td.write button').click(); })(%s, %s)"""
        outcome_js = "document.getElementById('write-outcome').textContent"
        browser.evaluate(write_js % (json.dumps("not-the-token-at-all"), json.dumps("77")))
        said = wait_for("the refusal of a wrong token", lambda: (lambda t: t if "token" in t else None)(
            browser.evaluate(outcome_js)), 10)
        check("wrong or missing write token" in said, f"a wrong token was not refused as such: {said!r}")
        browser.evaluate(write_js % (json.dumps(poller.token), json.dumps("77")))
        said = wait_for("the write's outcome", lambda: (lambda t: t if "written" in t else None)(
            browser.evaluate(outcome_js)), 20)
        check(said == "recipe[101] = 77 written to the PLC", f"the write's outcome: {said!r}")
        wait_for("the written value on the page", lambda: browser.evaluate(rows_js)["recipe[101]"]["value"] == "77", 10)
        check(browser.evaluate(
            "document.querySelector('#values tr[data-name=\"ramp\"] td.write input') === null"),
            "a variable not marked writable has a write field")

        shot = base64.b64decode(browser.call("Page.captureScreenshot", format="png")["data"])
        path = os.path.join(args.out, "dashboard.png")
        with open(path, "wb") as f:
            f.write(shot)
        width, height, colours = png_pixels(shot)
        check(width >= 1000 and height >= 600, f"the screenshot is {width}x{height}")
        check(len(colours) >= 20, f"the screenshot looks blank: {len(colours)} colours")
        print(f"browser: values, statuses, the refusal, the trend, a write and a {width}x{height} screenshot "
              f"({len(colours)} colours, {path}) as expected")
    finally:
        if browser is not None:
            browser.close()
        poller.stop()


# --- Prometheus -------------------------------------------------------------

def check_prometheus(args, workdir):
    prometheus = shutil.which("prometheus")
    check(prometheus, "prometheus is not installed (scripts/bootstrap installs it)")
    poller = Poller(args, workdir)
    port = free_port()
    config = os.path.join(workdir, "prometheus.yml")
    with open(config, "w") as f:
        f.write(f"""global:
  scrape_interval: 1s
  scrape_timeout: 900ms
scrape_configs:
  - job_name: qx768
    static_configs:
      - targets: ["127.0.0.1:{poller.port}"]
""")
    server = subprocess.Popen([prometheus, "--config.file=" + config,
                               "--storage.tsdb.path=" + os.path.join(workdir, "tsdb"),
                               f"--web.listen-address=127.0.0.1:{port}", "--log.level=warn"],
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(workdir, "prometheus.err"), "w"))
    api = f"http://127.0.0.1:{port}/api/v1/query?query="

    def query(promql):
        body = get_json(api + urllib.parse.quote(promql))
        check(body["status"] == "success", f"{promql}: {body}")
        return {json.dumps(r["metric"], sort_keys=True): float(r["value"][1]) for r in body["data"]["result"]}

    def one(promql):
        result = query(promql)
        return next(iter(result.values())) if len(result) == 1 else None

    try:
        wait_for("Prometheus to be ready", lambda: get(f"http://127.0.0.1:{port}/-/ready")[0] == 200,
                 args.start_timeout)
        wait_for("a good scrape of qx768-poll", lambda: one('up{job="qx768"}') == 1, 30)
        # Two scrapes, so that counters have a rate.
        wait_for("the good replies rising", lambda: (one('rate(qx768_poll_replies_total{outcome="good"}[5s])') or 0) > 0,
                 30)
        cases = [
            ("the refusals by code", 'qx768_poll_exceptions_total{station="1",code="2"}', lambda v: v >= 1),
            ("exceptions among the replies", 'qx768_poll_replies_total{outcome="exception"}', lambda v: v >= 1),
            ("given-up requests", 'qx768_poll_given_up_total{station="1"}', lambda v: v >= 1),
            ("no timeouts", 'qx768_poll_replies_total{outcome="timeout"}', lambda v: v == 0),
            ("replies timed", 'qx768_poll_reply_duration_seconds_count{station="1"}', lambda v: v >= 1),
            ("the replies sum to the requests",
             'sum(qx768_poll_replies_total) - sum(qx768_poll_requests_total)', lambda v: v == 0),
            ("a static value", 'qx768_poll_value{name="recipe[101]",table="hr",address="21101"}', lambda v: v == 300),
            ("its quality", 'qx768_poll_value_quality{name="recipe[101]"}', lambda v: v == 2),
            ("the refused value's quality", 'qx768_poll_value_quality{name="refused"}', lambda v: v == 0),
            ("the refused value has no sample", 'absent(qx768_poll_value{name="refused"})', lambda v: v == 1),
            ("build info", 'qx768_poll_build_info', lambda v: v == 1),
            ("not demoted", 'qx768_poll_station_demoted{station="1"}', lambda v: v == 0),
        ]
        wrong = []
        for name, promql, ok in cases:
            value = one(promql)
            if value is None or not ok(value):
                wrong.append(f"{name}: {promql} = {value}")
        check(not wrong, "PromQL results not as expected:\n  " + "\n  ".join(wrong))
        print(f"prometheus: {len(cases)} queries through the HTTP API as expected")
    finally:
        server.terminate()
        server.wait(10)
        poller.stop()


# --- hostile clients --------------------------------------------------------

def raw_exchange(port, data, timeout=5.0):
    """Sends the bytes; returns the status line's code, or None when closed without one."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        try:
            s.sendall(data)
            reply = b""
            while b"\r\n" not in reply:
                chunk = s.recv(4096)
                if not chunk:
                    break
                reply += chunk
        except (ConnectionResetError, BrokenPipeError, socket.timeout):
            return None
    first = reply.split(b"\r\n", 1)[0].split()
    return int(first[1]) if len(first) >= 2 and first[1].isdigit() else None


def check_hostile(args, workdir):
    poller = Poller(args, workdir)
    port = poller.port
    stop = threading.Event()
    idle = []
    try:
        # A second qx768-poll on the same address does not share the port:
        # it says so and ends with status 4, before polling.
        command = shlex.split(args.poll) if args.poll else [os.path.join(args.build, "qx768-poll")]
        try:
            second = subprocess.run(command + ["--simulate", "--http", f"127.0.0.1:{port}", "-q"],
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=args.start_timeout)
        except subprocess.TimeoutExpired:
            raise Failure("a second qx768-poll took the same --http port and went on polling")
        check(second.returncode == 4 and "cannot listen there" in second.stderr,
              f"a second --http on the same port: exit {second.returncode}, {second.stderr!r}")

        # Idle connections that never send a byte, and one client that
        # sends a byte a second.
        for _ in range(args.idle):
            idle.append(socket.create_connection(("127.0.0.1", port), timeout=5))

        def slow():
            request = b"GET /api/values HTTP/1.1\r\nHost: x\r\n" + b"X-Slow: " + b"a" * 60
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                    for k in range(len(request)):
                        if stop.is_set():
                            return
                        s.send(request[k:k + 1])
                        time.sleep(1)
            except OSError:
                pass  # closed by the server: as it may

        slow_client = threading.Thread(target=slow, daemon=True)
        slow_client.start()

        long_header = b"X-Long: " + b"a" * 70000 + b"\r\n"
        many_headers = b"".join(b"X-H%d: %s\r\n" % (k, b"b" * 100) for k in range(2000))
        cases = [
            # name, request bytes, the codes it may get (None: closed)
            ("unknown path", b"GET /nothing/here HTTP/1.1\r\nHost: x\r\n\r\n", {404}),
            ("dot segments", b"GET /assets/../../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", {400, 404}),
            ("encoded NUL", b"GET /assets/app.js%00.png HTTP/1.1\r\nHost: x\r\n\r\n", {400, 404}),
            ("path of 100 kB", b"GET /" + b"a" * 100000 + b" HTTP/1.1\r\nHost: x\r\n\r\n", {400, 414, None}),
            ("header of 70 kB", b"GET / HTTP/1.1\r\nHost: x\r\n" + long_header + b"\r\n", {400, 431, None}),
            ("2000 headers", b"GET / HTTP/1.1\r\nHost: x\r\n" + many_headers + b"\r\n", {400, 431, None}),
            ("no version", b"GET /\r\n\r\n", {400, None}),
            ("garbage", b"\x00\xff\x10 nonsense\r\n\r\n", {400, None}),
            ("bad escape in a query", b"GET /api/trend?name=%ZZ%G HTTP/1.1\r\nHost: x\r\n\r\n", {400, 404}),
            ("two names", b"GET /api/trend?name=ramp&name=speed HTTP/1.1\r\nHost: x\r\n\r\n", {400}),
            ("a name without value", b"GET /api/trend?name HTTP/1.1\r\nHost: x\r\n\r\n", {400, 404}),
            ("only separators", b"GET /api/trend?&&==&= HTTP/1.1\r\nHost: x\r\n\r\n", {400}),
            ("a write while writes are off",
             b"POST /api/write HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", {403}),
            ("a body too long", b"POST /api/write HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n",
             {403, 413, None}),
            ("a length that is no number", b"POST /api/write HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
             {400, 403, 413, None}),
            ("an unknown method", b"BREW /api/values HTTP/1.1\r\nHost: x\r\n\r\n", {400, 405}),
        ]
        wrong = []
        for name, request, allowed in cases:
            code = raw_exchange(port, request)
            if code not in allowed:
                wrong.append(f"{name}: got {code}, wanted one of {sorted(allowed, key=str)}")

        # Meanwhile the others are served and the polling goes on: every
        # good request is answered, and the scans move on.
        scans = []
        for _ in range(5):
            values = get_json(poller.base + "/api/values", timeout=args.answer_timeout)
            scans.append(values["scan"])
            status, body = get(poller.base + "/metrics", timeout=args.answer_timeout)
            check(status == 200 and b"qx768_poll_up 1" in body, "/metrics did not answer as it should")
            time.sleep(0.4)
        check(scans[-1] > scans[0], f"the polling stood still while the hostile clients were there: scans {scans}")
        check(poller.process.poll() is None, "qx768-poll ended:\n" + poller.errors())
        check(not wrong, "requests not refused as they should be:\n  " + "\n  ".join(wrong))
        print(f"hostile: {len(cases)} bad requests refused or closed; with {args.idle} idle connections and a "
              f"client at a byte a second, the scans went on ({scans[0]} to {scans[-1]}) and good requests were "
              "answered")
    finally:
        stop.set()
        for s in idle:
            s.close()
        poller.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("check", choices=["browser", "prometheus", "hostile"])
    parser.add_argument("--build", required=True, help="the build's top folder (qx768-poll, qx768-sim)")
    parser.add_argument("--source", required=True, help="the source tree (examples/plant.mem)")
    parser.add_argument("--out", help="where the screenshot goes (default: --build)")
    parser.add_argument("--poll", help="the command that runs qx768-poll (default: the build's)")
    parser.add_argument("--sim-tcp", action="store_true", help="poll a Linux qx768-sim over TCP, not --simulate")
    parser.add_argument("--start-timeout", type=float, default=60)
    parser.add_argument("--answer-timeout", type=float, default=10)
    parser.add_argument("--idle", type=int, default=30, help="idle connections of the hostile check")
    args = parser.parse_args()
    args.out = args.out or args.build
    workdir = tempfile.mkdtemp(prefix="qx768-web-")
    try:
        {"browser": check_browser, "prometheus": check_prometheus, "hostile": check_hostile}[args.check](args, workdir)
    except Failure as e:
        print(f"{args.check}: FAILED: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
