"""A short game in the real program, played as a player plays it: started
from a terminal, answered in its full-screen window, a name with ä and ö
typed, quit with "e". Its screens are compared pixel for pixel with the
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
    keys = [(0, "Space")] + [(starts[n], key) for n, key in enumerate(GAME_KEYS)]
    keys += [(board_shot, "Shot"), (over_shot, "Shot")]
    end = starts[len(GAME_KEYS)] + kkreplay.BUZZER_MS
    name_keys = list(NAME_START + NAME_END) + ["Enter"]
    keys += [(end + 1000 + 100 * i, key) for i, key in enumerate(name_keys)]
    quit_time = end + 3000
    keys.append((quit_time, "e"))
    keys.sort(key=lambda entry: entry[0])
    screens, _ = kke2e.replay(
        keys, LIGHTS, shots_at={"board": board_shot, "over": over_shot},
        shots_before={"prompt": end + 1000, "typed": end + 1000 + 100 * len(NAME_START),
                      "list": quit_time})
    return screens


class ShortGame(kke2e.GameTestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected = replay_screens()
        kke2e.set_up(cls, "play", kke2e.FIXED_LIGHTS_GAME, kkreplay.FRESH_TABLE, LIGHTS)
        cls.seen = {}
        cls.play()

    @classmethod
    def play(cls):
        x, term, seen, expected = cls.x, cls.term, cls.seen, cls.expected
        seen["title"] = term.wait_for_lines(TITLE_LINES)
        term.send("Space")
        window = kke2e.require(x.wait_for_full_screen_window(), "the full-screen window")
        seen["focused"] = kke2e.wait_until(lambda: x.focused(window), kke2e.START_TIMEOUT)

        for round_number, (light, key) in enumerate(zip(LIGHTS, GAME_KEYS), 1):
            lit = kke2e.require(x.wait_for_light(int(light)), f"light {light} in round {round_number}")
            if round_number == BOARD_ROUND:
                # Within the light's time, so that the key still counts in this round.
                seen["board"] = x.match_screen(expected["board"], "board", timeout=0.3, taken=lit)
            x.key(key)
        seen["over"] = x.match_screen(expected["over"], "over")
        seen["prompt"] = x.match_screen(expected["prompt"], "prompt")

        x.type(NAME_START)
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
        x.type(NAME_END)
        x.key("Return")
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
    def test_only_the_test_build_takes_its_lights_from_outside(self):
        with open(kke2e.PLAYERS_GAME, "rb") as f:
            self.assertNotIn(b"KK_E2E_LIGHTS", f.read())
        with open(kke2e.FIXED_LIGHTS_GAME, "rb") as f:
            self.assertIn(b"KK_E2E_LIGHTS", f.read())


if __name__ == "__main__":
    unittest.main()
