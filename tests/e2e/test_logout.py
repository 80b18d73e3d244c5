"""A logout: the terminal and the X server gone at nearly the same moment,
in either order and a few milliseconds apart, at the replay prompt after a
game. Whichever the
program notices first, it must save the table and end, and never wait on
the lost X connection (SDL's hiding of a window waits for an event from the
server without a limit, at full speed once the connection is gone)."""

import concurrent.futures
import functools
import os
import shlex
import signal
import subprocess
import time
import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

LIGHTS = "1"
RECORDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "records_the_end.py")
LINE = f"python3 {shlex.quote(RECORDER)} ../ended {{}}"
# (which goes first, milliseconds until the other goes)
TIMINGS = [("terminal", 0), ("terminal", 2), ("terminal", 5), ("terminal", 10),
           ("terminal", 20), ("X server", 0), ("X server", 10)]
AT_ONCE = min(3, len(os.sched_getaffinity(0)))


def log_out(run, first, delay_ms):
    """Hangs up the terminal and ends the X server, first one, then the
    other delay_ms later."""
    def hang_up():
        # As the terminal window closes: its pane's processes get SIGHUP.
        subprocess.run(["tmux", "-f", "/dev/null", "-S", run.term.socket, "kill-server"],
                       env=run.term.env, capture_output=True, timeout=30)
    end_x = run.x.xvfb.terminate
    steps = (hang_up, end_x) if first == "terminal" else (end_x, hang_up)
    steps[0]()
    time.sleep(delay_ms / 1000)
    steps[1]()


def read_status(work):
    """How the program ended, once its recorder has written it."""
    try:
        with open(work.file("ended")) as f:
            return f.read().strip()
    except FileNotFoundError:
        return None


@functools.cache
def replay_prompt():
    """The replay prompt after a game ended by a wrong key at once."""
    quit_time = 20000
    keys = [(0, "Space"), (kkreplay.round_starts(0, 1)[0] + 100, "x"), (quit_time, "e")]
    screens, _ = kke2e.replay(keys, LIGHTS, shots_before={"prompt": quit_time})
    return screens["prompt"]


def play(first, delay_ms):
    """One logout at the replay prompt; what was seen of the program's end."""
    seen = {}
    scenario = kke2e.Scenario(f"logout-{first.replace(' ', '-')}-{delay_ms}",
                              kke2e.FIXED_LIGHTS_GAME, kkreplay.FRESH_TABLE, LIGHTS, line=LINE)
    work, x, term = scenario.work, scenario.x, scenario.term
    pid = None
    try:
        before = os.stat(work.table_path())
        kke2e.require(term.wait_for_lines(TITLE_LINES)[:len(TITLE_LINES)] == TITLE_LINES,
                      "the title screen")
        term.send("Space")
        kke2e.require(kke2e.wait_until(x.lit_lights, kke2e.START_TIMEOUT), "a lit light")
        term.type("x")
        equal, differing, saved = x.match_screen(replay_prompt(), "prompt",
                                                 timeout=2 * kke2e.SCREEN_TIMEOUT)
        kke2e.require(equal, f"the replay prompt ({differing} pixels differ, see {saved})")
        pid = kke2e.require(term.program_pid(), "the running program")
        log_out(scenario, first, delay_ms)
        seen["ended"] = kke2e.wait_until(lambda: not kke2e.running(pid), kke2e.START_TIMEOUT)
        seen["state"] = kke2e.process_state(pid)
        seen["status"] = seen["ended"] and kke2e.wait_until(lambda: read_status(work),
                                                            kke2e.START_TIMEOUT)
        after = os.stat(work.table_path())
        seen["saved"] = (before.st_ino, before.st_mtime_ns) != (after.st_ino, after.st_mtime_ns)
        seen["table"] = work.read_table()
    except AssertionError as failure:
        seen["failure"] = str(failure)
    finally:
        # A program stuck on the lost connection is no longer the terminal's
        # to end.
        if pid is not None and kke2e.running(pid):
            os.kill(pid, signal.SIGKILL)
            kke2e.wait_until(lambda: not kke2e.running(pid), kke2e.START_TIMEOUT)
        scenario.close()
    return seen


class Logout(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        replay_prompt()
        with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
            runs = [pool.submit(play, first, delay) for first, delay in TIMINGS]
            cls.results = [(timing, run.result()) for timing, run in zip(TIMINGS, runs)]

    def test_the_program_saves_and_ends(self):
        for (first, delay_ms), seen in self.results:
            with self.subTest(first=first, delay_ms=delay_ms):
                self.assertNotIn("failure", seen)
                self.assertTrue(seen["ended"], f"still running, state {seen['state']}")
                self.assertEqual(seen["status"], "exit 0")
                self.assertTrue(seen["saved"], "the table was not saved")
                self.assertEqual(seen["table"], kkreplay.FRESH_TABLE)


if __name__ == "__main__":
    unittest.main()
