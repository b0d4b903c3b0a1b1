"""qx768-poll publishing to Debian's mosquitto, with a password file and an
ACL, read back by paho: topics, payloads, status and last will, station
health, writes from /set, a broker restarted in the middle of a run, and a
hostile broker."""

import json
import os
import random
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest

from servers import Broker, Poller, Reader, free_port, wait_until

TAGS = """# name area address count [station] [format] [unit=] [writable]
level     hr   1   1  u16            writable
flow      hr   10  1  f32  unit=m3/h
pump      coil 1   1                 writable
alarm     di   1   1
setpoint  hr   20  1  i16
odd/name+ hr   30  1
"""


class Fixture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix="qx768-north-")
        self.tags = os.path.join(self.folder.name, "tags.txt")
        with open(self.tags, "w") as f:
            f.write(TAGS)
        self.broker = Broker()
        self.broker.start()
        self.readers = []
        self.pollers = []

    def tearDown(self):
        for p in self.pollers:
            try:
                p.stop(signal.SIGKILL)
            except Exception:
                pass
        for r in self.readers:
            r.close()
        self.broker.close()
        self.folder.cleanup()

    def reader(self, **kw):
        r = Reader(self.broker.port, **kw)
        self.readers.append(r)
        return r

    def poller(self, *extra, user="poller", interval="200ms"):
        args = ["--simulate", "--tags", self.tags, "-l", interval,
                "--mqtt", f"mqtt://127.0.0.1:{self.broker.port}/plant",
                "--mqtt-credentials", self.broker.credentials(user)] + list(extra)
        p = Poller(args, self.folder.name)
        self.pollers.append(p)
        return p


class Publishing(Fixture):
    def test_every_value_with_quality_time_status_and_station(self):
        before_ms = int(time.time() * 1000)
        reader = self.reader()
        poller = self.poller()
        topics = ["plant/level", "plant/flow", "plant/pump", "plant/alarm", "plant/setpoint", "plant/odd%2Fname%2B"]
        self.assertTrue(wait_until(lambda: all(t in reader.last for t in topics), 30), poller.stderr())
        self.assertTrue(wait_until(lambda: reader.last.get("plant/status") == b"online", 10))
        for topic in topics:
            v = reader.json(topic)
            self.assertEqual(v["quality"], "good", topic)
            self.assertEqual(v["status"], "good", topic)
            self.assertEqual(v["station"], 1, topic)
            self.assertGreaterEqual(v["ts"], before_ms, topic)
            self.assertTrue(v["time"].endswith("Z"), topic)
            self.assertGreaterEqual(v["age_ms"], 0, topic)
        self.assertIsInstance(reader.json("plant/level")["value"], int)
        self.assertNotIn("raw", reader.json("plant/level"))
        flow = reader.json("plant/flow")
        self.assertEqual(len(flow["raw"]), 2, flow)
        self.assertEqual(flow["format"], "f32")
        self.assertIn(reader.json("plant/pump")["value"], (0, 1))
        # Every topic's message is retained: a late reader gets them all.
        late = self.reader()
        self.assertTrue(wait_until(lambda: all(t in late.last for t in topics + ["plant/station/1"]), 20))
        self.assertTrue(all(retained for topic, _, retained in late.history if topic in topics))
        station = late.json("plant/station/1")
        self.assertTrue(station["good"])
        self.assertIsNone(station["demoted_until"])
        self.assertGreater(station["sent"], 0)

        # Killed: the broker says offline for it (the last will).
        poller.stop(signal.SIGKILL)
        self.assertTrue(wait_until(lambda: reader.last.get("plant/status") == b"offline", 30))

    def test_unchanged_values_are_not_published_again_until_the_period(self):
        reader = self.reader()
        self.poller("--mqtt-every", "2s", interval="100ms")
        self.assertTrue(wait_until(lambda: "plant/setpoint" in reader.last, 30))
        start = len([h for h in reader.history if h[0] == "plant/setpoint"])
        time.sleep(1.0)  # ten scans of an unchanged value
        during = len([h for h in reader.history if h[0] == "plant/setpoint"])
        self.assertLessEqual(during - start, 1)
        # ... and again within the period.
        self.assertTrue(wait_until(lambda: len([h for h in reader.history if h[0] == "plant/setpoint"]) > during, 20))

    def test_one_scan_is_published_before_the_end(self):
        reader = self.reader()
        self.assertTrue(wait_until(lambda: reader.client.is_connected(), 10))
        poller = self.poller("--once")
        self.assertEqual(poller.process.wait(timeout=60), 0, poller.stderr())
        topics = ["plant/level", "plant/flow", "plant/pump", "plant/alarm", "plant/setpoint"]
        self.assertTrue(wait_until(lambda: all(t in reader.last for t in topics), 10), list(reader.last))
        self.assertTrue(wait_until(lambda: reader.last.get("plant/status") == b"offline", 10))

    def test_a_clean_end_says_offline(self):
        reader = self.reader()
        poller = self.poller()
        # Polling (and its handling of Ctrl-C) has begun once a value is out.
        self.assertTrue(wait_until(lambda: "plant/level" in reader.last, 30))
        self.assertEqual(reader.last.get("plant/status"), b"online")
        self.assertEqual(poller.stop(signal.SIGINT), 0, poller.stderr())
        self.assertTrue(wait_until(lambda: reader.last.get("plant/status") == b"offline", 10))
        self.assertIn("values published", poller.stderr())

    def test_home_assistant_discovery(self):
        reader = self.reader(topics=("homeassistant/#", "plant/#"))
        self.poller("--mqtt-discovery", "--mqtt-writes")
        def configs():
            return {t: json.loads(p) for t, p in reader.last.items() if t.startswith("homeassistant/")}
        self.assertTrue(wait_until(lambda: len(configs()) == 6, 30), list(reader.last))
        by_name = {c["name"]: (t, c) for t, c in configs().items()}
        kinds = {name: t.split("/")[1] for name, (t, c) in by_name.items()}
        self.assertEqual(kinds, {"level": "number", "flow": "sensor", "pump": "switch", "alarm": "binary_sensor",
                                 "setpoint": "sensor", "odd/name+": "sensor"})
        ids = [c["unique_id"] for _, c in by_name.values()]
        self.assertEqual(len(set(ids)), len(ids))
        level = by_name["level"][1]
        self.assertEqual(level["command_topic"], "plant/level/set")
        self.assertEqual(level["state_topic"], "plant/level")
        self.assertEqual((level["min"], level["max"]), (0, 65535))
        self.assertEqual(by_name["flow"][1]["unit_of_measurement"], "m3/h")
        self.assertEqual(by_name["odd/name+"][1]["state_topic"], "plant/odd%2Fname%2B")
        self.assertEqual(level["availability"][0]["topic"], "plant/status")
        self.assertEqual(level["device"]["identifiers"], by_name["flow"][1]["device"]["identifiers"])


class Writes(Fixture):
    def result_after(self, reader, name, payload):
        topic = f"plant/{name}/result"
        seen = len([h for h in reader.history if h[0] == topic])
        reader.publish(f"plant/{name}/set", payload)
        self.assertTrue(wait_until(lambda: len([h for h in reader.history if h[0] == topic]) > seen, 30),
                        f"no result for {name}={payload!r}")
        return json.loads([h for h in reader.history if h[0] == topic][-1][1])

    def test_only_writable_variables_in_their_format(self):
        reader = self.reader()
        poller = self.poller("--mqtt-writes")
        self.assertTrue(wait_until(lambda: "plant/level" in reader.last, 30), poller.stderr())
        cases = [
            # name, payload, result, value read back
            ("level", b"1234", "written", 1234),
            ("level", b'{"value": 77}', "written", 77),
            ("pump", b"ON", "written", 1),
            ("pump", b"false", "written", 0),
            ("level", b"70000", "refused", None),
            ("level", b"12.5", "refused", None),
            ("level", b"abc", "refused", None),
            ("level", b"x" * 1000, "refused", None),
            ("setpoint", b"5", "refused", None),
            ("nosuch", b"5", "refused", None),
        ]
        for name, payload, result, readback in cases:
            with self.subTest(name=name, payload=payload[:20]):
                r = self.result_after(reader, name, payload)
                self.assertEqual(r["result"], result, r)
                if result == "refused":
                    self.assertTrue(r["detail"], r)
                if readback is not None:
                    self.assertTrue(wait_until(lambda: (reader.json(f"plant/{name}") or {}).get("value") == readback, 30),
                                    reader.json(f"plant/{name}"))
        # A refused write never reached the PLC: the value is the last written.
        self.assertEqual(reader.json("plant/level")["value"], 77)
        self.assertIn("mqtt: refused", poller.stderr())

    def test_a_pattern_makes_variables_writable(self):
        reader = self.reader()
        self.poller("--mqtt-writes", "--mqtt-writable", "set*")
        self.assertTrue(wait_until(lambda: "plant/setpoint" in reader.last, 30))
        self.assertEqual(self.result_after(reader, "setpoint", b"-5")["result"], "written")
        self.assertTrue(wait_until(lambda: reader.json("plant/setpoint")["value"] == -5, 30))

    def test_no_writes_unless_enabled_and_allowed_by_the_broker(self):
        reader = self.reader()
        self.poller()
        self.assertTrue(wait_until(lambda: "plant/level" in reader.last, 30))
        before = reader.json("plant/level")["value"]
        reader.publish("plant/level/set", b"4321")
        # An intruder the ACL lets read only: the broker drops its publish.
        intruder = self.reader(user="intruder")
        intruder.publish("plant/level/set", b"4321")
        time.sleep(1.5)
        self.assertNotIn("plant/level/result", reader.last)
        self.assertEqual(reader.json("plant/level")["value"], before)


class BrokerAway(Fixture):
    def test_restarted_broker_gets_the_whole_state_and_polling_goes_on(self):
        poller = self.poller("--json", interval="100ms")
        reader = self.reader()
        self.assertTrue(wait_until(lambda: "plant/level" in reader.last, 30), poller.stderr())
        reader.close()
        self.readers.remove(reader)
        scans_before = poller.stdout().count("\n")
        self.broker.stop()
        # Polling goes on while the broker is away.
        self.assertTrue(wait_until(lambda: poller.stdout().count("\n") >= scans_before + 10, 30))
        time.sleep(1.5)
        self.broker.start()  # no persistence: nothing retained survives
        reader = self.reader()
        self.assertTrue(wait_until(lambda: all(t in reader.last for t in
                                               ["plant/level", "plant/flow", "plant/station/1"]), 60), poller.stderr())
        self.assertTrue(wait_until(lambda: reader.last.get("plant/status") == b"online", 10))
        self.assertIn("lost the broker", poller.stderr())
        self.assertEqual(poller.stop(), 0, poller.stderr())


class Tls(unittest.TestCase):
    def test_mqtts_with_the_brokers_ca(self):
        folder = tempfile.TemporaryDirectory(prefix="qx768-tls-")
        d = folder.name
        run = lambda *a: subprocess.run(list(a), check=True, cwd=d, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=test ca",
            "-keyout", "ca.key", "-out", "ca.crt")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", "server.key",
            "-out", "server.csr")
        with open(os.path.join(d, "ext"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\n")
        run("openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", "ext", "-out", "server.crt")
        broker = Broker()
        with open(broker.config, "a") as f:
            f.write(f"cafile {d}/ca.crt\ncertfile {d}/server.crt\nkeyfile {d}/server.key\n")
        for name in ("ca.crt", "server.crt", "server.key"):
            os.chmod(os.path.join(d, name), 0o644)
        os.chmod(d, 0o755)
        broker.start()
        try:
            import paho.mqtt.client as mqtt
            got = {}
            client = mqtt.Client(client_id=f"tls-reader-{os.getpid()}")
            client.username_pw_set("reader", Broker.USERS["reader"])
            client.tls_set(ca_certs=os.path.join(d, "ca.crt"))
            client.on_message = lambda c, u, m: got.__setitem__(m.topic, m.payload)
            client.on_connect = lambda c, u, f, rc: c.subscribe("plant/#", qos=1)
            client.connect("127.0.0.1", broker.port)
            client.loop_start()
            poller = Poller(["--simulate", "-v", "hr:1:1", "-l", "200ms",
                             "--mqtt", f"mqtts://127.0.0.1:{broker.port}/plant",
                             "--mqtt-credentials", broker.credentials("poller"),
                             "--mqtt-ca", os.path.join(d, "ca.crt")], d)
            try:
                self.assertTrue(wait_until(lambda: "plant/hr:1" in got, 30), poller.stderr())
            finally:
                poller.stop(signal.SIGKILL)
                client.loop_stop()
        finally:
            broker.close()
            folder.cleanup()


def hostile_broker(port, stop):
    """Accepts MQTT clients and answers each connection in one of its ways:
    garbage, a packet that claims to be huge, a CONNACK and a close at a
    random moment, or nothing at all."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(8)
    server.settimeout(0.2)
    rng = random.Random(7)
    ways = ["garbage", "huge", "close", "silent", "bad_connack", "publish_garbage"]
    n = 0
    while not stop.is_set():
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        way = ways[n % len(ways)]
        n += 1
        try:
            conn.settimeout(1)
            try:
                conn.recv(4096)
            except socket.timeout:
                pass
            if way == "garbage":
                conn.sendall(bytes(rng.randrange(256) for _ in range(4096)))
            elif way == "huge":
                # CONNACK, then a PUBLISH of 256 MB remaining length, never sent.
                conn.sendall(b"\x20\x02\x00\x00" + b"\x30\xff\xff\xff\x7f" + b"\x00\x05plant")
                time.sleep(0.5)
            elif way == "close":
                conn.sendall(b"\x20\x02\x00\x00")
                time.sleep(rng.random() * 0.5)
            elif way == "silent":
                time.sleep(0.8)
            elif way == "bad_connack":
                conn.sendall(b"\x20\x05\x00\x00\x00\x00\x00")
            elif way == "publish_garbage":
                conn.sendall(b"\x20\x02\x00\x00")
                topic = b"plant/level/set"
                body = struct.pack(">H", len(topic)) + topic + b"\xff\xfe" * 50
                conn.sendall(bytes([0x30, len(body)]) + body)
                conn.sendall(bytes(rng.randrange(256) for _ in range(512)))
        except OSError:
            pass
        finally:
            conn.close()
    server.close()


class HostileBroker(unittest.TestCase):
    def test_garbage_huge_packets_and_random_closes_do_not_stop_polling(self):
        folder = tempfile.TemporaryDirectory(prefix="qx768-hostile-")
        port = free_port()
        stop = threading.Event()
        server = threading.Thread(target=hostile_broker, args=(port, stop), daemon=True)
        server.start()
        try:
            poller = Poller(["--simulate", "-v", "hr:1:2", "--json", "-l", "100ms", "--mqtt-writes",
                             "--mqtt", f"mqtt://127.0.0.1:{port}/plant"], folder.name)
            # The reconnect back-off grows to 30 s: several ways within the
            # first few attempts, and scans all along.
            self.assertTrue(wait_until(lambda: poller.stdout().count("\n") >= 40, 60), poller.stderr())
            time.sleep(4)
            scans = poller.stdout().count("\n")
            self.assertTrue(wait_until(lambda: poller.stdout().count("\n") >= scans + 10, 30))
            self.assertEqual(poller.stop(), 0, poller.stderr())
        finally:
            stop.set()
            server.join(timeout=10)
            folder.cleanup()


if __name__ == "__main__":
    unittest.main()
