"""Full screen on X screens of every common size, with and without a window
manager: one game without keys on each, its screens compared pixel for pixel
with the replay tool's shots scaled by the largest whole factor and centred
on black; Alt+Enter twice gives a window and then the same picture again."""

import functools
import sys
import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

SCREENS = [(640, 480), (1366, 768), (1920, 1080), (3840, 2160)]
WINDOW_MANAGERS = [False, True]
LIGHTS = "1"
# The room a window leaves around it on the desktop.
WINDOW_MARGIN = 40


@functools.cache
def replay_screens():
    """The board with light 1 lit in a game without keys, and the replay
    prompt after that game."""
    board_shot = kkreplay.round_starts(0, 1)[0] + 100
    quit_time = 60000
    keys = [(0, "Space"), (board_shot, "Shot"), (quit_time, "e")]
    screens, _ = kke2e.replay(keys, LIGHTS, shots_at={"board": board_shot},
                              shots_before={"prompt": quit_time})
    return screens


def window_scale(width, height):
    return max(1, min((width - WINDOW_MARGIN) // kke2e.WIDTH, (height - WINDOW_MARGIN) // kke2e.HEIGHT))


class FullScreenGame:
    """The checks of one screen of the table; the table's classes add the
    screen's size and whether a window manager runs."""

    size = (kke2e.WIDTH, kke2e.HEIGHT)
    window_manager = True

    @classmethod
    def setUpClass(cls):
        width, height = cls.size
        name = f"full-screen-{width}x{height}-{'openbox' if cls.window_manager else 'no-wm'}"
        kke2e.set_up(cls, name, kke2e.FIXED_LIGHTS_GAME, kkreplay.FRESH_TABLE, LIGHTS,
                     size=cls.size, window_manager=cls.window_manager)
        cls.seen = {}
        cls.play()

    @classmethod
    def play(cls):
        x, term, trace, seen = cls.x, cls.term, cls.trace, cls.seen
        expected = {name: x.picture(rgb) for name, rgb in replay_screens().items()}
        kke2e.wait_for_title(term, trace)
        term.send("Space")
        window = kke2e.require(x.wait_for_full_screen_window(), "the full-screen window")
        trace.next("light 1 in round 1", kke2e.light_on(1))
        # Once the light's tone is off its frame is out; the light stays lit
        # while the program is held, however long a large screen takes to read.
        trace.next("the tone's end", kke2e.op("tone_off"))
        with kke2e.held(term):
            seen["board"] = x.match_screen(expected["board"], "board")
        trace.next("the game-over signal", kke2e.op("palette_all"))
        trace.next("the replay prompt's wait", kke2e.op("wait_key"))
        seen["prompt"] = x.match_screen(expected["prompt"], "prompt")

        x.key("alt+Return")
        scale = window_scale(x.width, x.height)
        windowed_size = (kke2e.WIDTH * scale, kke2e.HEIGHT * scale)

        def windowed():
            geometry = x.geometry(window)
            return (geometry is not None and geometry[2:] == windowed_size
                    and (x.wm is None or not x.full_screen(window)))

        seen["windowed"] = kke2e.wait_until(windowed, kke2e.START_TIMEOUT)
        x.key("alt+Return")
        seen["full screen again"] = kke2e.wait_until(lambda: x.shows_full_screen(window),
                                                     kke2e.START_TIMEOUT)
        seen["prompt after toggling"] = x.match_screen(expected["prompt"], "prompt-after-toggling")
        x.key("e")
        term.record_the_end(seen)

    def test_board_covers_the_screen_scaled_and_centred(self):
        self.assertScreen("board")

    def test_replay_prompt_covers_the_screen_scaled_and_centred(self):
        self.assertScreen("prompt")

    def test_alt_enter_gives_a_window_of_the_largest_whole_scale(self):
        self.assertTrue(self.seen["windowed"], "Alt+Enter did not give a window")

    def test_alt_enter_twice_gives_the_same_picture(self):
        self.assertTrue(self.seen["full screen again"], "a second Alt+Enter did not go back")
        self.assertScreen("prompt after toggling")

    def test_e_ends_the_game_with_the_farewell(self):
        self.assertEqual(self.seen["status"], 0)
        self.assertEqual(self.seen["lines"], kke2e.title_then("MOI"))
        self.assertModeRestored()


for (screen_width, screen_height) in SCREENS:
    for with_wm in WINDOW_MANAGERS:
        case = f"FullScreen{screen_width}x{screen_height}{'Openbox' if with_wm else 'NoWindowManager'}"
        setattr(sys.modules[__name__], case,
                type(case, (FullScreenGame, kke2e.GameTestCase), {"size": (screen_width, screen_height),
                                           "window_manager": with_wm}))

if __name__ == "__main__":
    unittest.main()
