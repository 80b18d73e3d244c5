"""Which sound device the program takes: a sound server before the sound card
itself, classic PulseAudio through its protocol even with a PipeWire daemon
beside it, PipeWire through its own client where it serves the PulseAudio
protocol too, SDL_AUDIODRIVER or KIPINAKISA_AUDIO when the user has set it,
and silence without any device. A private PulseAudio with a null sink
stands in for a classic desktop's sound server, a PipeWire daemon beside it
for a second way in that has no output, PipeWire with its session manager
and PulseAudio server for a PipeWire desktop; an empty ALSA configuration
for a machine without a card, and the tests' own sound card for one with a
card and no server."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import kksound

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
from kkreplay import FRESH_TABLE, REPLAY  # noqa: E402  (the replay runner's)

# Generous: the machine may be busy with other tests.
START_TIMEOUT = 30


class Daemon:
    """A sound daemon on a private runtime folder, ready once its socket is there."""

    def __init__(self, runtime_dir, home):
        socket = os.path.join(runtime_dir, self.socket)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime_dir}
        self.log = open(os.path.join(home, self.name + ".log"), "wb")
        self.proc = subprocess.Popen(self.command, env=env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + START_TIMEOUT
        while not os.path.exists(socket):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.close()
                raise AssertionError(f"{self.name} did not start")
            time.sleep(0.05)

    def close(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


class PulseAudio(Daemon):
    """PulseAudio with one null sink, reachable only through its runtime folder."""

    name, socket = "pulseaudio", os.path.join("pulse", "native")
    command = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "-L", "module-null-sink", "-L", "module-native-protocol-unix"]


class PipeWire(Daemon):
    """The PipeWire daemon alone. Without a session manager nothing links a
    stream to an output: SDL's PipeWire client, if taken, never starts
    playing and the run times out."""

    name, socket, command = "pipewire", "pipewire-0", ["pipewire"]


def audio_of_a_run(servers, asked=None, ours=None, card=False):
    """The trace's audio line of a run without graphics, with the given sound
    servers running, SDL_AUDIODRIVER set to asked or unset, KIPINAKISA_AUDIO
    to ours or unset, and ALSA's only device the tests' card or none."""
    workdir = tempfile.mkdtemp(prefix="kk-audio-driver-")
    try:
        runtime_dir = kksound.ready_for_a_game(workdir, FRESH_TABLE, "0 Space\n")
        if card:
            alsa_config, _ = kksound.clocked_alsa(workdir)
        else:
            alsa_config = os.path.join(workdir, "alsa.conf")
            open(alsa_config, "w").close()
        # SDL and the drivers it loads leave their allocations at exit: not
        # this program's leaks.
        env = {"PATH": "/usr/bin:/bin", "HOME": workdir, "XDG_RUNTIME_DIR": runtime_dir,
               "ALSA_CONFIG_PATH": alsa_config,
               "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                      "detect_leaks=0"]))}
        if asked is not None:
            env["SDL_AUDIODRIVER"] = asked
            env["SDL_DISKAUDIOFILE"] = os.devnull
        if ours is not None:
            env["KIPINAKISA_AUDIO"] = ours
        running = []
        try:
            for server in servers:
                running.append(server(runtime_dir, workdir))
            subprocess.run([REPLAY, "--realtime", "--no-graphics", "--trace", "trace.jsonl",
                            "script.txt"], cwd=workdir, env=env, capture_output=True, timeout=60)
        finally:
            for server in running:
                server.close()
        with open(os.path.join(workdir, "trace.jsonl"), encoding="utf-8") as f:
            return next(e for e in map(json.loads, f) if e["op"] == "audio")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


class DriverChoice(unittest.TestCase):
    def test_sound_server_before_the_card_the_users_word_and_silence(self):
        cases = [
            ("a sound server", [PulseAudio], None, None, "pulse", False),
            ("PulseAudio's protocol before PipeWire's", [PulseAudio, PipeWire], None, None,
             "pulse", False),
            ("PipeWire's own client on a PipeWire desktop", [kksound.PipeWire], None, None, "pw",
             False),
            ("the user's PulseAudio client on PipeWire", [kksound.PipeWire], None, "pulse",
             "pulse", False),
            ("the user's driver over the server", [PulseAudio], "disk", None, "disk", False),
            ("no server and no card: silence", [], None, None, "", False),
            ("no server, a card: the program's ALSA client", [], None, None, "alsa", True),
            ("a sound server before the card", [PulseAudio], None, None, "pulse", True),
        ]
        for name, servers, asked, ours, driver, card in cases:
            with self.subTest(name):
                audio = audio_of_a_run(servers, asked, ours, card)
                self.assertEqual(audio["driver"], driver)
                self.assertEqual(audio["rate"] > 0, driver != "")


if __name__ == "__main__":
    unittest.main()
