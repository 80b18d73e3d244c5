"""The sound of a short game on the real clock with no sound server, on bare
ALSA: the tests' own sound card, which plays at the clock's pace and writes
every frame its pointer passes, is the only device. The program's default
order finds no server and takes its own ALSA client; every tone the game
starts is heard once. How long each lasts against the time between its two
calls in the trace, and how long after its call it is heard, is printed: on
a quiet machine to the sample, and a fixed latency after the call; a busy
one may leave the card dry for a moment. How late the sound comes and how
evenly is the benchmark's to measure. A card that fails as it opens, or
hangs there, leaves the game silent, said once, and the game goes on."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

from kksound import clocked_alsa, ready_for_a_game, tone_calls
from test_disk_audio import RATE, SCRIPT
from test_server_sound import tones_heard

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
from kkreplay import FRESH_TABLE, REPLAY  # noqa: E402  (the replay runner's)


NOTICE = "the sound device does not answer: playing without sound"


def play(card=None, player=None):
    """(driver, tone calls as (hz, start ms, end ms), the samples heard, the
    runs of the card as (first sample, when it was heard in trace ms), the
    game's standard error, how its audio thread ran). card(workdir, sound)
    may spoil the card; player(workdir) may give the game's process more of
    its environment and what it runs as, as (variables, preexec_fn)."""
    workdir = tempfile.mkdtemp(prefix="kk-alsa-sound-")
    try:
        runtime_dir = ready_for_a_game(workdir, FRESH_TABLE, SCRIPT)
        config, sound = clocked_alsa(workdir)
        if card is not None:
            card(workdir, sound)
        # No server in the runtime folder. SDL and the libraries it loads
        # leave their allocations at exit.
        env = {"PATH": "/usr/bin:/bin", "HOME": workdir, "XDG_RUNTIME_DIR": runtime_dir,
               "ALSA_CONFIG_PATH": config, "SDL_VIDEODRIVER": "offscreen",
               "SDL_FRAMEBUFFER_ACCELERATION": "0",
               "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                      "detect_leaks=0"]))}
        for name in ("LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        variables, become = player(workdir) if player is not None else ({}, None)
        proc = subprocess.run([REPLAY, "--realtime", "--lights", "1234", "--trace",
                               "trace.jsonl", "script.txt"], cwd=workdir,
                              env=dict(env, **variables), preexec_fn=become,
                              capture_output=True, timeout=60)
        assert proc.returncode == 0, proc.stderr.decode()
        with open(os.path.join(workdir, "trace.jsonl"), encoding="utf-8") as f:
            events = [json.loads(line) for line in f]
        audio = next(e for e in events if e["op"] == "audio")
        priority = next(e for e in events if e["op"] == "audio_end")["priority"]
        calls = tone_calls(events)
        data, runs = b"", []
        if card is None:
            with open(sound, "rb") as f:
                data = f.read()
            with open(sound + ".times", encoding="utf-8") as f:
                runs = [(int(first), (int(ns) - audio["clock_ns"]) / 1e6)
                        for first, ns in (line.split() for line in f)]
        return (audio["driver"], calls, [int.from_bytes(data[i:i + 2], "little", signed=True)
                                         for i in range(0, len(data) - 1, 2)], runs,
                proc.stderr.decode(), priority)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def fail_on_open(workdir, sound):
    """The card's file in a folder that is not there: the card does not open."""
    config = os.path.join(workdir, "asound.conf")
    with open(config, encoding="utf-8") as f:
        text = f.read()
    with open(config, "w", encoding="utf-8") as f:
        f.write(text.replace(sound, os.path.join(workdir, "missing", "sound.raw")))


def hang_on_open(workdir, sound):
    """The card's file a pipe that nobody reads: the card hangs as it opens."""
    os.mkfifo(sound)


def heard_ms(sample, runs):
    """When the card's pointer reached the sample, in trace ms."""
    first, at = max((r for r in runs if r[0] <= sample), key=lambda r: r[0])
    return at + (sample - first) * 1000 / RATE


class AlsaSound(unittest.TestCase):
    def test_without_a_server_every_tone_heard_once_on_the_card(self):
        driver, calls, samples, runs, _, _ = play()
        self.assertEqual(driver, "alsa")
        self.assertEqual([hz for hz, _, _ in calls], [420, 540, 660, 780, 420, 70, 70, 30])
        stretches = tones_heard(samples)
        self.assertEqual(len(stretches), len(calls), "a tone heard for each tone called")
        latencies = []
        for (hz, on, off), (first, end) in zip(calls, stretches):
            called = (off - on) * RATE / 1000
            latencies += [heard_ms(first, runs) - on, heard_ms(end, runs) - off]
            print(f"ALSA: {hz} Hz at {on} ms heard {latencies[-2]:.3f} ms after its call, "
                  f"{(end - first - called) * 1000 / RATE:+.3f} ms against its calls")
        print(f"ALSA: runs of the card {len(runs)}; change to sound median "
              f"{statistics.median(latencies):.3f} ms, from {min(latencies):.3f} to "
              f"{max(latencies):.3f} ms")

    def test_a_card_that_fails_or_hangs_as_it_opens_leaves_the_game_silent(self):
        for name, spoil in (("fails", fail_on_open), ("hangs", hang_on_open)):
            with self.subTest(name):
                driver, calls, _, _, stderr, _ = play(spoil)
                self.assertEqual(driver, "alsa")
                self.assertEqual(len(calls), 8, "the whole game played")
                self.assertEqual(stderr.count(NOTICE), 1, stderr)

if __name__ == "__main__":
    unittest.main()
