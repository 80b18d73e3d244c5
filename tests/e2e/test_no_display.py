"""The player's build started in a terminal with no X server to show its
window: the title screen and the load come first, then a word on what is
missing and the graphics error."""

import os
import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

NO_DISPLAY = "no graphics display found: start from a desktop (DISPLAY or WAYLAND_DISPLAY)"
GRAPHICS_ERROR = "BGI Error: Graphics not initialized (use InitGraph)"
NO_SOUND = "no sound device: playing without sound"
TABLE = b"7\r\nMatti\r\n" + b"0\r\n\r\n" * 9


def bare_session(work):
    """A login without a desktop: no display, no session runtime folder, no
    sound server, an ALSA without any device (its configuration empty, so
    that ALSA has errors to report), and, where libpipewire is installed, a
    PipeWire without its configuration (an empty folder), as where the
    library came with another package and PipeWire itself did not. Its
    temporary folder is the test's: without a session runtime folder the
    sound library makes one there."""
    temporary = work.file("tmp")
    os.mkdir(temporary)
    alsa_config = work.file("alsa.conf")
    with open(alsa_config, "w"):
        pass
    pipewire_config = work.file("pipewire")
    os.mkdir(pipewire_config)
    return {"PATH": "/usr/bin:/bin", "HOME": work.path, "LANG": "C.UTF-8", "TMPDIR": temporary,
            "ALSA_CONFIG_PATH": alsa_config, "PIPEWIRE_CONFIG_DIR": pipewire_config}


def run_without_display(test_class, name, table, program=kke2e.PLAYERS_GAME, line=kke2e.HERE,
                        env=None, below_title=()):
    """Starts the game with no display, records the title with the lines
    below it, presses a key in the terminal and records how the program ends."""
    kke2e.set_up(test_class, name, program, table, with_display=False, line=line, env=env)
    term, seen = test_class.term, {}
    test_class.seen = seen
    seen["title"] = term.wait_for_lines(TITLE_LINES + list(below_title))
    term.send("Space")
    seen["status"] = term.wait_for_exit()
    seen["lines"] = term.lines()
    seen["history and lines"] = term.history_and_lines()
    seen["modes"] = term.modes()


class NoDisplay(kke2e.GameTestCase):
    @classmethod
    def setUpClass(cls):
        run_without_display(cls, "no-display", TABLE, env=bare_session, below_title=[NO_SOUND])

    def test_title_screen_comes_first_with_the_missing_sound_below_it(self):
        self.assertEqual(self.seen["title"], kke2e.title_then(NO_SOUND))

    def test_says_what_is_missing_then_the_graphics_error_and_status_1(self):
        self.assertEqual(self.seen["status"], 1)
        self.assertEqual(self.seen["lines"], kke2e.title_then(NO_SOUND, NO_DISPLAY, GRAPHICS_ERROR))

    def test_says_nothing_before_the_title_and_nothing_of_the_libraries(self):
        self.assertEqual(self.seen["history and lines"],
                         kke2e.title_then(NO_SOUND, NO_DISPLAY, GRAPHICS_ERROR))

    def test_score_file_is_left_alone(self):
        self.assertEqual(self.work.read_table(), TABLE)

    def test_terminal_is_back_in_its_mode(self):
        self.assertModeRestored()


class NoDisplayAndNoScoreFile(kke2e.GameTestCase):
    """The load comes before the graphics: its failure is reported instead."""

    @classmethod
    def setUpClass(cls):
        run_without_display(cls, "no-display-no-file", None)

    def test_load_fails_before_the_graphics_start(self):
        self.assertEqual(self.seen["status"], 2)
        report = self.seen["lines"][len(TITLE_LINES)]
        self.assertTrue(report.startswith("Runtime error 002 at "), report)
        self.assertEqual(self.seen["lines"], kke2e.title_then(report))
        self.assertFalse(os.path.exists(self.work.table_path()))


class PlayCommandInAFreshFolder(kke2e.GameTestCase):
    """The README's play command, started where there is no score file yet."""

    @classmethod
    def setUpClass(cls):
        run_without_display(cls, "play-command", None, program=kke2e.PLAY_COMMAND, line="{}")

    def test_makes_a_fresh_table_and_starts_the_game_there(self):
        self.assertEqual(self.work.read_table(), kkreplay.FRESH_TABLE)
        self.assertEqual(self.seen["lines"], kke2e.title_then(NO_DISPLAY, GRAPHICS_ERROR))
        self.assertEqual(self.seen["status"], 1)


if __name__ == "__main__":
    unittest.main()
