"""Runs the whole program through the replay tool and reads what it left:
standard output, exit status, the trace, the screenshots and the score file."""

import atexit
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import zlib

BINARY_DIR = os.environ.get("KK_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
REPLAY = os.path.join(BINARY_DIR, "kipinakisa-replay")

# The build's fresh table, the bytes of every fresh table.
with open(os.path.join(BINARY_DIR, "fresh-table.enk"), "rb") as fresh:
    FRESH_TABLE = fresh.read()
GAME_START_DELAY = 2000
BUZZER_MS = 100 + 20 + 100 + 40 + 500 + 1000


def round_ms(x):
    return math.floor(x + 0.5)


def round_delays(rounds):
    """(tone, lit wait, dark pause) of rounds 1..rounds of a game that goes on."""
    interval = 350.0
    wait = 350
    out = []
    for _ in range(rounds):
        out.append((round_ms(0.6 * interval + 10), wait, round_ms(0.3 * interval + 5)))
        interval *= 0.981
        wait = round_ms(interval)
    return out


def round_starts(game_start, rounds):
    """Virtual times at which rounds 1..rounds begin, the game's board drawn at game_start."""
    t = game_start + GAME_START_DELAY
    starts = []
    for tone, wait, dark in round_delays(rounds):
        starts.append(t)
        t += tone + wait + dark
    starts.append(t)  # when the round after the last would begin
    return starts


class Run:
    def __init__(self, workdir, status, stdout, stderr, events, shots):
        self.dir = workdir
        self.status = status
        self.stdout = stdout
        self.stderr = stderr
        self.events = events
        self.shots = shots

    def ops(self, op):
        return [e for e in self.events if e["op"] == op]

    def texts(self):
        return [(e["x"], e["y"], e["color"], e["text"]) for e in self.ops("text")]

    def after_last(self, op):
        """Events after the last event of the kind op."""
        idx = max(i for i, e in enumerate(self.events) if e["op"] == op)
        return self.events[idx + 1:]

    def table_file(self):
        with open(os.path.join(self.dir, "enkat.enk"), "rb") as f:
            return f.read()


def script_text(keys):
    lines = []
    for entry in keys:
        if isinstance(entry, str):
            lines.append(entry)
        else:
            lines.append(f"{entry[0]} {entry[1]}")
    return "\n".join(lines) + "\n"


def table_bytes(rows):
    """enkat.enk as the program writes it: (score, name) rows, ten in all."""
    rows = list(rows) + [(0, b"")] * (10 - len(rows))
    return b"".join(str(s).encode() + b"\r\n" + n + b"\r\n" for s, n in rows)


_scratch = None


def scratch_folder(prefix):
    """A new folder inside this process's own, which goes when the process
    ends, whether its tests passed or not: a run's folder is read after the
    run, so it cannot go at the run's end."""
    global _scratch
    if _scratch is None:
        _scratch = tempfile.mkdtemp(prefix="kk-tests-")
        atexit.register(shutil.rmtree, _scratch, True)
    return tempfile.mkdtemp(prefix=prefix, dir=_scratch)


def prepare(keys, lights, table, shots, no_graphics, workdir, tag):
    """The folder of a run with its table and script, and the replay's command.
    The tag starts the names of the run's script and trace, so that runs can
    share a folder."""
    workdir = workdir or scratch_folder("kk-replay-")
    if table is not None:
        with open(os.path.join(workdir, "enkat.enk"), "wb") as f:
            f.write(table)
    with open(os.path.join(workdir, tag + "script.txt"), "w", encoding="utf-8") as f:
        f.write(script_text(keys))
    args = [REPLAY, "--trace", tag + "trace.jsonl"]
    if lights:
        args += ["--lights", lights]
    if shots:
        args += ["--shots", "shots"]
    if no_graphics:
        args.append("--no-graphics")
    args.append(tag + "script.txt")
    return workdir, args


def run(keys, lights=None, table=FRESH_TABLE, shots=False, no_graphics=False, workdir=None,
        tag=""):
    """keys: (time, key) pairs or script lines. table: bytes of enkat.enk, or None for none."""
    workdir, args = prepare(keys, lights, table, shots, no_graphics, workdir, tag)
    proc = subprocess.run(args, cwd=workdir, capture_output=True, timeout=120)
    return finished(workdir, tag, proc.returncode, proc.stdout, proc.stderr)


class Stopped:
    """A run started in the background that has reached its script's Stop line."""

    def __init__(self, keys, lights=None, table=FRESH_TABLE, workdir=None, tag=""):
        self.tag = tag
        self.dir, args = prepare(keys, lights, table, False, False, workdir, tag)
        self.proc = subprocess.Popen(args, cwd=self.dir, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        _, status = os.waitpid(self.proc.pid, os.WUNTRACED)
        assert os.WIFSTOPPED(status), f"the run ended before its Stop line (status {status})"

    def go_on(self):
        """Lets the run continue to its end."""
        os.kill(self.proc.pid, signal.SIGCONT)
        stdout, stderr = self.proc.communicate(timeout=120)
        return finished(self.dir, self.tag, self.proc.returncode, stdout, stderr)


def finished(workdir, tag, status, stdout, stderr):
    """What a run that has ended left in its folder."""
    events = []
    trace = os.path.join(workdir, tag + "trace.jsonl")
    if os.path.exists(trace):
        with open(trace, encoding="utf-8") as f:
            events = [json.loads(line) for line in f if line.strip()]
    shot_dir = os.path.join(workdir, "shots")
    shot_files = sorted(os.listdir(shot_dir)) if os.path.isdir(shot_dir) else []
    return Run(workdir, status, stdout.decode("utf-8"), stderr.decode("utf-8"),
               events, [os.path.join(shot_dir, s) for s in shot_files])


def scored_game(score, after=()):
    """The keys of a game played with --lights 1: `score` correct keys, one per
    round, then a wrong key. `after` are keys (offset ms, key) counted from the
    end of the game-over signal."""
    starts = round_starts(0, score + 2)
    keys = [(0, "Space")]
    keys += [(starts[n], "1") for n in range(score)]
    keys.append((starts[score], "2"))
    end = starts[score + 1] + BUZZER_MS
    keys += [(end + offset, key) for offset, key in after]
    return keys


def read_png(path):
    """(width, height, rows of (r, g, b), or of (r, g, b, a) for RGBA) of an
    8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height, channels = 8, b"", 0, 0, 3
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:(x + 1) * channels]) for x in range(width)])
        prev = line
    return width, height, rows


def ega_rgb(colour):
    """The RGB of an EGA colour value."""
    def level(low_bit, high_bit):
        return 170 * ((colour >> low_bit) & 1) + 85 * ((colour >> high_bit) & 1)
    return (level(2, 5), level(1, 4), level(0, 3))
