"""The game's window with a window manager that is not ready when the game
maps it: openbox started at the title screen, the title key typed the moment
openbox announces itself on the root window (a map request then waits in
openbox until another event wakes it), and openbox stopped at that moment
and continued while the game runs. In every case the window must be shown,
cover the screen, show the game and take its keys, also after the window
manager has continued."""

import ctypes
import functools
import os
import select
import signal
import subprocess
import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

LIGHTS = "1"
PROPERTY_CHANGE_MASK = 1 << 22
PROPERTY_NOTIFY = 28


class PropertyEvent(ctypes.Structure):
    """Xlib's XPropertyEvent, padded to the size of an XEvent."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("atom", ctypes.c_ulong), ("time", ctypes.c_ulong), ("state", ctypes.c_int),
                ("pad", ctypes.c_long * 24)]


class RootWatch:
    """A connection of the test's own that is told of every property change
    on the root window, as it happens."""

    def __init__(self, display):
        self.xlib = ctypes.CDLL("libX11.so.6")
        self.xlib.XOpenDisplay.restype = ctypes.c_void_p
        self.xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XDefaultRootWindow", "XInternAtom"):
            getattr(self.xlib, name).restype = ctypes.c_ulong
        self.xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        for name in ("XFlush", "XPending", "XConnectionNumber", "XCloseDisplay"):
            getattr(self.xlib, name).argtypes = [ctypes.c_void_p]
        self.xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(PropertyEvent)]
        self.display = self.xlib.XOpenDisplay(display.encode())
        if not self.display:
            raise AssertionError(f"cannot open the display {display}")
        root = self.xlib.XDefaultRootWindow(self.display)
        self.xlib.XSelectInput(self.display, root, PROPERTY_CHANGE_MASK)
        self.xlib.XFlush(self.display)

    def wait_for(self, name, timeout):
        """True once the property of that name has been changed."""
        atom = self.xlib.XInternAtom(self.display, name.encode(), 0)
        fd = self.xlib.XConnectionNumber(self.display)
        event = PropertyEvent()
        return kke2e.wait_until(lambda: self._changed(atom, fd, event), timeout, interval=0)

    def _changed(self, atom, fd, event):
        if not self.xlib.XPending(self.display):
            select.select([fd], [], [], 1)
        while self.xlib.XPending(self.display):
            self.xlib.XNextEvent(self.display, ctypes.byref(event))
            if event.type == PROPERTY_NOTIFY and event.atom == atom:
                return True
        return False

    def close(self):
        self.xlib.XCloseDisplay(self.display)


def start_openbox(x):
    """Openbox on the X server, not waited for; it ends with the server."""
    with open(x.work.file("openbox.log"), "wb") as log:
        x.wm = subprocess.Popen(["openbox", "--sm-disable"], env=x.env, stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, preexec_fn=kke2e.end_with_this_process)


def announced(x):
    """Openbox started on the X server; returns the moment its check window
    is on the root, while its start-up goes on."""
    watch = RootWatch(x.display)
    try:
        start_openbox(x)
        kke2e.require(watch.wait_for("_NET_SUPPORTING_WM_CHECK", kke2e.START_TIMEOUT),
                      "openbox's _NET_SUPPORTING_WM_CHECK")
    finally:
        watch.close()


def starting(x):
    announced(x)
    return None


def stopped_as_it_announces_itself(x):
    """Openbox stopped the moment its check window is on the root; the
    function that continues it."""
    announced(x)
    os.kill(x.wm.pid, signal.SIGSTOP)

    def resume():
        os.kill(x.wm.pid, signal.SIGCONT)
        # Once openbox takes a new window it has handled every request
        # before, the game's among them.
        kke2e.require(x.wait_for_window_manager(), "openbox handling windows again")
    return resume


CASES = {"StartingAtTheTitleKey": starting,
         "StoppedAsItAnnouncesItself": stopped_as_it_announces_itself}


@functools.cache
def replay_board():
    """The board with light 1 lit, as the replay tool draws it."""
    board_shot = kkreplay.round_starts(0, 1)[0] + 100
    screens, _ = kke2e.replay([(0, "Space"), (board_shot, "Shot"), (60000, "e")], LIGHTS,
                              shots_at={"board": board_shot})
    return screens["board"]


class LateWindowManager:
    """One case of the table: at the title screen the window manager started
    by start_window_manager(x), which gives a function that makes it ready,
    or None; the game's title key sent at once, the board checked, then the
    window manager made ready, a wrong key and e typed in the window."""

    start_window_manager = None

    @classmethod
    def setUpClass(cls):
        cls.seen = seen = {}
        board = replay_board()
        work = kke2e.WorkDir(f"late-wm-{cls.__name__}")
        x = term = None
        try:
            work.write_table(kkreplay.FRESH_TABLE)
            x = kke2e.XServer(work, window_manager=False)
            term = kke2e.Terminal(work, kke2e.FIXED_LIGHTS_GAME,
                                  kke2e.game_env(work, x, LIGHTS))
            kke2e.require(term.wait_for_lines(TITLE_LINES)[:len(TITLE_LINES)] == TITLE_LINES,
                          "the title screen")
            resume = cls.start_window_manager(x)
            term.send("Space")
            window = kke2e.require(x.wait_for_full_screen_window(), "the full-screen window")
            seen["board"] = x.match_screen(board, "board")
            if resume is not None:
                resume()
            seen["covers after"] = x.shows_full_screen(window) and window in x.game_windows()
            # x ends the game at once; e at the replay prompt ends the program.
            x.key("x")
            x.key("e")
            term.record_the_end(seen)
        finally:
            for part in (term, x):
                if part is not None:
                    part.close()
            work.remove()

    def test_board_shows_in_the_window_covering_the_screen(self):
        self.assertScreen("board")

    def test_window_still_covers_the_screen_once_the_window_manager_runs(self):
        self.assertTrue(self.seen["covers after"])

    def test_window_takes_the_keys(self):
        self.assertEqual(self.seen["status"], 0)
        self.assertEqual(self.seen["lines"], kke2e.title_then("MOI"))
        self.assertModeRestored()


for case_name, start in CASES.items():
    globals()[case_name] = type(case_name, (LateWindowManager, kke2e.GameTestCase),
                                {"start_window_manager": staticmethod(start)})

if __name__ == "__main__":
    unittest.main()
