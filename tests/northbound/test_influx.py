"""qx768-poll writing line protocol to Debian's influxd 1.6, started by the
test and queried back with InfluxQL; and the same lines on standard output
for Telegraf's inputs.execd."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

from servers import POLL, RUNNER, Influx, Poller, wait_until

TAGS = """level     hr   1   1  u16
flow      hr   10  1  f32
pump      coil 1   1
counter   ir   1   1
far       hr   1    1  9
"""


class InfluxLines(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="qx768-influx-test-")
        self.tags = os.path.join(self.folder.name, "tags.txt")
        with open(self.tags, "w") as f:
            f.write(TAGS)
        self.influx = Influx()
        self.pollers = []

    def tearDown(self):
        for p in self.pollers:
            try:
                p.stop(signal.SIGKILL)
            except Exception:
                pass
        self.influx.close()
        self.folder.cleanup()

    def series(self, q):
        result = self.influx.query(q, db="plant")["results"][0]
        return result.get("series", [])

    def test_lines_as_telegrafs_modbus_input_writes_them_and_a_late_database(self):
        before_ms = int(time.time() * 1000)
        # The database is not there yet: the lines wait, and go out when it comes.
        poller = Poller(["--simulate", "--tags", self.tags, "-l", "200ms", "-q", "--timeout", "100ms",
                         "--influx", f"http://127.0.0.1:{self.influx.port}/write?db=plant", "--influx-name", "line 1"],
                        self.folder.name)
        self.pollers.append(poller)
        time.sleep(2)
        self.influx.start()
        self.influx.query("CREATE DATABASE plant")
        self.assertTrue(wait_until(lambda: self.series('SELECT count(*) FROM modbus'), 60), poller.stderr())
        tags = self.series('SHOW TAG VALUES FROM modbus WITH KEY IN ("name", "slave_id", "type")')
        values = sorted((v[0], v[1]) for s in tags for v in s["values"])
        self.assertEqual(values, [("name", "line 1"), ("slave_id", "1"), ("slave_id", "9"), ("type", "coil"),
                                  ("type", "holding_register"), ("type", "input_register")])
        fields = {v[0]: v[1] for s in self.series("SHOW FIELD KEYS FROM modbus") for v in s["values"]}
        self.assertEqual(fields, {"level": "integer", "flow": "float", "pump": "integer", "counter": "integer",
                                  "far": "integer"})
        rows = self.series("SELECT level, flow FROM modbus WHERE type = 'holding_register'")[0]
        self.assertEqual(rows["columns"], ["time", "level", "flow"])
        first = rows["values"][0]
        self.assertEqual(first[1], 1000)
        # Times are the scans', in milliseconds; lines written before the
        # database came were kept.
        epoch = self.influx_epoch("SELECT first(level) FROM modbus")
        self.assertLess(abs(epoch - before_ms), 3000)
        self.assertEqual(poller.stop(), 0, poller.stderr())

    def influx_epoch(self, q):
        import json
        import urllib.parse
        import urllib.request
        body = urllib.parse.urlencode({"q": q, "db": "plant", "epoch": "ms"}).encode()
        with urllib.request.urlopen(f"http://127.0.0.1:{self.influx.port}/query", data=body, timeout=10) as r:
            return json.loads(r.read())["results"][0]["series"][0]["values"][0][0]

    def test_stdout_for_telegraf_execd(self):
        # Not quiet: the statistics at the end and a read-once's line keep off standard output.
        out = subprocess.run(RUNNER + [POLL, "--simulate", "--tags", self.tags, "--once", "--timeout", "100ms",
                                       "--read-once", "hr:1:1", "--influx-stdout"],
                             capture_output=True, timeout=60)
        lines = out.stdout.decode().splitlines()
        self.assertIn("statistics", out.stderr.decode())
        # One line a station and table.
        self.assertEqual(len(lines), 4, out.stdout)
        for line in lines:
            head, fields, stamp = line.split(" ")
            self.assertRegex(head, r"^modbus,name=qx768,slave_id=[19],type=[a-z_]+$")
            self.assertTrue(stamp.isdigit() and len(stamp) == 13, line)
        registers = [l for l in lines if "type=holding_register" in l][0]
        self.assertIn("level=1000i", registers)
        self.assertIn("flow=", registers)
        self.assertIn("modbus,name=qx768,slave_id=9,type=holding_register far=", out.stdout.decode())


if __name__ == "__main__":
    unittest.main()
