"""The hall's figures on this machine: demos verified a second on one core
(the check alone, and a submission through the hall), and GET /api/top
answered a second under a bounded load on 127.0.0.1 (wrk, 10 s), on SQLite
and on a PostgreSQL server of its own in a temporary folder.

    python3 bench/hall/hall_bench.py   # after the default build
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "hall"))
import kkhall  # noqa: E402

CHECKS = 40
ENTRIES = 100
WRK_SECONDS = 10


def names(count):
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    return [[letters[n // 26 % 26], letters[n % 26].lower()] for n in range(count)]


def measure_hall(store, hall, demos):
    """Submissions one at a time, then GET /api/top under wrk."""
    try:
        start = time.monotonic()
        for text in demos:
            status, body = hall.submit(text)
            assert status == 201, body
        through = len(demos) / (time.monotonic() - start)
        print(f"{store}: submission through the hall, one at a time: {through:.1f} demos/s")
        for n in (10, 100):
            proc = subprocess.run(["wrk", "-t2", "-c16", f"-d{WRK_SECONDS}s",
                                   f"{hall.url}api/top?n={n}"],
                                  capture_output=True, text=True, check=True)
            rate = re.search(r"Requests/sec:\s+([\d.]+)", proc.stdout).group(1)
            latency = re.search(r"Latency\s+(\S+)", proc.stdout).group(1)
            print(f"{store}: GET /api/top?n={n} ({len(demos)} entries, wrk 2 threads,"
                  f" 16 connections, {WRK_SECONDS} s): {rate} requests/s, mean latency {latency}")
    finally:
        hall.stop()


def main():
    folder = tempfile.mkdtemp(prefix="kk-hall-bench-")
    try:
        # A long game: 40 rounds, about 25 s of play.
        demo = kkhall.demo(40, ["B", "e", "n", "c", "h"])
        path = os.path.join(folder, "demo.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(demo)
        os.makedirs(os.path.join(folder, "checks"))
        start = time.monotonic()
        for _ in range(CHECKS):
            subprocess.run([kkhall.HALL, "--verify-demo", path, "10"], check=True,
                           stdout=subprocess.DEVNULL,
                           env={"TMPDIR": os.path.join(folder, "checks")})
        alone = CHECKS / (time.monotonic() - start)
        print(f"check alone (a 40-point game, one core): {alone:.1f} demos/s")

        demos = [kkhall.demo(1 + n % 20, name) for n, name in enumerate(names(ENTRIES))]
        measure_hall("SQLite", kkhall.Hall(os.path.join(folder, "data")), demos)
        postgres = kkhall.Postgres()
        try:
            postgres.create_database("bench")
            measure_hall("PostgreSQL", kkhall.Hall(os.path.join(folder, "data-pg"), "--database",
                                                   postgres.url("bench")), demos)
        finally:
            postgres.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"machine: {os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
