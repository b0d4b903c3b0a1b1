"""The real servers the publishing tests talk to, started on loopback on a
free port in a temporary folder and stopped after: Debian's mosquitto (with a
password file and an ACL) and influxd 1.6; and qx768-poll itself."""

import getpass
import json
import os
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request

POLL = os.environ.get("QX768_POLL", "qx768-poll")
# qx768-poll.exe runs under Wine: the runner goes first (QX768_POLL_RUNNER=wine).
RUNNER = os.environ.get("QX768_POLL_RUNNER", "").split()
SOURCE = os.environ.get("QX768_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read(path):
    with open(path, errors="replace") as f:
        return f.read()


def wait_for_port(port, timeout=20.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def wait_until(predicate, timeout=30.0, step=0.05):
    """True as soon as predicate() is; False after `timeout` seconds. Generous
    bounds: the tests must pass on a loaded 2-core machine."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return predicate()


class Broker:
    USERS = {"poller": "poller-secret", "reader": "reader-secret", "intruder": "intruder-secret"}
    ACL = """user poller
topic readwrite plant/#
topic write homeassistant/#
user reader
topic read plant/#
topic read homeassistant/#
topic write plant/+/set
user intruder
topic read plant/#
"""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="qx768-mqtt-")
        self.port = free_port()
        self.process = None
        passwords = os.path.join(self.dir.name, "passwords")
        open(passwords, "w").close()
        for user, password in self.USERS.items():
            subprocess.run(["mosquitto_passwd", "-b", passwords, user, password], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        acl = os.path.join(self.dir.name, "acl")
        with open(acl, "w") as f:
            f.write(self.ACL)
        self.config = os.path.join(self.dir.name, "mosquitto.conf")
        with open(self.config, "w") as f:
            # Run as root, mosquitto would become the user mosquitto, who
            # cannot read a private temporary folder.
            f.write(f"user {getpass.getuser()}\n")
            f.write(f"listener {self.port} 127.0.0.1\nallow_anonymous false\npassword_file {passwords}\n"
                    f"acl_file {acl}\npersistence false\n")
        self.log = os.path.join(self.dir.name, "broker.log")

    def start(self):
        with open(self.log, "a") as log:
            self.process = subprocess.Popen(["mosquitto", "-c", self.config], stdout=log, stderr=subprocess.STDOUT)
        if not wait_for_port(self.port):
            raise RuntimeError("mosquitto did not start: " + read(self.log))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)
        self.process = None

    def close(self):
        self.stop()
        self.dir.cleanup()

    def credentials(self, user):
        path = os.path.join(self.dir.name, user + ".credentials")
        with open(path, "w") as f:
            f.write(f"{user}\n{self.USERS[user]}\n")
        os.chmod(path, 0o600)
        return path


class Reader:
    """A paho client that keeps the last message of every topic and the
    whole history of the ones asked for."""

    def __init__(self, port, user="reader", topics=("plant/#",)):
        import paho.mqtt.client as mqtt
        self.last = {}
        self.history = []
        self.client = mqtt.Client(client_id=f"test-{user}-{os.getpid()}-{time.monotonic_ns()}")
        self.client.username_pw_set(user, Broker.USERS[user])
        self.topics = topics
        self.client.on_message = self._message
        self.client.on_connect = lambda c, u, f, rc: [c.subscribe(t, qos=1) for t in self.topics]
        self.client.connect("127.0.0.1", port, keepalive=30)
        self.client.loop_start()

    def _message(self, client, userdata, message):
        self.last[message.topic] = message.payload
        self.history.append((message.topic, message.payload, message.retain))

    def json(self, topic):
        payload = self.last.get(topic)
        return json.loads(payload) if payload is not None else None

    def publish(self, topic, payload):
        info = self.client.publish(topic, payload, qos=1)
        info.wait_for_publish()

    def close(self):
        self.client.loop_stop()
        self.client.disconnect()


class Poller:
    def __init__(self, arguments, folder, stdout=None):
        self.err_path = os.path.join(folder, f"poll-{time.monotonic_ns()}.err")
        self.out_path = os.path.join(folder, f"poll-{time.monotonic_ns()}.out")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.process = subprocess.Popen(RUNNER + [POLL] + arguments, stdout=out, stderr=err,
                                            stdin=subprocess.DEVNULL)

    def stderr(self):
        return read(self.err_path)

    def stdout(self):
        return read(self.out_path)

    def stop(self, sig=signal.SIGINT):
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise


class Influx:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="qx768-influx-")
        self.port = free_port()
        self.rpc = free_port()
        self.process = None
        root = self.dir.name
        self.config = os.path.join(root, "influxdb.conf")
        with open(self.config, "w") as f:
            f.write(f"""reporting-disabled = true
bind-address = "127.0.0.1:{self.rpc}"
[meta]
  dir = "{root}/meta"
[data]
  dir = "{root}/data"
  wal-dir = "{root}/wal"
  query-log-enabled = false
[http]
  bind-address = "127.0.0.1:{self.port}"
  log-enabled = false
[monitor]
  store-enabled = false
[subscriber]
  enabled = false
[continuous_queries]
  enabled = false
""")
        self.log = os.path.join(root, "influxd.log")

    def start(self):
        with open(self.log, "a") as log:
            self.process = subprocess.Popen(["influxd", "-config", self.config], stdout=log, stderr=subprocess.STDOUT)
        if not wait_until(self._ping, timeout=60):
            raise RuntimeError("influxd did not start: " + read(self.log)[-2000:])

    def _ping(self):
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/ping", timeout=1) as r:
                return r.status == 204
        except OSError:
            return False

    def query(self, q, db=None):
        data = {"q": q}
        if db:
            data["db"] = db
        body = urllib.parse.urlencode(data).encode()
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/query", data=body, timeout=10) as r:
            return json.loads(r.read())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=30)
        self.process = None

    def close(self):
        self.stop()
        self.dir.cleanup()
