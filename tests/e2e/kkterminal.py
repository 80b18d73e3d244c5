"""The terminal a program under test runs in: a private tmux server whose
shell runs it once, and the processes it has started."""

import os
import shlex
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from kkwait import START_TIMEOUT, wait_until  # noqa: E402

COLUMNS, ROWS = 80, 25


class Terminal:
    """A private tmux server with one 80x25 UTF-8 pane, in which a shell
    records the terminal's mode, runs the program once in the game folder
    with exactly the environment given, records the mode again and the exit
    status, and then stays without writing anything until the test ends.
    The program runs in the shell line given, where {} stands for it."""

    def __init__(self, work, program, env, line="{}"):
        self.work = work
        self.program = program
        self.socket = work.file("tmux.sock")
        script = work.file("run.sh")
        assignments = " ".join(shlex.quote(f"{k}={v}") for k, v in sorted(env.items()))
        tmux = f"tmux -f /dev/null -S {shlex.quote(self.socket)}"
        with open(script, "w") as f:
            # The terminal goes when the test does, even a test that was killed.
            f.write(f"(while kill -0 {os.getpid()}; do sleep 1; done; {tmux} kill-server)"
                    " >/dev/null 2>&1 &\n"
                    f"cd {shlex.quote(work.game_dir)}\n"
                    # No core file of a program ended by a signal in the game's folder.
                    "ulimit -c 0\n"
                    f"stty -g > {shlex.quote(work.file('stty-before'))}\n"
                    + line.format(f"env -i TERM=\"$TERM\" {assignments} {shlex.quote(program)}")
                    + "\n"
                    "status=$?\n"
                    f"stty -g > {shlex.quote(work.file('stty-after'))}\n"
                    f"echo $status > {shlex.quote(work.file('exit-status'))}\n"
                    "wait\n")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work.path,
                    "LANG": "C.UTF-8", "TERM": "xterm-256color"}
        self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-s", "game",
                  f"sh {shlex.quote(script)}")

    def tmux(self, *args):
        proc = subprocess.run(["tmux", "-f", "/dev/null", "-S", self.socket, *args], env=self.env,
                              capture_output=True, timeout=30)
        if proc.returncode != 0:
            raise AssertionError(f"tmux {args[0]} failed: {proc.stderr.decode(errors='replace')}")
        return proc.stdout

    def lines(self):
        """The pane's rows as text, trailing spaces that were written kept."""
        text = self.tmux("capture-pane", "-p", "-N", "-t", "game").decode("utf-8")
        return text.split("\n")[:ROWS]

    def history_and_lines(self):
        """The rows scrolled or cleared off the pane, then the pane's rows."""
        text = self.tmux("capture-pane", "-p", "-N", "-S", "-", "-t", "game").decode("utf-8")
        return text.split("\n")[:-1]

    def wait_for_lines(self, expected_top):
        """Waits until the pane's first rows are expected_top; the rows."""
        def shown():
            rows = self.lines()
            return rows if rows[:len(expected_top)] == expected_top else None
        return wait_until(shown, START_TIMEOUT) or self.lines()

    def send(self, key):
        self.tmux("send-keys", "-t", "game", key)

    def type(self, text):
        self.tmux("send-keys", "-t", "game", "-l", text)

    def mode(self):
        """The terminal's mode now, as stty -g gives it."""
        tty = self.tmux("display-message", "-p", "-t", "game", "#{pane_tty}").decode().strip()
        proc = subprocess.run(["stty", "-g", "-F", tty], capture_output=True, timeout=30)
        if proc.returncode != 0:
            raise AssertionError(f"stty failed: {proc.stderr.decode(errors='replace')}")
        return proc.stdout.decode()

    def exit_status(self):
        """The program's exit status once it has ended, else None."""
        try:
            with open(self.work.file("exit-status")) as f:
                return int(f.read())
        except (FileNotFoundError, ValueError):
            return None

    def wait_for_exit(self):
        """The exit status, or None when the program has not ended in time."""
        wait_until(lambda: self.exit_status() is not None, START_TIMEOUT)
        return self.exit_status()

    def record_the_end(self, seen):
        """Waits for the program to end; its status, the pane's rows and the
        terminal's modes go into seen."""
        seen["status"] = self.wait_for_exit()
        seen["lines"] = self.lines()
        seen["modes"] = self.modes()

    def modes(self):
        """The terminal's mode (stty -g) before the program and after it;
        None for a record not made."""
        def read(name):
            try:
                with open(self.work.file(name)) as f:
                    return f.read()
            except FileNotFoundError:
                return None
        return read("stty-before"), read("stty-after")

    def close(self):
        # A program still running is ended first, so that nothing of it
        # outlives the test's X server and folder.
        for pid in self._program_pids():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                continue
            wait_until(lambda: not running(pid), START_TIMEOUT)
        subprocess.run(["tmux", "-f", "/dev/null", "-S", self.socket, "kill-server"],
                       env=self.env, capture_output=True, timeout=30)

    def signal_program(self, signum):
        """Sends the signal to the program itself, as another process would;
        false when it is not running."""
        pid = self.program_pid()
        if pid is None:
            return False
        try:
            os.kill(pid, signum)
        except ProcessLookupError:
            return False
        return True

    def program_pid(self):
        """The program's process id while it runs, else None."""
        for pid in self._program_pids():
            try:
                if (running(pid) and
                        os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(self.program)):
                    return pid
            except OSError:
                pass
        return None

    def _program_pids(self):
        """The processes the pane's shell has started, and theirs."""
        try:
            shell = int(self.tmux("display-message", "-p", "-t", "game", "#{pane_pid}"))
        except (AssertionError, ValueError):
            return []
        found, parents = [], [shell]
        while parents:
            parent = parents.pop()
            try:
                with open(f"/proc/{parent}/task/{parent}/children") as f:
                    children = [int(pid) for pid in f.read().split()]
            except (ValueError, OSError):
                continue
            found += children
            parents += children
        return found


def process_state(pid):
    """The process's state letter (S, R, T, Z...), None once it is gone or
    without a process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0]
    except (OSError, TypeError):
        return None


def running(pid):
    """False once the process has ended, also while it waits to be reaped."""
    return process_state(pid) not in (None, "Z")


