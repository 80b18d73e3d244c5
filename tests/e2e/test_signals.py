"""The program's surroundings acting on it, in one table of cases: signals
from other processes in every phase of a run, the terminal's stop and
continue, standard output whose reader has gone, standard input that is not
the terminal, and the X connection lost. Each case is one run of the test
build, started as a shell starts a job and driven through the terminal's
keys to its phase; what is checked is how it ended: its status, the lines
left in the terminal, the terminal's mode and the score file. The cases run
a few at a time."""

import concurrent.futures
import dataclasses
import os
import shlex
import signal
import time
import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

LIGHTS = "1"
PARTIAL, REST = "Vi", "lle"
FRESH = kkreplay.FRESH_TABLE
UNTOUCHED = "untouched"  # the score file as it was, not even rewritten
AS_A_JOB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "as_a_job.py")
JOB_LINE = f"python3 {shlex.quote(AS_A_JOB)} ../ended {{}}"
# Generous: a stuck program must stay stuck this long to count as stuck.
STUCK_SECONDS = 3
# Runs at the same time, no more than the cores: each has its own X server,
# window manager and program, and a game must be seen while its lights go.
AT_ONCE = min(4, len(os.sched_getaffinity(0)))


def with_name(name):
    """The fresh table with the game's point under the name in row 1."""
    return b"1\r\n" + name.encode() + b"\r\n" + b"0\r\n\r\n" * 9


def replay_screens():
    """The replay's screens of the same game: the name prompt, the first
    letters typed, and the list with the replay prompt."""
    keys, times = kke2e.game_then_name("1x", PARTIAL + REST, "e")
    screens, _ = kke2e.replay(keys, LIGHTS, shots_before={
        "name entry": times.prompt, "typed": times.typed(len(PARTIAL)), "prompt": times.last})
    return screens


class Run:
    """One run of the test build, brought to a phase: "start" (the program
    started), "title", "game" (a light lit), "name entry" (the first letters
    of a name typed), "prompt" (the name entered, the replay prompt shown) or
    "next game" (a light lit in the game played after it)."""

    def __init__(self, label, screens, case):
        self.screens = screens
        self.title_in_terminal = case.last_line is not None
        self.scenario = kke2e.Scenario(label, kke2e.FIXED_LIGHTS_GAME, FRESH, LIGHTS,
                                       case.phase not in ("start", "title"), case.line,
                                       case.window_manager)
        self.work, self.x, self.term = self.scenario.work, self.scenario.x, self.scenario.term
        self.trace = self.scenario.trace
        self.seen = {}

    def to(self, phase):
        term = self.term
        if phase == "start":
            return
        if not self.title_in_terminal:
            # Standard output elsewhere: the program has started once it has
            # put the terminal in raw mode.
            before = kke2e.require(kke2e.wait_until(lambda: term.modes()[0], kke2e.START_TIMEOUT),
                                   "the mode before the program")
            kke2e.require(kke2e.wait_until(lambda: term.mode() != before, kke2e.START_TIMEOUT),
                          "raw mode")
        else:
            kke2e.wait_for_title(term, self.trace)
        if phase == "title":
            return
        term.send("Space")
        self.trace.next("a lit light", kke2e.any_light_on)
        # The screen shows the window at scale 1 once a light shows, with a
        # window manager or without.
        kke2e.require(kke2e.wait_until(self.x.lit_lights, kke2e.START_TIMEOUT),
                      "a lit light on the screen")
        if phase == "game":
            return
        # The first key answers the first light whenever it is read; x is
        # wrong in any round.
        term.type("1x")
        self.expect_screen("name entry")
        term.type(PARTIAL)
        self.expect_screen("typed")
        if phase == "name entry":
            return
        term.type(REST)
        term.send("Enter")
        self.expect_screen("prompt")
        if phase == "prompt":
            return
        term.send("k")
        kke2e.require(kke2e.wait_until(self.x.lit_lights, kke2e.START_TIMEOUT),
                      "a lit light in the next game")

    def expect_screen(self, name):
        equal, differing, saved = self.x.match_screen(self.screens[name], name,
                                                      timeout=2 * kke2e.SCREEN_TIMEOUT)
        kke2e.require(equal, f"the {name} screen ({differing} pixels differ, see {saved})")

    def signal(self, signum):
        kke2e.require(self.term.signal_program(signum), "the running program")

    def program_state(self):
        """The program's process state letter (S, R, T...), None once it has ended."""
        return kke2e.process_state(self.term.program_pid())

    def record_the_end(self):
        seen, work = self.seen, self.work
        kke2e.record_the_end(self, seen)
        try:
            with open(work.file("ended")) as f:
                seen["ended"] = f.read().strip()
        except FileNotFoundError:
            seen["ended"] = None
        seen["files"] = sorted(os.listdir(work.game_dir))
        try:
            with open(work.file("stderr"), "rb") as f:
                seen["stderr"] = f.read()
        except FileNotFoundError:
            seen["stderr"] = None


# What is done to the running program.

def send(signum):
    def act(run):
        run.signal(signum)
    return act


def twice_while_stuck(signum):
    """The X server stopped, so that the program hangs in its next frame;
    the signal, which it cannot act on, and the same signal again."""
    def act(run):
        os.kill(run.x.xvfb.pid, signal.SIGSTOP)
        try:
            time.sleep(STUCK_SECONDS)
            run.signal(signum)
            time.sleep(STUCK_SECONDS)
            kke2e.require(run.term.program_pid() is not None, "the program stuck after one signal")
            run.signal(signum)
            kke2e.wait_until(lambda: run.term.program_pid() is None, kke2e.START_TIMEOUT)
        finally:
            os.kill(run.x.xvfb.pid, signal.SIGCONT)
    return act


def close_together(first, second):
    """Two requests to end 1 ms apart, as at a logout: the second adds nothing.
    On a busy machine the sleep may outlast the program, which the first has
    ended already: the second then finds nothing to end."""
    def act(run):
        pid = kke2e.require(run.term.program_pid(), "the running program")
        os.kill(pid, first)
        time.sleep(0.001)
        try:
            os.kill(pid, second)
        except ProcessLookupError:
            pass
    return act


def hang_ups_then_term_while_stuck(run):
    """The X server stopped; a hang-up, another that only asks again, and a
    termination that finds the first unanswered."""
    os.kill(run.x.xvfb.pid, signal.SIGSTOP)
    try:
        time.sleep(STUCK_SECONDS)
        run.signal(signal.SIGHUP)
        time.sleep(STUCK_SECONDS)
        run.signal(signal.SIGHUP)
        kke2e.require(run.term.program_pid() is not None, "the program stuck after two hang-ups")
        run.signal(signal.SIGTERM)
        kke2e.wait_until(lambda: run.term.program_pid() is None, kke2e.START_TIMEOUT)
    finally:
        os.kill(run.x.xvfb.pid, signal.SIGCONT)


def stop_and_continue(run):
    """SIGTSTP, the mode while stopped, SIGCONT, the mode then, and e."""
    raw = run.term.mode()
    run.signal(signal.SIGTSTP)
    kke2e.require(kke2e.wait_until(lambda: run.program_state() == "T", kke2e.START_TIMEOUT),
                  "the program stopped")
    run.seen["mode while stopped"] = run.term.mode()
    run.signal(signal.SIGCONT)
    run.seen["raw again"] = kke2e.wait_until(lambda: run.term.mode() == raw, kke2e.START_TIMEOUT)
    run.term.send("e")


READER = "sleep 2"  # the pipe's reader, which reads nothing and ends


def quit_after_the_reader_has_gone(run):
    def reader_running():
        def command(pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    return f.read().rstrip(b"\0").split(b"\0")
            except OSError:
                return None
        return any(command(pid) == READER.encode().split()
                   for pid in run.term._program_pids() if kke2e.running(pid))
    kke2e.require(kke2e.wait_until(lambda: not reader_running(), kke2e.START_TIMEOUT),
                  "the pipe's reader to end")
    run.term.send("e")


def end_the_x_server(run):
    run.x.xvfb.terminate()


def x_client(*command):
    """An X client acting on the game's window, the one that fills the screen."""
    def act(run):
        x = run.x
        window = kke2e.require(
            next((w for w in x.game_windows() if x.geometry(w) == (0, 0, kke2e.WIDTH, kke2e.HEIGHT)),
                 None), "the game's window")
        x.x(*command, window)
    return act


def nothing(run):
    pass


@dataclasses.dataclass
class Case:
    """What is done in which phase, and how the program should end: "exit N"
    or "signal N"; the line left under the title ("" for none, None for
    nothing at all in the terminal: no title either); the score file."""

    what: str
    phase: str
    act: object
    ended: str
    last_line: str
    table: object
    line: str = JOB_LINE  # the shell line the program runs in
    window_manager: bool = True


def killed(signum):
    return f"signal {int(signum)}"


def signal_cases():
    cases = []
    saved = {"title": UNTOUCHED, "game": FRESH, "name entry": with_name(PARTIAL),
             "prompt": with_name(PARTIAL + REST)}
    for phase in ("title", "game", "name entry", "prompt"):
        for signum in (signal.SIGTERM, signal.SIGHUP):
            cases.append(Case(signum.name, phase, send(signum), "exit 0", "MOI", saved[phase]))
        cases.append(Case("SIGINT", phase, send(signal.SIGINT), "exit 255", "^C", UNTOUCHED))
        cases.append(Case("SIGQUIT", phase, send(signal.SIGQUIT), killed(signal.SIGQUIT), "",
                          UNTOUCHED))
    # Every other signal whose default ends a program.
    for signum in (signal.SIGILL, signal.SIGTRAP, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE,
                   signal.SIGUSR1, signal.SIGSEGV, signal.SIGUSR2, signal.SIGALRM,
                   signal.SIGSTKFLT, signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM,
                   signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGSYS, signal.SIGRTMIN,
                   signal.SIGRTMAX):
        cases.append(Case(signal.Signals(signum).name, "title", send(signum), killed(signum), "",
                          UNTOUCHED))
    cases.append(Case("SIGUSR1", "game", send(signal.SIGUSR1), killed(signal.SIGUSR1), "",
                      UNTOUCHED))
    # The first of two close together is acted on.
    for first, second, ended, last, table in (
            (signal.SIGHUP, signal.SIGTERM, "exit 0", "MOI", saved["prompt"]),
            (signal.SIGTERM, signal.SIGTERM, "exit 0", "MOI", saved["prompt"]),
            (signal.SIGTERM, signal.SIGINT, "exit 0", "MOI", saved["prompt"]),
            (signal.SIGINT, signal.SIGTERM, "exit 255", "^C", UNTOUCHED)):
        cases.append(Case(f"{first.name} and {second.name} 1 ms apart", "prompt",
                          close_together(first, second), ended, last, table))
    return cases


STOP_AND_CONTINUE = "SIGTSTP, SIGCONT, e"
NOT_THE_TERMINAL = ("input /dev/null", "input another session's terminal")


def other_cases():
    return [
        Case("SIGTERM twice, stuck", "game", twice_while_stuck(signal.SIGTERM),
             killed(signal.SIGTERM), "", UNTOUCHED),
        Case("SIGINT twice, stuck", "game", twice_while_stuck(signal.SIGINT),
             killed(signal.SIGINT), "", UNTOUCHED),
        # The first game's row is saved before the second ends the program
        # stuck in the next game; a break saves nothing.
        Case("SIGTERM twice, stuck", "next game", twice_while_stuck(signal.SIGTERM),
             killed(signal.SIGTERM), "", with_name(PARTIAL + REST)),
        Case("SIGHUP twice, then SIGTERM, stuck", "next game", hang_ups_then_term_while_stuck,
             killed(signal.SIGTERM), "", with_name(PARTIAL + REST)),
        Case("SIGINT twice, stuck", "next game", twice_while_stuck(signal.SIGINT),
             killed(signal.SIGINT), "", UNTOUCHED),
        Case(STOP_AND_CONTINUE, "prompt", stop_and_continue, "exit 0", "MOI",
             with_name(PARTIAL + REST)),
        Case("output's reader gone, e", "prompt", quit_after_the_reader_has_gone, "exit 0", None,
             with_name(PARTIAL + REST), line=f"{JOB_LINE} | {READER}"),
        Case("X server ended", "name entry", end_the_x_server, "exit 0", "MOI",
             with_name(PARTIAL)),
        Case("window's client killed", "prompt", x_client("xdotool", "windowkill"), "exit 0",
             "MOI", with_name(PARTIAL + REST)),
        Case("window destroyed", "game", x_client("xdotool", "windowclose"), "exit 0", "MOI",
             FRESH),
        Case("window destroyed, no window manager", "name entry",
             x_client("xdotool", "windowclose"), "exit 0", "MOI", with_name(PARTIAL),
             window_manager=False),
        Case(NOT_THE_TERMINAL[0], "start", nothing, "exit 1", None, UNTOUCHED,
             line="{} </dev/null 2>../stderr; echo exit $? >../ended"),
        Case(NOT_THE_TERMINAL[1], "start", nothing, "exit 1", None, UNTOUCHED,
             line="setsid {} 2>../stderr; echo exit $? >../ended"),
    ]


CASES = signal_cases() + other_cases()


def play_case(case, screens):
    label = "".join(c if c.isalnum() else "-" for c in f"{case.what}-{case.phase}")
    try:
        run = Run(label, screens, case)
    except AssertionError as failure:
        return {"failure": str(failure)}
    try:
        run.seen["before"] = os.stat(run.work.table_path())
        run.to(case.phase)
        case.act(run)
        run.record_the_end()
        after = os.stat(run.work.table_path())
        before = run.seen["before"]
        run.seen["touched"] = (before.st_ino, before.st_mtime_ns) != (after.st_ino, after.st_mtime_ns)
    except AssertionError as failure:
        run.seen["failure"] = str(failure)
    finally:
        run.scenario.close()
    return run.seen


class Surroundings(kke2e.GameTestCase):
    @classmethod
    def setUpClass(cls):
        screens = replay_screens()
        with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
            runs = [pool.submit(play_case, case, screens) for case in CASES]
            cls.results = [(case, run.result()) for case, run in zip(CASES, runs)]

    def for_each_case(self, check):
        """check(case, seen) for every case, each in a subtest of its own."""
        for case, seen in self.results:
            with self.subTest(case=f"{case.what} at {case.phase}"):
                if "failure" in seen:
                    self.fail(seen["failure"])
                check(case, seen)

    def test_ends_as_it_should(self):
        self.for_each_case(lambda case, seen: self.assertEqual(seen["ended"], case.ended))

    def test_terminal_is_back_in_its_mode(self):
        def check(case, seen):
            before, after = seen["modes"]
            self.assertIsNotNone(before)
            self.assertEqual(after, before)
        self.for_each_case(check)

    def test_lines_left_in_the_terminal(self):
        def check(case, seen):
            last = case.last_line
            if last is None:
                self.assertEqual(seen["lines"], [""] * kke2e.ROWS)
            else:
                self.assertEqual(seen["lines"], kke2e.title_then(*([last] if last else [])))
        self.for_each_case(check)

    def test_score_file(self):
        def check(case, seen):
            table = case.table
            self.assertEqual(seen["files"], ["enkat.enk"])
            if table == UNTOUCHED:
                self.assertEqual(seen["table"], FRESH)
                self.assertFalse(seen["touched"])
            else:
                self.assertEqual(seen["table"], table)
        self.for_each_case(check)

    def seen_in(self, what):
        """What the case of that name saw; it must have run to its end."""
        seen = next(seen for case, seen in self.results if case.what == what)
        self.assertNotIn("failure", seen)
        return seen

    def test_stop_gives_the_terminal_back_and_continue_takes_it_again(self):
        seen = self.seen_in(STOP_AND_CONTINUE)
        self.assertEqual(seen["mode while stopped"], seen["modes"][0])
        self.assertTrue(seen["raw again"], "the terminal not raw again after the continue")

    def test_input_that_is_not_the_terminal_is_refused_in_one_line(self):
        for what in NOT_THE_TERMINAL:
            with self.subTest(case=what):
                self.assertEqual(self.seen_in(what)["stderr"],
                                 b"kipinakisa: standard input is not a terminal\n")


if __name__ == "__main__":
    unittest.main()
