"""The game on Wayland, under Debian's weston: natively through SDL's
Wayland driver where the compositor has a seat (weston as a window on an X
server, whose keyboard is its seat: the keys go through weston to the
game); on a compositor without a seat (headless weston) it does not crash,
but takes XWayland where there is one and ends with the graphics error
where there is none."""

import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay
from test_full_screen import LIGHTS, replay_screens
from test_no_display import GRAPHICS_ERROR

# Scale 2, centred with black on every side.
OUTPUT = (1600, 1000)
NO_SEAT = "no window on the graphics display (wayland: the compositor offers no seat)"


def start(test_class, name, weston_size, on_x_server, xwayland):
    """A work folder, weston (as a window on a private X server of the
    output's size when on_x_server, else headless), and the game in the
    terminal with the compositor's WAYLAND_DISPLAY and XWayland's DISPLAY
    when it has one."""
    test_class.work = work = kke2e.WorkDir(name)
    test_class.addClassCleanup(work.remove)
    work.write_table(kkreplay.FRESH_TABLE)
    test_class.x = None
    if on_x_server:
        test_class.x = kke2e.XServer(work, weston_size, window_manager=False)
        test_class.addClassCleanup(test_class.x.close)
    test_class.weston = kke2e.Weston(work, weston_size, test_class.x, xwayland)
    test_class.addClassCleanup(test_class.weston.close)
    env = kke2e.game_env(work, lights=LIGHTS)
    env["WAYLAND_DISPLAY"] = kke2e.Weston.SOCKET
    if test_class.weston.xwayland_display is not None:
        env["DISPLAY"] = test_class.weston.xwayland_display
    test_class.term = kke2e.Terminal(work, kke2e.FIXED_LIGHTS_GAME, env)
    test_class.addClassCleanup(test_class.term.close)
    kke2e.wait_for_title(test_class.term)


def to_the_prompt(test_class, screen):
    """Starts a game without keys from the terminal; what the screen showed
    on the board and at the replay prompt, and the game's X windows on
    XWayland meanwhile."""
    weston, seen = test_class.weston, {}
    test_class.expected = expected = {name: weston.picture(rgb)
                                      for name, rgb in replay_screens().items()}
    test_class.term.send("Space")
    seen["board"] = screen.match_screen(expected["board"], "board")
    seen["X windows"] = weston.xwayland_game_windows()
    seen["prompt"] = screen.match_screen(expected["prompt"], "prompt",
                                         timeout=2 * kke2e.SCREEN_TIMEOUT)
    return seen


class NativeWayland(kke2e.GameTestCase):
    """Weston with a seat and XWayland: the game takes the Wayland driver."""

    @classmethod
    def setUpClass(cls):
        start(cls, "wayland", OUTPUT, on_x_server=True, xwayland=True)
        x, term = cls.x, cls.term
        # The compositor's output is the X server's screen.
        cls.seen = seen = to_the_prompt(cls, x)
        x.key("alt+Return")
        seen["windowed"] = kke2e.wait_until(lambda: x.screen() != cls.expected["prompt"],
                                            kke2e.START_TIMEOUT)
        x.key("alt+Return")
        seen["prompt after toggling"] = x.match_screen(cls.expected["prompt"], "prompt-after-toggling")
        x.key("e")
        term.record_the_end(seen)

    def test_board_covers_the_output_scaled_and_centred(self):
        self.assertScreen("board")

    def test_the_window_is_a_wayland_one_not_xwaylands(self):
        self.assertEqual(self.seen["X windows"], [])

    def test_replay_prompt_covers_the_output_scaled_and_centred(self):
        self.assertScreen("prompt")

    def test_alt_enter_twice_gives_a_window_and_the_same_picture_again(self):
        self.assertTrue(self.seen["windowed"], "Alt+Enter did not give a window")
        self.assertScreen("prompt after toggling")

    def test_the_windows_keys_reach_the_game(self):
        self.assertEqual(self.seen["status"], 0)
        self.assertEqual(self.seen["lines"], kke2e.title_then("MOI"))
        self.assertModeRestored()


class SeatlessWaylandWithXWayland(kke2e.GameTestCase):
    """Headless weston has no seat: the game goes to XWayland, and keys come
    from the terminal."""

    @classmethod
    def setUpClass(cls):
        start(cls, "seatless-xwayland", (1280, 720), on_x_server=False, xwayland=True)
        cls.seen = seen = to_the_prompt(cls, cls.weston)
        cls.term.send("e")
        cls.term.record_the_end(seen)

    def test_board_in_weston_screenshot_equals_the_replays(self):
        self.assertScreen("board")

    def test_the_window_is_on_xwayland(self):
        self.assertEqual(len(self.seen["X windows"]), 1)

    def test_replay_prompt_in_weston_screenshot_equals_the_replays(self):
        self.assertScreen("prompt")

    def test_ends_with_the_farewell(self):
        self.assertEqual(self.seen["status"], 0)
        self.assertEqual(self.seen["lines"], kke2e.title_then("MOI"))
        self.assertModeRestored()


class SeatlessWaylandAlone(kke2e.GameTestCase):
    """Headless weston, no X server: the graphics error, no crash."""

    @classmethod
    def setUpClass(cls):
        start(cls, "seatless", (1280, 720), on_x_server=False, xwayland=False)
        cls.term.send("Space")
        cls.seen = {}
        cls.term.record_the_end(cls.seen)

    def test_ends_with_why_and_the_graphics_error_and_status_1(self):
        self.assertEqual(self.seen["status"], 1)
        self.assertEqual(self.seen["lines"], kke2e.title_then(NO_SEAT, GRAPHICS_ERROR))

    def test_terminal_is_back_in_its_mode(self):
        self.assertModeRestored()


if __name__ == "__main__":
    unittest.main()
