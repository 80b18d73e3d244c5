"""Drives the real program as a player does: started from a shell in a tmux
terminal (kkterminal), its window on a private X server with or without a
window manager (kkdisplay), keys typed with xdotool, the screen read with
xwd, and where the program is read from its trace (kktrace). A scenario
that fails keeps its folder, with the terminal, the windows and the trace,
in the build tree and names it."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

for _shared in ("harness", "game"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", _shared))
import kkreplay  # noqa: E402,F401  (the replay tool's runner, shared with the whole-game tests)
from kkdisplay import (LIGHT_CENTRES, LIT_COLOURS, Screen, Weston, XServer,  # noqa: E402,F401
                       end_with_this_process, game_windows, hold_displays_of_other_namespaces,
                       pixel, xwd_rgb)
from kkshots import HEIGHT, WIDTH, differing_pixels, placed, png_rgb, replay_shots  # noqa: E402,F401
from kkterminal import COLUMNS, ROWS, Terminal, process_state, running  # noqa: E402,F401
from kktrace import Trace, any_light_on, light_on, op  # noqa: E402,F401
from kkwait import (SCREEN_TIMEOUT, START_TIMEOUT, describers, require,  # noqa: E402,F401
                    timed_out, wait_until)

PLAYERS_GAME = os.path.join(kkreplay.BINARY_DIR, "kipinakisa")
# The shell line of the player's build on the table of the game folder.
HERE = "{} --here"
PLAY_COMMAND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "play.sh")
FIXED_LIGHTS_GAME = os.environ.get(
    "KK_E2E_GAME", os.path.join(kkreplay.BINARY_DIR, "tests", "e2e", "kipinakisa-fixed-lights"))
# Where the folders of failed scenarios are kept, out of the temporary folder.
FAILURES = os.path.join(kkreplay.BINARY_DIR, "test-failures")

TITLE_LINES = [
    "",
    " " * 31 + "KIPINÄKISA",
    " " * 25 + "Tekijä: NAPPI PAINAJA",
    "",
    "Pelin idea on yksinkertainen: Kuvaruudulla on neljä valoa, jotka syttyvät",
    "sattuman varaisessa järjestyksessä koko ajan nopeammassa ja nopeammassa",
    "tahdissa. Valon syttyessä kuuluu samalla sitä vastaava ääni. Sinun pitää",
    "painaa valoa vastaavaa nappia aina valon syttyessä. Valon yksi syttyessä",
    "painat 1, valon kaksi syttyessä 2 jne. Jos painat väärää nappia tai kymmenen",
    "valoa on ehtinyt syttyä ennen napin painallusta, peli loppuu. Jokaisesta ",
    "oikeasta painalluksesta saat yhden pisteen.",
    "",
    "Paina nappia päästäksesi peliin.",
]



def title_then(*lines):
    """The pane's rows: the title screen, these lines below it, the rest empty."""
    return TITLE_LINES + list(lines) + [""] * (ROWS - len(TITLE_LINES) - len(lines))


def wait_for_title(term, trace=None):
    """The pane's rows once the title screen is shown, and with a trace the
    program waits for the title's key."""
    if trace is not None:
        trace.next("the wait for the title's key", op("wait_key"))
    rows = term.wait_for_lines(TITLE_LINES)
    return require(rows[:len(TITLE_LINES)] == TITLE_LINES and rows, "the title screen")


@contextlib.contextmanager
def held(term):
    """The program stopped while the body runs: its window keeps the frame
    it showed, for a look at a moment shorter than a look may take."""
    require(term.signal_program(signal.SIGSTOP), "the running program, to hold it")
    try:
        yield
    finally:
        term.signal_program(signal.SIGCONT)


def game_then_name(game_keys, name, last_key, more=()):
    """The replay's keys of a game from the title: Space, then game_keys one
    a round from the first; the name typed a letter each 100 ms from 1 s
    after the game-over signal, and Enter; last_key 3 s after the signal;
    more (time, key) entries among them. The keys and the times they were
    placed at (kkreplay.GameTimes)."""
    times = GameTimes(len(game_keys))
    keys = [(0, "Space")] + [(times.starts[n], key) for n, key in enumerate(game_keys)]
    keys += [(times.typed(i), key) for i, key in enumerate(list(name) + ["Enter"])]
    keys.append((times.last, last_key))
    keys += list(more)
    keys.sort(key=lambda entry: entry[0])
    return keys, times


class GameTimes:
    """The replay's times in a game of rounds rounds that game_then_name
    plays: each round's start, the end of the game-over signal, the letter
    typed after count letters, the last key."""

    def __init__(self, rounds):
        self.starts = kkreplay.round_starts(0, rounds)
        self.end = self.starts[rounds] + kkreplay.BUZZER_MS
        self.prompt = self.typed(0)
        self.last = self.end + 3000

    def typed(self, count):
        return self.end + 1000 + 100 * count


class WorkDir:
    """A fresh folder for one scenario: the game's own folder inside it holds
    nothing but the score file. Kept, moved into the build tree, when
    something was saved for a look."""

    def __init__(self, name):
        self.path = tempfile.mkdtemp(prefix=f"kk-e2e-{name}-")
        # Where the build tree is not the tester's, the folder stays where it is.
        self.kept_path = (os.path.join(FAILURES, os.path.basename(self.path))
                          if os.access(kkreplay.BINARY_DIR, os.W_OK) else self.path)
        self.game_dir = os.path.join(self.path, "game")
        os.mkdir(self.game_dir)
        self.runtime_dir = os.path.join(self.path, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.kept = False

    def file(self, name):
        return os.path.join(self.path, name)

    def keep(self, name, data):
        """Saves data for a look; the path it will be kept at."""
        self.kept = True
        with open(self.file(name), "wb") as f:
            f.write(data)
        return os.path.join(self.kept_path, name)

    def write_table(self, table):
        with open(self.table_path(), "wb") as f:
            f.write(table)

    def table_path(self):
        return os.path.join(self.game_dir, "enkat.enk")

    def read_table(self):
        with open(self.table_path(), "rb") as f:
            return f.read()

    def remove(self):
        if self.kept and self.kept_path == self.path:
            return
        if self.kept:
            os.makedirs(FAILURES, exist_ok=True)
            shutil.rmtree(self.kept_path, ignore_errors=True)
            # Sockets and the runtime folder are of no use for a look.
            shutil.copytree(self.path, self.kept_path, symlinks=True,
                            ignore=lambda folder, names: [
                                n for n in names if n in ("runtime", "tmux.sock")])
        shutil.rmtree(self.path, ignore_errors=True)


def replay(keys, lights, shots_at=None, shots_before=None):
    """Runs the replay tool on keys, with a fresh score file. Gives the
    screenshots asked for by name, each the one taken at the virtual time in
    shots_at or the last one taken before the time in shots_before, and the
    score file the run left."""
    shots, table = replay_shots(keys, lights)
    screens = {name: next(rgb for t, rgb in shots if t == time)
               for name, time in (shots_at or {}).items()}
    screens.update({name: [rgb for t, rgb in shots if t < time][-1]
                    for name, time in (shots_before or {}).items()})
    return screens, table


def game_env(work, x_server=None, lights=None, trace=None):
    """The environment of the program under test: a UTF-8 locale, a
    session's runtime folder as a desktop login has one, no sound device
    needed, the display when there is one, the lights and the trace file of
    the test build, and the sanitizers' settings of the test's own
    environment."""
    env = {"PATH": "/usr/bin:/bin", "HOME": work.path, "LANG": "C.UTF-8",
           "XDG_RUNTIME_DIR": work.runtime_dir, "SDL_AUDIODRIVER": "dummy"}
    env.update({name: value for name, value in os.environ.items()
                if name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")})
    if x_server is not None:
        env["DISPLAY"] = x_server.display
    if lights is not None:
        env["KK_E2E_LIGHTS"] = lights
    if trace is not None:
        env["KIPINAKISA_TRACE"] = trace
    return env


class Scenario:
    """One run of the program: a work folder with the score file (none when
    table is None), an X server of the size, with or without the window
    manager, unless with_display is false, and the program in the terminal,
    in the shell line given, with game_env's environment unless env(work)
    gives another. The test build writes its trace, read by self.trace.
    While it lasts, a time-out of its thread describes it."""

    def __init__(self, name, program, table, lights=None, with_display=True, line="{}",
                 window_manager=True, size=(WIDTH, HEIGHT), env=None):
        self.work = WorkDir(name)
        self.x = self.term = None
        self.trace = Trace(self.work.file("trace.jsonl")) if program == FIXED_LIGHTS_GAME else None
        describers().append(self.describe)
        try:
            if table is not None:
                self.work.write_table(table)
            if with_display:
                self.x = XServer(self.work, size, window_manager)
            env = (env(self.work) if env is not None else
                   game_env(self.work, self.x, lights, self.trace and self.trace.path))
            self.term = Terminal(self.work, program, env, line)
        except BaseException:
            self.close()
            raise

    def describe(self):
        """What the run shows now, in a few lines; everything is kept in the
        folder named."""
        self.work.kept = True
        parts = []
        if self.trace is not None:
            parts.append("the trace's last events:\n  " + "\n  ".join(self.trace.last()
                                                                       or ["(none)"]))
        if self.term is not None:
            try:
                rows = [row for row in self.term.lines() if row.strip()]
                status = self.term.exit_status()
            except (AssertionError, OSError, subprocess.SubprocessError) as failure:
                rows, status = [f"(no terminal: {failure})"], None
            parts.append("the terminal's rows:\n  " + "\n  ".join(rows or ["(empty)"]))
            parts.append(f"the program's exit status: {status}")
        if self.x is not None:
            parts.append(f"the game's windows shown: {self.x.game_windows()}")
        parts.append(f"the terminal, the X window list and the trace are kept in "
                     f"{self.work.kept_path}")
        return "\n".join(parts)

    def save_for_a_look(self):
        """The terminal's rows with their history and the X window list into
        the folder, which is kept."""
        self.work.kept = True
        if self.term is not None:
            try:
                with open(self.work.file("terminal.txt"), "w") as f:
                    f.write("\n".join(self.term.history_and_lines()) + "\n")
            except (AssertionError, OSError, subprocess.SubprocessError):
                pass
        if self.x is not None:
            with open(self.work.file("windows.txt"), "w") as f:
                f.write(self.x.x("xwininfo", "-root", "-tree", check=False))

    def close(self):
        if self.describe in describers():
            describers().remove(self.describe)
        if self.work.kept:
            self.save_for_a_look()
        for part in (self.term, self.x):
            if part is not None:
                part.close()
        self.work.remove()


def set_up(test_class, name, program, table, lights=None, with_display=True, line="{}",
           size=(WIDTH, HEIGHT), window_manager=True, env=None):
    """Starts a scenario for a test class, ended by the class's cleanups; kept
    for a look when one of the class's tests fails."""
    scenario = Scenario(name, program, table, lights, with_display, line,
                        window_manager=window_manager, size=size, env=env)

    def close():
        if getattr(test_class, "failed", False):
            scenario.work.kept = True
            print(f"\n{test_class.__name__}: " + scenario.describe(), file=sys.stderr)
        scenario.close()
    test_class.addClassCleanup(close)
    test_class.work, test_class.x, test_class.term = scenario.work, scenario.x, scenario.term
    test_class.trace = scenario.trace


def record_the_end(test_class, seen):
    """How the program ended: its status, the terminal's rows and modes, the
    windows left and the score file; test_class (or a run) has the
    scenario's parts."""
    test_class.term.record_the_end(seen)
    if test_class.x is not None:
        seen["windows"] = test_class.x.game_windows()
    seen["table"] = test_class.work.read_table()


class GameTestCase(unittest.TestCase):
    """Checks of what a scenario's setUpClass saw, kept in seen. A failed
    check keeps the scenario for a look."""

    seen = {}

    def run(self, result=None):
        problems = (lambda: len(result.failures) + len(result.errors)) if result else (lambda: 0)
        before = problems()
        outcome = super().run(result)
        if problems() > before:
            type(self).failed = True
        return outcome

    def assertScreen(self, name):
        equal, differing, saved = self.seen[name]
        if not equal:
            self.fail(f"{name}: {differing} pixels differ from the replay's; the screen is in {saved}")

    def assertModeRestored(self):
        before, after = self.seen["modes"]
        self.assertIsNotNone(before)
        self.assertEqual(after, before, "the terminal's mode after the program")
