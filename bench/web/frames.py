"""What a changed frame costs the browser: the page's drawer (screen.js, from
the web build's site) in its worker, given squares to show a number of times
a second for a while, in a headless Chromium of its own each time; the
renderer's CPU time and the times its threads were put on a CPU, from /proc.
Prints a table and writes it to the file given."""

import os
import shutil
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import kkweb  # noqa: E402

SECONDS = 10
# (what is drawn, canvas width, height, square's side, changes a second,
# with sound)
CASES = [
    ("nothing: the drawer waits", 640, 480, 0, 0, False),
    ("nothing, with the page's sound running (silent)", 640, 480, 0, 0, True),
    ("a light's square, 130 px, on the board's 640×480 canvas", 640, 480, 130, 25, False),
    ("the same square on a 160×120 canvas", 160, 120, 130, 25, False),
    ("a 16 px square on the 640×480 canvas", 640, 480, 16, 25, False),
    ("a light's square on the 640×480 canvas, twice as often", 640, 480, 130, 50, False),
]


def measure(server, width, height, side, per_second, sound):
    browser = kkweb.Browser()
    try:
        browser.open(f"{server.url}frames.html?width={width}&height={height}")
        if sound:
            browser.type(" ")
            browser.wait_for("soundState() === 'running'")
        browser.evaluate("changes(10, 16, 40)")  # the worker started and compiled
        cpu_before, switches_before = kkweb.renderer_usage(browser.process.pid)
        start = time.monotonic()
        if per_second:
            browser.evaluate(f"changes({SECONDS * per_second}, {side}, {1000 / per_second})")
        else:
            time.sleep(SECONDS)
        cpu, switches = kkweb.renderer_usage(browser.process.pid)
        wall = time.monotonic() - start
        return 100 * (cpu - cpu_before) / wall, (switches - switches_before) / wall, wall
    finally:
        browser.close()


def main():
    out = sys.argv[1]
    site = tempfile.mkdtemp(prefix="kk-bench-frames-")
    try:
        shutil.copy(os.path.join(kkweb.SITE, "screen.js"), site)
        shutil.copy(os.path.join(ROOT, "bench", "web", "frames.html"), site)
        server = kkweb.Server(site)
        try:
            rows = [(name, per_second) + measure(server, width, height, side, per_second, sound)
                    for name, width, height, side, per_second, sound in CASES]
        finally:
            server.close()
    finally:
        shutil.rmtree(site, ignore_errors=True)
    base = rows[0][2]
    lines = ["| drawn | changes a second | renderer CPU, % of a core | "
             "per change, ms of CPU | threads put on a CPU a second |",
             "|---|---|---|---|---|"]
    for name, per_second, cpu, switches, wall in rows:
        each = f"{10 * (cpu - base) / per_second:.2f}" if per_second else "–"
        lines.append(f"| {name} | {per_second} | {cpu:.2f} | {each} | {switches:.0f} |")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
