"""The sound of a short game on the real clock, played into a real sound
server's null sink and recorded from its monitor: on classic PulseAudio and
on PipeWire with its PulseAudio server and session manager, the program's
own client for that server takes it (the PulseAudio client, PipeWire's own
client), and every tone the game starts is in the recording once. How long each lasts against the time between its two calls
in the trace is printed: on a quiet machine, to the sample; on a busy one a
server late to its output, or a buffer of ours that comes too late, moves a
tone's start or end by tens or hundreds of milliseconds. How late the
sound comes, how many gaps, and how many tones last exactly as long as
between their calls is the benchmark's to measure."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from kksound import PipeWire, PulseAudio, ready_for_a_game, tone_calls
from test_disk_audio import RATE, SCRIPT, sounding_stretches

# Shorter than any silence between two tones of the game (the buzzer's
# 20 ms), longer than a server's late buffers.
GAP_SAMPLES = RATE * 15 // 1000


def tones_heard(samples):
    """(first, end) of every tone: stretches of sound with gaps inside joined."""
    tones = []
    for first, end in sounding_stretches(samples):
        if tones and first - tones[-1][1] < GAP_SAMPLES:
            tones[-1] = (tones[-1][0], end)
        else:
            tones.append((first, end))
    return tones

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
from kkreplay import FRESH_TABLE, REPLAY  # noqa: E402  (the replay runner's)


def play(server_kind):
    """(driver, tone calls as (hz, start ms, end ms), the recorded samples, the
    audio thread's scheduling as the trace gives it)."""
    workdir = tempfile.mkdtemp(prefix="kk-server-sound-")
    try:
        runtime_dir = ready_for_a_game(workdir, FRESH_TABLE, SCRIPT)
        server = server_kind(runtime_dir, workdir)
        try:
            recording = os.path.join(workdir, "sound.raw")
            recorder = server.record(recording)
            # SDL and the libraries it loads leave their allocations at exit.
            env = dict(server.env, SDL_VIDEODRIVER="offscreen", SDL_FRAMEBUFFER_ACCELERATION="0",
                       ASAN_OPTIONS=":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                           "detect_leaks=0"])))
            proc = subprocess.run([REPLAY, "--realtime", "--lights", "1234", "--trace",
                                   "trace.jsonl", "script.txt"], cwd=workdir, env=env,
                                  capture_output=True, timeout=60)
            recorder.terminate()
            recorder.wait()
        finally:
            server.close()
        assert proc.returncode == 0, proc.stderr.decode()
        with open(os.path.join(workdir, "trace.jsonl"), encoding="utf-8") as f:
            events = [json.loads(line) for line in f]
        calls = tone_calls(events)
        with open(recording, "rb") as f:
            data = f.read()
        driver = next(e for e in events if e["op"] == "audio")["driver"]
        priority = next(e for e in events if e["op"] == "audio_end")["priority"]
        return driver, calls, [int.from_bytes(data[i:i + 2], "little", signed=True)
                               for i in range(0, len(data) - 1, 2)], priority
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


class ServerSound(unittest.TestCase):
    def test_every_tone_heard_once(self):
        for server_kind, client in ((PulseAudio, "pulse"), (PipeWire, "pw")):
            with self.subTest(server_kind.name):
                driver, calls, samples, priority = play(server_kind)
                self.assertEqual(driver, client)
                # What the client's audio thread runs at, its own or the
                # library's: said, whichever it is.
                self.assertRegex(priority, r"^(realtime \(SCHED_(FIFO|RR) \d+\)( through rtkit)?"
                                           r"|nice -?\d+( through rtkit)?|normal priority)$")
                print(f"{server_kind.name}: the audio thread at {priority}")
                stretches = tones_heard(samples)
                self.assertEqual([hz for hz, _, _ in calls], [420, 540, 660, 780, 420, 70, 70, 30])
                self.assertEqual(len(stretches), len(calls), "a tone heard for each tone called")
                for (hz, on, off), (first, end) in zip(calls, stretches):
                    called = (off - on) * RATE / 1000
                    print(f"{server_kind.name}: {hz} Hz at {on} ms heard "
                          f"{(end - first - called) * 1000 / RATE:+.3f} ms against its calls")


if __name__ == "__main__":
    unittest.main()
