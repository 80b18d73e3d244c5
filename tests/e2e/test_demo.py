"""Demos: a real game played with --record FILE, as a player plays it, in
the test build and in the player's own, ended in each way the program
handles; the demo alone (no --lights) replayed by the replay tool from the
same fresh table ends with the same status and the same table bytes, its last
screen the real run's last screen pixel for pixel."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

LIGHTS = "1234"
NAME = "Minä"
PARTIAL = "Mi"
FRESH = kkreplay.FRESH_TABLE


def replay_screens():
    """The replay tool's screens of the same game played on time: the name
    prompt, the first letters typed, the list with the replay prompt."""
    starts = kkreplay.round_starts(0, 4)
    keys = [(0, "Space")] + [(starts[n], key) for n, key in enumerate("1231")]
    end = starts[4] + kkreplay.BUZZER_MS
    keys += [(end + 1000 + 100 * i, key) for i, key in enumerate(list(NAME) + ["Enter"])]
    quit_time = end + 3000
    keys.append((quit_time, "e"))
    screens, _ = kke2e.replay(keys, LIGHTS, shots_before={
        "prompt": end + 1000, "typed": end + 1000 + 100 * len(PARTIAL), "list": quit_time})
    return screens


def replay_demo(demo, realtime_env=None):
    """Runs the replay tool on the demo alone in a folder with a fresh table,
    with --realtime in the environment given: (status, standard error, the
    table it left, its last screenshot or None)."""
    folder = tempfile.mkdtemp(prefix="kk-demo-replay-")
    try:
        with open(os.path.join(folder, "enkat.enk"), "wb") as f:
            f.write(FRESH)
        with open(os.path.join(folder, "demo.txt"), "wb") as f:
            f.write(demo)
        realtime = ["--realtime"] if realtime_env is not None else []
        proc = subprocess.run([kkreplay.REPLAY, *realtime, "--shots", "shots", "demo.txt"],
                              cwd=folder, env=realtime_env, capture_output=True, timeout=120)
        with open(os.path.join(folder, "enkat.enk"), "rb") as f:
            table = f.read()
        shots = sorted(os.listdir(os.path.join(folder, "shots")))
        last = kke2e.png_rgb(os.path.join(folder, "shots", shots[-1])) if shots else None
        return proc.returncode, proc.stderr.decode(errors="replace"), table, last
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def demo_keys(demo):
    """The keys and requests of a demo, without their times, and its lights."""
    keys, lights = [], None
    for line in demo.decode("utf-8").splitlines():
        if line.startswith("lights "):
            lights = line.split()[1]
        elif line and not line.startswith(("#", "table ", "result ")):
            keys.append(line.split(" ", 1)[1])
    return keys, lights


class RecordedGame:
    """A game recorded, three right keys and a wrong one, each typed ahead
    in the round before its own (the first in the board's opening delay), so
    that each is read in its round however slowly it comes; another key
    while the game-over signal sounds; brought to the phase the ending needs
    and ended that way."""

    ending = None  # set by each case
    status = 0
    screens = None
    program = kke2e.FIXED_LIGHTS_GAME
    lights = LIGHTS
    # The demo goes beside the game's folder, where the run starts.
    line = "{} --record ../demo.txt"

    @classmethod
    def setUpClass(cls):
        if RecordedGame.screens is None:
            RecordedGame.screens = replay_screens()
        kke2e.set_up(cls, "demo-" + cls.ending, cls.program, FRESH, cls.lights, line=cls.line)
        cls.seen = {}
        cls.play()
        cls.seen["status"] = cls.term.wait_for_exit()
        cls.seen["table"] = cls.work.read_table()
        with open(cls.work.file("demo.txt"), "rb") as f:
            cls.seen["demo"] = f.read()
        cls.replayed = replay_demo(cls.seen["demo"])

    @classmethod
    def play(cls):
        raise NotImplementedError

    @classmethod
    def start(cls):
        """Into the game: the title left with Space, the window up."""
        kke2e.wait_for_title(cls.term, cls.trace)
        cls.term.send("Space")
        window = kke2e.require(cls.x.wait_for_full_screen_window(), "the full-screen window")
        kke2e.require(kke2e.wait_until(lambda: cls.x.focused(window), kke2e.START_TIMEOUT),
                      "the keyboard")

    @classmethod
    def play_to_prompt(cls):
        x, trace = cls.x, cls.trace
        cls.start()
        trace.next("the board's opening delay", kke2e.op("delay", ms=2000))
        x.key("1")
        for light, key in zip((1, 2, 3), "231"):
            trace.next(f"light {light}", kke2e.light_on(light))
            x.key(key)
        trace.next("the game-over signal", kke2e.op("palette_all"))
        x.key("4")
        trace.next("the name prompt's wait", kke2e.op("wait_key"))
        cls.seen["prompt"] = x.match_screen(cls.screens["prompt"], "prompt")

    @classmethod
    def play_to_list(cls):
        cls.play_to_prompt()
        cls.x.type(NAME)
        cls.x.key("Return")
        cls.seen["list"] = cls.x.match_screen(cls.screens["list"], "list")
        cls.seen["last screen"] = cls.x.screen()

    def test_the_demo_replayed_ends_as_the_game_did(self):
        status, stderr, table, _ = self.replayed
        self.assertEqual(self.seen["status"], self.status)
        self.assertEqual(status, self.status, stderr)
        self.assertEqual(table, self.seen["table"])


class LastScreenChecked:
    """For the endings that close graphics: the replay's last screen."""

    def test_the_replays_last_screen_is_the_real_runs_pixel_for_pixel(self):
        last = self.replayed[3]
        self.assertIsNotNone(last)
        if last != self.seen["last screen"]:
            saved = self.x.save_png(last, "replayed-last")
            self.fail(f"{kke2e.differing_pixels(last, self.seen['last screen'])} pixels differ;"
                      f" the replay's last screen is in {saved}")


class EndedWithE(LastScreenChecked, RecordedGame, kke2e.GameTestCase):
    ending = "e"

    @classmethod
    def play(cls):
        cls.play_to_list()
        cls.x.key("e")

    def test_the_game_saved_the_name_and_score(self):
        self.assertScreen("prompt")
        self.assertScreen("list")
        self.assertEqual(self.seen["table"], kkreplay.table_bytes([(3, NAME.encode("cp437"))]))

    def test_the_demo_holds_the_lights_and_every_key_that_entered_the_buffer(self):
        keys, lights = demo_keys(self.seen["demo"])
        self.assertEqual(lights, LIGHTS)
        self.assertEqual(keys, ["Space", "1", "2", "3", "1", "4", *NAME, "Enter", "e"])

    def test_the_demo_on_the_real_clock_plays_the_same_game(self):
        env = kke2e.game_env(self.work, self.x)
        status, stderr, table, last = replay_demo(self.seen["demo"], env)
        self.assertEqual(status, 0, stderr)
        self.assertEqual(table, self.seen["table"])
        self.assertEqual(kke2e.differing_pixels(last, self.seen["last screen"]), 0)

    def test_the_demo_carries_its_table_and_result_and_verifies_alone(self):
        lines = self.seen["demo"].decode("utf-8").splitlines()
        self.assertEqual([line for line in lines if line.startswith(("table ", "result "))],
                         [f"table {row} 0" for row in range(1, 11)] + ["result 1 3 1 " + NAME])
        with tempfile.TemporaryDirectory(prefix="kk-demo-verify-") as folder:
            demo = os.path.join(folder, "demo.txt")
            with open(demo, "wb") as f:
                f.write(self.seen["demo"])
            proc = subprocess.run([kkreplay.REPLAY, "--verify", demo], capture_output=True,
                                  text=True, timeout=120, env=dict(os.environ, TMPDIR=folder))
            self.assertEqual(os.listdir(folder), ["demo.txt"])
        self.assertEqual((proc.returncode, proc.stdout, proc.stderr),
                         (0, f'game 1: 3 points, row 1 "{NAME}"\n', ""))

    def test_the_demos_times_go_on_from_the_title_key(self):
        times = [int(line.split()[0]) for line in self.seen["demo"].decode().splitlines()
                 if line and line[0].isdigit()]
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[0], 0)


class QuitAtTheList(LastScreenChecked):
    """For the endings that ask the program to quit at the list."""

    def test_the_demo_ends_with_the_quit_and_the_table_is_saved(self):
        self.assertEqual(demo_keys(self.seen["demo"])[0][-1], "Quit")
        self.assertEqual(self.seen["table"], kkreplay.table_bytes([(3, NAME.encode("cp437"))]))


class WindowClosedAtTheList(QuitAtTheList, RecordedGame, kke2e.GameTestCase):
    ending = "closed"

    @classmethod
    def play(cls):
        cls.play_to_list()
        cls.x.key("alt+F4")


class XServerGoneAtTheList(QuitAtTheList, RecordedGame, kke2e.GameTestCase):
    ending = "x-gone"

    @classmethod
    def play(cls):
        cls.play_to_list()
        cls.x.xvfb.kill()


class HungUpAtTheList(QuitAtTheList, RecordedGame, kke2e.GameTestCase):
    ending = "hung-up"

    @classmethod
    def play(cls):
        cls.play_to_list()
        cls.term.signal_program(signal.SIGHUP)


class TerminatedWhileTypingTheName(LastScreenChecked, RecordedGame, kke2e.GameTestCase):
    ending = "terminated"

    @classmethod
    def play(cls):
        cls.play_to_prompt()
        cls.x.type(PARTIAL)
        cls.seen["typed"] = cls.x.match_screen(cls.screens["typed"], "typed")
        cls.seen["last screen"] = cls.x.screen()
        cls.term.signal_program(signal.SIGTERM)

    def test_the_letters_typed_are_kept_in_the_table_and_the_replays(self):
        self.assertScreen("typed")
        self.assertEqual(self.seen["table"], kkreplay.table_bytes([(3, PARTIAL.encode())]))


class InterruptedInTheGame(RecordedGame, kke2e.GameTestCase):
    ending = "interrupted"
    status = 255

    @classmethod
    def play(cls):
        cls.start()
        cls.trace.next("light 1", kke2e.light_on(1))
        cls.x.key("1")
        cls.trace.next("light 2", kke2e.light_on(2))
        cls.term.signal_program(signal.SIGINT)

    def test_the_demo_ends_with_the_break_and_the_table_is_untouched(self):
        self.assertEqual(demo_keys(self.seen["demo"])[0][-1], "Break")
        self.assertEqual(self.seen["table"], FRESH)


def players_screens():
    """The replay tool's name prompt and list of a game of one right key and
    a 0 typed ahead in the same round: the same whatever the lights."""
    starts = kkreplay.round_starts(0, 2)
    keys = [(0, "Space"), (starts[0], "1"), (starts[0] + 100, "0")]
    end = starts[2] + kkreplay.BUZZER_MS
    keys += [(end + 1000 + 100 * i, key) for i, key in enumerate(list(NAME) + ["Enter"])]
    quit_time = end + 3000
    keys.append((quit_time, "e"))
    screens, _ = kke2e.replay(keys, "1", shots_before={"prompt": end + 1000, "list": quit_time})
    return screens


class PlayersGame(LastScreenChecked, RecordedGame, kke2e.GameTestCase):
    """The player's own build, its lights drawn from the clock: the first
    one read from the screen and answered, then 0, wrong for any light,
    typed ahead in the same round."""

    ending = "players-game"
    program = kke2e.PLAYERS_GAME
    lights = None
    line = kke2e.HERE + " --record ../demo.txt"

    @classmethod
    def play(cls):
        x = cls.x
        expected = players_screens()
        cls.start()

        def one_lit():
            lit = x.lit_lights()
            return lit if len(lit) == 1 else None
        cls.seen["first light"] = kke2e.require(kke2e.wait_until(one_lit, kke2e.SCREEN_TIMEOUT),
                                                "the first light")[0]
        x.key(str(cls.seen["first light"]), "0")
        cls.seen["prompt"] = x.match_screen(expected["prompt"], "prompt")
        x.type(NAME)
        x.key("Return")
        cls.seen["list"] = x.match_screen(expected["list"], "list")
        cls.seen["last screen"] = x.screen()
        x.key("e")

    def test_the_game_saved_one_point_under_the_name(self):
        self.assertScreen("prompt")
        self.assertScreen("list")
        self.assertEqual(self.seen["table"], kkreplay.table_bytes([(1, NAME.encode("cp437"))]))

    def test_the_demo_gives_the_lights_drawn_and_the_keys(self):
        keys, lights = demo_keys(self.seen["demo"])
        self.assertEqual(len(lights), 2)
        self.assertEqual(lights[0], str(self.seen["first light"]))
        self.assertEqual(keys, ["Space", lights[0], "0", *NAME, "Enter", "e"])


if __name__ == "__main__":
    unittest.main()
