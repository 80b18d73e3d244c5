"""Demos made for the hall's tests, and halls started on 127.0.0.1 for them:
on SQLite in a data folder, or on a PostgreSQL server the tests start."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "game"))
import kkreplay  # noqa: E402

HALL = os.path.join(kkreplay.BINARY_DIR, "kipinakisa-hall")
PG_BIN = "/usr/lib/postgresql/15/bin"
# Longer than any step takes on a loaded 2-core machine.
WAIT_S = 60

TABLE_LINES = "".join(f"table {row} 0\n" for row in range(1, 11))


def demo(score, name, table=TABLE_LINES):
    """A demo of one game with --lights 1 that scores `score` and types
    `name` (script key names) into row 1, ended with e; its result lines are
    what the replay tool's --verify gives."""
    keys = kkreplay.scored_game(score, [(1000 + 50 * n, key) for n, key in
                                        enumerate([*name, "Enter"])])
    keys.append((keys[-1][0] + 1000, "e"))
    body = table + "lights 1\n" + kkreplay.script_text(keys)
    return body + "".join(result_lines(body))


def result_lines(body):
    with tempfile.TemporaryDirectory(prefix="kk-hall-demo-") as folder:
        path = os.path.join(folder, "demo.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(body)
        proc = subprocess.run([kkreplay.REPLAY, "--verify", path], capture_output=True,
                              text=True, timeout=WAIT_S, env={"TMPDIR": folder})
    lines = []
    for line in proc.stdout.splitlines():
        m = re.fullmatch(r'game (\d+): (\d+) points?, (?:no row|row (\d+) "(.*)")', line)
        assert m, (line, proc.stderr)
        name = script_name(m.group(4) or "")
        lines.append(f"result {m.group(1)} {m.group(2)} {m.group(3) or 0}"
                     + (" " + name if name else "") + "\n")
    return lines


def script_name(shown):
    """A name as --verify shows it, as a demo writes it."""
    out = []
    for ch in shown:
        code = ord(ch)
        out.append(f"\\{code:03d}" if code <= 32 or ch == "\\" or code == 127 else ch)
    return "".join(out)


def send(url, path):
    """kipinakisa-replay --send URL PATH, finished."""
    return subprocess.run([kkreplay.REPLAY, "--send", url, path], capture_output=True, text=True,
                          timeout=WAIT_S)


class Hall:
    """A kipinakisa-hall on 127.0.0.1 on a free port, until stop()."""

    def __init__(self, data, *args):
        self.data = data
        # The rate limit's own case sets one; the others send more.
        rate = [] if "--rate" in args else ["--rate", "100000"]
        self.proc = subprocess.Popen([HALL, "--data", data, "--port", "0", *rate, *args],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        line = self.proc.stderr.readline()
        m = re.search(r"listening on (http://127\.0\.0\.1:\d+/)", line)
        if not m:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"the hall did not start: {line!r} {self.proc.stderr.read()!r}")
        self.url = m.group(1)

    def request(self, method, path, body=None):
        """(status, body bytes, headers)"""
        req = urllib.request.Request(self.url + path.lstrip("/"), data=body, method=method,
                                     headers={"Content-Type": "text/plain; charset=utf-8"})
        try:
            with urllib.request.urlopen(req, timeout=WAIT_S) as resp:
                return resp.status, resp.read(), resp.headers
        except urllib.error.HTTPError as err:
            return err.code, err.read(), err.headers

    def submit(self, text):
        status, body, _ = self.request("POST", "api/demos", text.encode("utf-8")
                                       if isinstance(text, str) else text)
        return status, json.loads(body) if body else None

    def top(self, n=100):
        status, body, _ = self.request("GET", f"api/top?n={n}")
        assert status == 200, (status, body)
        return json.loads(body)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=WAIT_S)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()
        return self.proc.returncode


def as_postgres_user():
    """What runs PostgreSQL's programs: they refuse root, so as root they
    run as nobody."""
    if os.geteuid() != 0:
        return {}
    import pwd
    nobody = pwd.getpwnam("nobody")
    return {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}


class Postgres:
    """A PostgreSQL server of its own in a temporary folder, on a Unix
    socket there and 127.0.0.1 on a free port, until stop()."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="kk-hall-pg-")
        os.chmod(self.folder, 0o777)
        self.run_as = as_postgres_user()
        data = os.path.join(self.folder, "data")
        self._run([f"{PG_BIN}/initdb", "-D", data, "-U", "hall", "--auth=trust",
                   "--no-sync", "-E", "UTF8", "--locale=C"])
        self.port = free_port()
        self._run([f"{PG_BIN}/pg_ctl", "-D", data, "-w", "-t", str(WAIT_S), "-l",
                   os.path.join(self.folder, "log"), "-o",
                   f"-k {self.folder} -h 127.0.0.1 -p {self.port} -c fsync=off", "start"])
        self.data = data

    def url(self, database):
        return f"postgresql://hall@127.0.0.1:{self.port}/{database}"

    def create_database(self, name):
        self._run([f"{PG_BIN}/createdb", "-h", "127.0.0.1", "-p", str(self.port), "-U", "hall",
                   name])

    def _run(self, command):
        proc = subprocess.run(command, capture_output=True, text=True, timeout=WAIT_S,
                              env={"PATH": "/usr/bin:/bin", "LC_ALL": "C"}, **self.run_as)
        assert proc.returncode == 0, (command, proc.stdout, proc.stderr)

    def stop(self):
        try:
            self._run([f"{PG_BIN}/pg_ctl", "-D", self.data, "-w", "-m", "immediate", "stop"])
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
