"""Screens as RGB bytes, row by row: the replay tool's screenshots of a
script, and their comparison with the screens a real run shows."""

import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
import kkreplay  # noqa: E402  (the replay tool's runner)

WIDTH, HEIGHT = 640, 480


def differing_pixels(a, b, width=WIDTH, height=HEIGHT):
    if len(a) != len(b):
        return width * height
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


def png_rgb(path):
    """A replay screenshot as 640x480 RGB bytes."""
    width, height, rows = kkreplay.read_png(path)
    assert (width, height) == (WIDTH, HEIGHT)
    return bytes(v for row in rows for p in row for v in p)


def replay_shots(keys, lights):
    """Runs the replay tool on keys with a fresh score file: its screenshots
    as (virtual time, RGB bytes) in the order taken, and the score file the
    run left; its folder is then removed."""
    run = kkreplay.run(keys, lights=lights, shots=True)
    try:
        if run.status != 0:
            raise AssertionError(f"the replay failed with {run.status}: {run.stderr}")
        shots = [(s["t"], png_rgb(os.path.join(run.dir, "shots", s["file"])))
                 for s in run.ops("shot")]
        return shots, run.table_file()
    finally:
        shutil.rmtree(run.dir, ignore_errors=True)


def placed(rgb, width, height):
    """A 640x480 RGB picture scaled by the largest whole factor that fits
    into width x height (at least 1) and centred on black."""
    scale = max(1, min(width // WIDTH, height // HEIGHT))
    left, top = (width - WIDTH * scale) // 2, (height - HEIGHT * scale) // 2
    black_row = bytes(width * 3)
    rows = [black_row] * top
    for y in range(HEIGHT):
        line = rgb[y * WIDTH * 3:(y + 1) * WIDTH * 3]
        wide = b"".join(line[x:x + 3] * scale for x in range(0, len(line), 3))
        rows += [bytes(left * 3) + wide + bytes((width - left - WIDTH * scale) * 3)] * scale
    rows += [black_row] * (height - top - HEIGHT * scale)
    return b"".join(rows)
