"""The README's two commands on a fresh Debian 12, as a new player and a new
developer first run them: the repository cloned into a fresh root, the play
command started there in a terminal with the host's X server, a game played
without a key and left with "e"; then the test command there. Inside that
root this test skips itself, so that the test command run there does not
start it again."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import freshroot  # noqa: E402
from freshroot import kke2e  # noqa: E402
from kke2e import TITLE_LINES, kkreplay  # noqa: E402

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CLONE = "/root/kipinakisa"

# Generous: on a fresh machine the commands download and build everything
# first, and a 2-core machine takes many times as long as a developer's.
# Together well within the ctest time-out, which kills without a warning, so
# that the cleanups run when a command hangs.
PLAY_TIMEOUT = 2400
TEST_TIMEOUT = 5400


class Ended(Exception):
    """The test was sent SIGTERM: an exception, so that the cleanups still run."""


def end_on_sigterm():
    def handler(signum, frame):
        raise Ended(f"ended by signal {signum}")
    signal.signal(signal.SIGTERM, handler)


def wait_for_title_or_exit(term, timeout):
    return kke2e.wait_until(lambda: term.lines()[:len(TITLE_LINES)] == TITLE_LINES
                            or term.exit_status() is not None, timeout, interval=1)


def game_packages():
    """The packages the play command installs, as the setup script lists them."""
    listed = subprocess.run(["bash", "-c", 'source tools/setup.sh && echo "${KK_BUILD_PACKAGES[@]}"'],
                            cwd=SOURCE_DIR, check=True, capture_output=True, text=True, timeout=60)
    return set(listed.stdout.split())


def keep_pane(term, work, name):
    """The whole pane with its history, kept in the work folder; its path."""
    try:
        return work.keep(name, "\n".join(term.history_and_lines()).encode())
    except AssertionError:
        return None


@freshroot.makes_fresh_roots
class FirstRun(kke2e.GameTestCase):
    @classmethod
    def setUpClass(cls):
        end_on_sigterm()
        cls.seen = {}
        cls.expected = freshroot.screens_of_a_game_without_keys()
        cls.work = kke2e.WorkDir("fresh-root")
        cls.addClassCleanup(cls.work.remove)
        cls.root = cls.enterClassContext(freshroot.FreshRoot())
        cls.root.clone(SOURCE_DIR, CLONE)
        cls.play()
        cls.run_test_command()

    @classmethod
    def play(cls):
        seen, expected, work = cls.seen, cls.expected, cls.work
        x = kke2e.XServer(work)
        cls.addClassCleanup(x.close)
        chosen_before = cls.root.packages_chosen()
        started = time.monotonic()
        term = cls.root.terminal(work, ["tools/play.sh"], freshroot.game_env(DISPLAY=x.display), cwd=CLONE)
        cls.addClassCleanup(term.close)
        wait_for_title_or_exit(term, PLAY_TIMEOUT)
        seen["play time"] = time.monotonic() - started
        seen["title"] = term.lines()
        seen["packages the play command chose"] = cls.root.packages_chosen() - chosen_before
        table = cls.root.inside(os.path.join(CLONE, "enkat.enk"))
        seen["fresh table"] = freshroot.read_file(table)
        if seen["title"] != kke2e.title_then():
            seen["play pane"] = keep_pane(term, work, "play-pane.txt")
            return
        made = os.stat(table)
        term.send("Space")
        kke2e.require(x.wait_for_full_screen_window(), "the full-screen window")
        seen["over"] = x.match_screen(expected["over"], "over", timeout=kke2e.START_TIMEOUT)
        seen["prompt"] = x.match_screen(expected["prompt"], "prompt")
        x.key("e")
        seen["status"] = term.wait_for_exit()
        seen["windows at the end"] = x.game_windows()
        seen["lines at the end"] = term.lines()
        seen["modes"] = term.modes()
        written = os.stat(table)
        seen["table written"] = (made.st_ino, made.st_mtime_ns) != (written.st_ino, written.st_mtime_ns)
        seen["table"] = freshroot.read_file(table)
        print(f"fresh root: the play command showed the title after {seen['play time']:.0f} s",
              flush=True)

    @classmethod
    def run_test_command(cls):
        seen = cls.seen
        work = kke2e.WorkDir("fresh-root-tests")
        cls.addClassCleanup(work.remove)
        started = time.monotonic()
        term = cls.root.terminal(work, ["tools/test.sh"], freshroot.game_env(), cwd=CLONE, x_socket=False)
        cls.addClassCleanup(term.close)
        kke2e.wait_until(lambda: term.exit_status() is not None, TEST_TIMEOUT, interval=1)
        seen["test time"] = time.monotonic() - started
        seen["test status"] = term.exit_status()
        if seen["test status"] != 0:
            seen["test pane"] = keep_pane(term, work, "test-pane.txt")
            log = cls.root.inside(os.path.join(CLONE, "build", "Testing", "Temporary", "LastTest.log"))
            if os.path.exists(log):
                shutil.copy(log, work.file("LastTest.log"))
                work.kept = True
        print(f"fresh root: the test command ended with {seen['test status']} after "
              f"{seen['test time']:.0f} s", flush=True)

    def test_play_command_builds_and_shows_the_title(self):
        self.assertEqual(self.seen["title"], kke2e.title_then(),
                         f"the terminal's history is in {self.seen.get('play pane')}")
        self.assertEqual(self.seen["fresh table"], kkreplay.FRESH_TABLE)

    def test_play_command_installs_only_the_games_packages(self):
        self.assertEqual(self.seen["packages the play command chose"], game_packages())

    def test_a_game_without_keys_ends_after_ten_lights(self):
        self.assertIn("over", self.seen, "the game did not start")
        self.assertScreen("over")
        self.assertScreen("prompt")

    def test_e_ends_with_moi_and_writes_the_table(self):
        self.assertIn("status", self.seen, "the game did not start")
        self.assertEqual(self.seen["status"], 0)
        self.assertEqual(self.seen["windows at the end"], [])
        self.assertEqual(self.seen["lines at the end"], kke2e.title_then("MOI"))
        self.assertTrue(self.seen["table written"])
        self.assertEqual(self.seen["table"], kkreplay.FRESH_TABLE)
        self.assertModeRestored()

    def test_test_command_passes(self):
        self.assertEqual(self.seen["test status"], 0,
                         f"the terminal's history is in {self.seen.get('test pane')}")


if __name__ == "__main__":
    unittest.main()
