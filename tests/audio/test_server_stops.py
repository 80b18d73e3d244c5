"""A sound server that stops answering never stops the game: the player's
build (the end-to-end test build, lights given), its window on a private X
server, its sound on a real server in the session's runtime folder, plays a
short game while the server is stopped (SIGSTOP) or its session manager
killed, enters a name, saves and quits: on PipeWire through its own client
(the daemon itself stopped) and through its PulseAudio server. The game says
once on standard error that it plays without sound."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import kke2e  # noqa: E402  (the end-to-end tests' terminal and X server)
from kke2e import TITLE_LINES, kkreplay  # noqa: E402
from kksound import PipeWire, PulseAudio  # noqa: E402

LIGHTS = "12"
GAME_KEYS = "11"  # light 1 answered, then 1 while light 2 is lit
NAME = "Ok"
SAVED_TABLE = b"1\r\nOk\r\n" + b"0\r\n\r\n" * 9
NOTICE = "the sound server does not answer: playing without sound"


def prompt_screen():
    """The replay tool's screen of the name prompt after this game."""
    starts = kkreplay.round_starts(0, len(GAME_KEYS))
    keys = [(0, "Space")] + [(starts[n], key) for n, key in enumerate(GAME_KEYS)]
    end = starts[len(GAME_KEYS)] + kkreplay.BUZZER_MS
    screens, _ = kke2e.replay(keys + [(end + 2000, "Enter"), (end + 3000, "e")], LIGHTS,
                              shots_before={"prompt": end + 1000})
    return screens["prompt"]


def play(server_kind, process, how, when, driver):
    """The game played with the server's process stopped or killed before the
    start or at the first light, on the driver given by KIPINAKISA_AUDIO or
    the one the program takes: what was seen."""
    work = kke2e.WorkDir("sound-stops")
    x = term = server = None
    seen = {}
    try:
        work.write_table(kkreplay.FRESH_TABLE)
        x = kke2e.XServer(work, window_manager=False)
        server = server_kind(work.runtime_dir, work.path)
        if when == "before the start":
            server.signal(process, how)
        env = kke2e.game_env(work, x, LIGHTS)
        del env["SDL_AUDIODRIVER"]
        if driver is not None:
            env["KIPINAKISA_AUDIO"] = driver
        term = kke2e.Terminal(work, kke2e.FIXED_LIGHTS_GAME, env)
        kke2e.require(term.wait_for_lines(TITLE_LINES)[:len(TITLE_LINES)] == TITLE_LINES,
                      "the title screen")
        term.send("Space")
        for n, (light, key) in enumerate(zip(LIGHTS, GAME_KEYS)):
            kke2e.require(x.wait_for_light(int(light)), f"light {light}")
            if n == 0 and when == "at the first light":
                server.signal(process, how)
            x.key(key)
        seen["prompt"] = x.match_screen(PROMPT, "prompt")
        x.type(NAME)
        x.key("Return")
        # The list comes after the save, and its prompt takes the key once
        # it is up: "e" until the game has ended.
        kke2e.wait_until(lambda: x.key("e") or term.exit_status() is not None,
                         kke2e.START_TIMEOUT, interval=0.3)
        term.record_the_end(seen)
        seen["table"] = work.read_table()
        seen["said"] = "\n".join(term.history_and_lines()).count(NOTICE)
        return seen
    finally:
        for part in (term, x, server):
            if part is not None:
                part.close()
        work.remove()


PROMPT = None


class ServerStops(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        global PROMPT
        PROMPT = prompt_screen()

    def test_the_game_goes_on_saves_and_says_so_once(self):
        # On PipeWire the program takes its own PipeWire client: its
        # PulseAudio server is reached through the PulseAudio client when
        # asked for.
        cases = [
            (PulseAudio, "pulseaudio", signal.SIGSTOP, "before the start", None),
            (PulseAudio, "pulseaudio", signal.SIGSTOP, "at the first light", None),
            (PipeWire, "pipewire-pulse", signal.SIGSTOP, "at the first light", "pulse"),
            (PipeWire, "pipewire", signal.SIGSTOP, "before the start", None),
            (PipeWire, "pipewire", signal.SIGSTOP, "at the first light", None),
            (PipeWire, "wireplumber", signal.SIGKILL, "before the start", None),
        ]
        for server_kind, process, how, when, driver in cases:
            with self.subTest(f"{process} {signal.Signals(how).name} {when}"
                              f"{', ' + driver if driver else ''}"):
                seen = play(server_kind, process, how, when, driver)
                equal, differing, saved = seen["prompt"]
                self.assertTrue(equal, f"the name prompt: {differing} pixels differ ({saved})")
                self.assertEqual(seen["table"], SAVED_TABLE)
                self.assertEqual(seen["status"], 0)
                self.assertEqual(seen["modes"][1], seen["modes"][0])
                if process != "wireplumber":
                    self.assertEqual(seen["said"], 1, "the notice, once")


if __name__ == "__main__":
    unittest.main()
