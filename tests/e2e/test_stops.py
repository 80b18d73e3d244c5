"""The other ways out of the player's own build: Ctrl+Break during a game,
and closing the window. The lights are the game's own, so a game is played
by watching the screen, and only what does not depend on the lights is
compared with the replay tool's screenshots."""

import os
import signal
import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

LOADED_TABLE = b"30\r\nPekka\r\n12\r\nLiisa\r\n" + b"0\r\n\r\n" * 8
NAME = "Ville"
SAVED_TABLE = b"1\r\nVille\r\n" + b"0\r\n\r\n" * 9


def into_a_game(test_class, name, table, title_key):
    """The player's build started in the terminal, its title screen left with
    title_key; returns the lights lit once the first one shows."""
    kke2e.set_up(test_class, name, kke2e.PLAYERS_GAME, table, line=kke2e.HERE)
    x, term = test_class.x, test_class.term
    kke2e.wait_for_title(term)
    term.send(title_key)
    kke2e.require(x.wait_for_full_screen_window(), "the full-screen window")
    return kke2e.require(kke2e.wait_until(x.lit_lights, kke2e.SCREEN_TIMEOUT), "a lit light")


class CtrlBreakDuringAGame(kke2e.GameTestCase):
    @classmethod
    def setUpClass(cls):
        cls.seen = seen = {}
        into_a_game(cls, "break", LOADED_TABLE, "Enter")
        before = os.stat(cls.work.table_path())
        cls.x.key("ctrl+Pause")
        kke2e.record_the_end(cls, seen)
        after = os.stat(cls.work.table_path())
        seen["file touched"] = (before.st_ino, before.st_mtime_ns) != (after.st_ino, after.st_mtime_ns)

    def test_ends_at_once_with_status_255(self):
        self.assertEqual(self.seen["status"], 255)
        self.assertEqual(self.seen["windows"], [])

    def test_writes_the_break_below_the_title_screen(self):
        self.assertEqual(self.seen["lines"], kke2e.title_then("^C"))

    def test_leaves_the_score_file_as_it_was(self):
        self.assertEqual(self.seen["table"], LOADED_TABLE)
        self.assertFalse(self.seen["file touched"])

    def test_terminal_is_back_in_its_mode(self):
        self.assertModeRestored()


def replay_screens():
    """The replay's result screen of a game of one point, with the name
    prompt and with the name in the list, its window then closed."""
    keys, times = kke2e.game_then_name("1x", NAME, "Close")
    return kke2e.replay(keys, "1", shots_before={"prompt": times.prompt, "list": times.last})


class ClosingTheWindow(kke2e.GameTestCase):
    @classmethod
    def setUpClass(cls):
        cls.expected, cls.replay_table = replay_screens()
        cls.seen = seen = {}
        lit = into_a_game(cls, "close", kkreplay.FRESH_TABLE, "Space")
        x, expected = cls.x, cls.expected
        # The first key answers the first light whenever it is read; x is
        # wrong in any round.
        x.key(str(lit[0]), "x")
        seen["prompt"] = x.match_screen(expected["prompt"], "prompt")
        x.type(NAME)
        x.key("Return")
        seen["list"] = x.match_screen(expected["list"], "list")
        # The window manager's close: the same request as the title bar's button.
        x.key("alt+F4")
        kke2e.record_the_end(cls, seen)

    def test_a_point_earns_the_name_prompt(self):
        self.assertScreen("prompt")

    def test_the_name_is_in_the_list(self):
        self.assertScreen("list")

    def test_ends_cleanly_with_the_farewell(self):
        self.assertEqual(self.seen["status"], 0)
        self.assertEqual(self.seen["windows"], [])
        self.assertEqual(self.seen["lines"], kke2e.title_then("MOI"))

    def test_saves_the_table(self):
        self.assertEqual(self.seen["table"], SAVED_TABLE)
        self.assertEqual(self.seen["table"], self.replay_table)

    def test_terminal_is_back_in_its_mode(self):
        self.assertModeRestored()


def signal_during_a_game(test_class, name, signum):
    """The player's build in a game, then the signal from another process."""
    test_class.seen = seen = {}
    into_a_game(test_class, name, LOADED_TABLE, "Space")
    kke2e.require(test_class.term.signal_program(signum), "the running program")
    kke2e.record_the_end(test_class, seen)


class SignalsFromOutside(kke2e.GameTestCase):
    """SIGTERM ends as closing the window does, SIGINT as Ctrl+Break."""

    def test_sigterm_drops_the_game_saves_and_says_moi(self):
        signal_during_a_game(type(self), "sigterm", signal.SIGTERM)
        self.assertEqual(self.seen["status"], 0)
        self.assertEqual(self.seen["lines"], kke2e.title_then("MOI"))
        self.assertEqual(self.seen["table"], LOADED_TABLE)
        self.assertModeRestored()

    def test_sigint_is_ctrl_break(self):
        signal_during_a_game(type(self), "sigint", signal.SIGINT)
        self.assertEqual(self.seen["status"], 255)
        self.assertEqual(self.seen["lines"], kke2e.title_then("^C"))
        self.assertEqual(self.seen["table"], LOADED_TABLE)
        self.assertModeRestored()


if __name__ == "__main__":
    unittest.main()
