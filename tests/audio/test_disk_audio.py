"""The sound of a short game on the real clock, recorded by SDL's file audio
device: every tone the game starts is in the stream at the frequency the
timer makes of it, and lasts exactly as long as between its two calls in the
trace, to the sample, however the audio thread was scheduled."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
from kkreplay import FRESH_TABLE, REPLAY  # noqa: E402  (the replay runner's)
RATE = 48000
TIMER_CLOCK = 1193181
# Lights 1-4 each once, then a wrong key in round 5; then a name and "e".
SCRIPT = """0 Space
2100 1
2780 2
3447 3
4102 4
4744 2
9200 A
+100 Enter
+100 e
"""


def play():
    """(tone calls as (hz, start ms, end ms), the recorded samples)."""
    workdir = tempfile.mkdtemp(prefix="kk-audio-")
    try:
        return play_in(workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def play_in(workdir):
    with open(os.path.join(workdir, "enkat.enk"), "wb") as f:
        f.write(FRESH_TABLE)
    with open(os.path.join(workdir, "script.txt"), "w", encoding="utf-8") as f:
        f.write(SCRIPT)
    stream = os.path.join(workdir, "audio.raw")
    # The window lives in memory, without a GPU path. SDL and the drivers it
    # loads leave their allocations at exit: not this program's leaks.
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_FRAMEBUFFER_ACCELERATION="0",
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=stream,
               ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])))
    proc = subprocess.run([REPLAY, "--realtime", "--lights", "1234", "--trace", "trace.jsonl", "script.txt"],
                          cwd=workdir, env=env, capture_output=True, timeout=60)
    assert proc.returncode == 0, proc.stderr.decode()
    with open(os.path.join(workdir, "trace.jsonl"), encoding="utf-8") as f:
        events = [json.loads(line) for line in f]
    assert any(e["op"] == "audio" and e["driver"] == "disk" and e["rate"] == RATE for e in events)
    calls, started = [], None
    for e in events:
        if e["op"] == "tone":
            assert started is None, "the game starts no tone over another"
            started = e
        elif e["op"] == "tone_off" and started is not None:
            calls.append((started["hz"], started["t"], e["t"]))
            started = None
    with open(stream, "rb") as f:
        data = f.read()
    return calls, struct.unpack(f"<{len(data) // 2}h", data)


def sounding_stretches(samples):
    """(first, end) of every run of samples that are not silence."""
    runs, first = [], None
    for i, value in enumerate(samples):
        if value != 0 and first is None:
            first = i
        elif value == 0 and first is not None:
            runs.append((first, i))
            first = None
    if first is not None:
        runs.append((first, len(samples)))
    return runs


def measured_frequency(samples, first, end):
    """Half periods counted between the first and last change of sign: (Hz, samples spanned)."""
    flips = [i for i in range(first + 1, end) if (samples[i] > 0) != (samples[i - 1] > 0)]
    span = flips[-1] - flips[0]
    return (len(flips) - 1) / 2 / (span / RATE), span


class DiskAudio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.calls, cls.samples = play()
        cls.stretches = sounding_stretches(cls.samples)

    def test_the_four_lights_and_the_buzzer_each_sound_once_per_call(self):
        self.assertEqual([hz for hz, _, _ in self.calls], [420, 540, 660, 780, 420, 70, 70, 30])
        self.assertEqual(len(self.stretches), len(self.calls))

    def test_each_tone_lasts_as_long_as_between_its_calls(self):
        for (hz, on, off), (first, end) in zip(self.calls, self.stretches):
            with self.subTest(hz=hz, at=on):
                # The trace gives microseconds: a sample and that rounding.
                self.assertLessEqual(abs((end - first) - (off - on) * RATE / 1000), 1 + 2 * RATE / 1e6)

    def test_each_tone_is_at_the_frequency_the_timer_makes_of_it(self):
        for (hz, _, _), (first, end) in zip(self.calls, self.stretches):
            with self.subTest(hz=hz, at=first):
                frequency, span = measured_frequency(self.samples, first, end)
                expected = TIMER_CLOCK / (TIMER_CLOCK // hz)
                # Every change of sign is placed to within a sample.
                self.assertLessEqual(abs(frequency - expected) / expected, 1.5 / span)


if __name__ == "__main__":
    unittest.main()
