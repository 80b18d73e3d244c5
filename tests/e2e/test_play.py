"""A short game in the real program, played as a player plays it: started
from a terminal, answered in its full-screen window (typed ahead), a name
with ä and ö typed, quit with "e". Its screens are compared pixel for pixel with the
replay tool's screenshots of the same moments of the same game."""

import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

LIGHTS = "1234"
GAME_KEYS = "1231"  # three right keys, then 1 while light 4 is lit
BOARD_ROUND = 2
NAME_START, NAME_END = "Vä", "inö"
SAVED_TABLE = b"3\r\nV\x84in\x94\r\n" + b"0\r\n\r\n" * 9


def replay_screens():
    """The replay tool's screenshots of the moments the real game is checked at."""
    starts = kkreplay.round_starts(0, len(GAME_KEYS))
    board_shot = starts[BOARD_ROUND - 1] + 100
    over_shot = starts[len(GAME_KEYS)] + 300  # the palette restored, the buzzer sounding
    keys, times = kke2e.game_then_name(GAME_KEYS, NAME_START + NAME_END, "e",
                                       more=[(board_shot, "Shot"), (over_shot, "Shot")])
    screens, _ = kke2e.replay(
        keys, LIGHTS, shots_at={"board": board_shot, "over": over_shot},
        shots_before={"prompt": times.prompt, "typed": times.typed(len(NAME_START)),
                      "list": times.last})
    return screens


def type_and_wait(x, trace, text, what):
    """Types text in the window and waits until the game has read it all and
    waits for the next key."""
    x.type(text)
    for n, _ in enumerate(text, 1):
        trace.next(f"{what}: key {n} read", kke2e.op("key"))
    trace.next(f"{what}: the wait for the next key", kke2e.op("wait_key"))


class ShortGame(kke2e.GameTestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected = replay_screens()
        kke2e.set_up(cls, "play", kke2e.FIXED_LIGHTS_GAME, kkreplay.FRESH_TABLE, LIGHTS)
        cls.seen = {}
        cls.play()

    @classmethod
    def play(cls):
        x, term, trace, seen, expected = cls.x, cls.term, cls.trace, cls.seen, cls.expected
        seen["title"] = kke2e.wait_for_title(term, trace)
        term.send("Space")
        window = kke2e.require(x.wait_for_full_screen_window(), "the full-screen window")
        seen["focused"] = kke2e.wait_until(lambda: x.focused(window), kke2e.START_TIMEOUT)

        # The game's keys are typed ahead while the board waits its two
        # seconds: each round reads one, so each answers its own round
        # however slowly the keys come.
        trace.next("the board's opening delay", kke2e.op("delay", ms=2000))
        x.key(*GAME_KEYS)
        for round_number, light in enumerate(LIGHTS, 1):
            trace.next(f"light {light} in round {round_number}", kke2e.light_on(int(light)))
            if round_number == BOARD_ROUND:
                # Once the light's tone is off its frame is out; the light
                # stays lit while the program is held.
                trace.next("the tone's end", kke2e.op("tone_off"))
                with kke2e.held(term):
                    seen["board"] = x.match_screen(expected["board"], "board")
        trace.next("the game-over signal", kke2e.op("palette_all"))
        trace.next("the buzzer's long tone", kke2e.op("delay", ms=500))
        with kke2e.held(term):
            seen["over"] = x.match_screen(expected["over"], "over")
        trace.next("the name prompt's wait", kke2e.op("wait_key"))
        seen["prompt"] = x.match_screen(expected["prompt"], "prompt")

        type_and_wait(x, trace, NAME_START, "the name's first letters")
        seen["typed"] = x.match_screen(expected["typed"], "typed")
        x.key("alt+Return")
        seen["windowed"] = kke2e.wait_until(
            lambda: not x.full_screen(window)
            and x.geometry(window) not in (None, (0, 0, kke2e.WIDTH, kke2e.HEIGHT))
            and x.screen() != expected["typed"], kke2e.START_TIMEOUT)
        x.key("alt+Return")
        seen["full screen again"] = kke2e.wait_until(lambda: x.shows_full_screen(window),
                                                     kke2e.START_TIMEOUT)
        seen["typed after toggling"] = x.match_screen(expected["typed"], "typed-after-toggling")
        type_and_wait(x, trace, NAME_END, "the name's last letters")
        x.key("Return")
        trace.next("the name entered", kke2e.op("key", code=13))
        trace.next("the replay prompt's wait", kke2e.op("wait_key"))
        seen["list"] = x.match_screen(expected["list"], "list")
        seen["table before quitting"] = cls.work.read_table()

        x.key("e")
        seen["status"] = term.wait_for_exit()
        seen["windows at the end"] = x.game_windows()
        seen["lines at the end"] = term.lines()
        seen["modes"] = term.modes()
        seen["table"] = cls.work.read_table()

    def test_title_screen_appears_in_the_terminal_exactly(self):
        self.assertEqual(self.seen["title"], kke2e.title_then())

    def test_window_opens_full_screen_with_the_keyboard(self):
        self.assertTrue(self.seen["focused"], "the full-screen window did not get the keyboard")

    def test_board_during_the_game_shows_only_the_lit_light(self):
        self.assertScreen("board")

    def test_board_after_the_game_over_signal(self):
        self.assertScreen("over")

    def test_result_screen_with_the_name_prompt(self):
        self.assertScreen("prompt")

    def test_result_screen_with_the_name_in_the_list(self):
        self.assertScreen("list")

    def test_alt_enter_toggles_full_screen_and_reaches_the_game_as_no_key(self):
        self.assertTrue(self.seen["windowed"], "Alt+Enter did not leave full screen")
        self.assertTrue(self.seen["full screen again"], "a second Alt+Enter did not go back")
        self.assertScreen("typed")
        self.assertScreen("typed after toggling")

    def test_name_is_stored_in_code_page_437_only_at_the_quit(self):
        self.assertEqual(self.seen["table before quitting"], kkreplay.FRESH_TABLE)
        self.assertEqual(self.seen["table"], SAVED_TABLE)

    def test_e_closes_the_window_and_says_moi(self):
        self.assertEqual(self.seen["status"], 0)
        self.assertEqual(self.seen["windows at the end"], [])
        self.assertEqual(self.seen["lines at the end"], kke2e.title_then("MOI"))

    def test_terminal_is_back_in_its_mode(self):
        self.assertModeRestored()


class PlayersBuild(unittest.TestCase):
    # What only the test build reads from its environment: its lights and
    # the file for its trace.
    DOORS = [b"KK_E2E_LIGHTS", b"KIPINAKISA_TRACE"]

    def test_only_the_test_build_takes_its_lights_and_trace_from_outside(self):
        with open(kke2e.PLAYERS_GAME, "rb") as f:
            players = f.read()
        with open(kke2e.FIXED_LIGHTS_GAME, "rb") as f:
            tests = f.read()
        for door in self.DOORS:
            with self.subTest(door.decode()):
                self.assertNotIn(door, players)
                self.assertIn(door, tests)


if __name__ == "__main__":
    unittest.main()
