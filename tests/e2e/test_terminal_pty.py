"""The player's build on a pseudo-terminal of the test's own, started by a
shell that leads the terminal's session and ignores hang-ups, so passes
none on; once the program has ended (or stopped, under job control), the
shell reads a line from the terminal. Checked: the terminal a killed or
stopped program leaves to that shell, the terminal going away with no
SIGHUP for the program, and the character set of the title screen."""

import fcntl
import os
import select
import signal
import struct
import subprocess
import termios
import threading
import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

FRESH = kkreplay.FRESH_TABLE
CLEAR = b"\x1b[H\x1b[2J"
# The program's status and the line the shell reads after it, in the file
# "report" of the work folder. Under job control the program is a job of its
# own, which the shell leaves when it stops; but such a shell ends without a
# report when the terminal it takes back has hung up.
SHELL_LINE = ('trap "" HUP; {job_control}"$0" --here{redirect}; echo "ended $?" >>../report; '
              'read -r line; echo "read $? $line" >>../report')


def read_or_nothing(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def latin1_locale(folder):
    """A locale "xx_XX.ISO-8859-1" made in folder (for LOCPATH) from a
    character map written here, so that no locale sources are needed."""
    charmap, definition = os.path.join(folder, "latin1.map"), os.path.join(folder, "xx.def")
    with open(charmap, "w") as f:
        f.write("<code_set_name> ISO-8859-1\n<comment_char> %\n<escape_char> /\nCHARMAP\n")
        f.writelines(f"<U{byte:04X}> /x{byte:02x}\n" for byte in range(256))
        f.write("END CHARMAP\n")
    with open(definition, "w") as f:
        f.write("LC_CTYPE\nEND LC_CTYPE\n")
    name = "xx_XX.ISO-8859-1"
    # Forced (-c): the categories other than the character type are missing.
    subprocess.run(["localedef", "-c", "-i", definition, "-f", charmap,
                    os.path.join(folder, name)], env={"I18NPATH": folder},
                   capture_output=True, timeout=60)
    if not os.path.exists(os.path.join(folder, name, "LC_CTYPE")):
        raise AssertionError("localedef made no ISO-8859-1 locale")
    return name


class PtyGame:
    """One run of the player's build on a fresh table, on a new 80x25
    pseudo-terminal under SHELL_LINE in dash, with kke2e's environment of the game
    changed by settings (a value None removes the variable); its standard
    output goes to the file "output" of the work folder instead when
    output_to_file."""

    def __init__(self, name, settings=None, x_server=None, work=None, output_to_file=False,
                 job_control=False):
        # A work folder given is the caller's to remove.
        self.own_work = work is None
        self.work = work or kke2e.WorkDir(name)
        self.work.write_table(FRESH)
        self.table_before = os.stat(self.work.table_path())
        env = dict(kke2e.game_env(self.work, x_server), TERM="xterm")
        for variable, value in (settings or {}).items():
            if value is None:
                env.pop(variable, None)
            else:
                env[variable] = value
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ,
                    struct.pack("HHHH", kke2e.ROWS, kke2e.COLUMNS, 0, 0))
        self.output_file = self.work.file("output") if output_to_file else None
        line = SHELL_LINE.format(job_control="set -m; " if job_control else "",
                                 redirect=" >../output" if output_to_file else "")
        self.shell = subprocess.Popen(
            ["dash", "-c", line, kke2e.PLAYERS_GAME], cwd=self.work.game_dir, env=env,
            stdin=self.slave, stdout=self.slave, stderr=self.slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.terminal_output = b""
        self.lock = threading.Lock()
        self.reading = threading.Event()
        self.reading.set()
        self.reader = threading.Thread(target=self._read_output, daemon=True)
        self.reader.start()
        self.program = None

    def output(self):
        """What the program has written to its standard output so far."""
        if self.output_file is not None:
            return read_or_nothing(self.output_file)
        with self.lock:
            return self.terminal_output

    def _read_output(self):
        # A read in progress would keep the terminal open after its close:
        # only what select shows is read, until told to stop.
        while self.reading.is_set():
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:  # the program's side closed
                data = b""
            if not data:
                return
            with self.lock:
                self.terminal_output += data

    def _stop_reading(self):
        self.reading.clear()
        self.reader.join(timeout=kke2e.START_TIMEOUT)

    def wait_for_title(self):
        """Waits for the title screen's lines after the clear; those lines,
        their line ends taken off."""
        def lines():
            lines = self.output().partition(CLEAR)[2].split(b"\n")
            if len(lines) <= len(TITLE_LINES):
                return None
            return [line.rstrip(b"\r") for line in lines[:len(TITLE_LINES)]]
        title = kke2e.wait_until(lines, kke2e.START_TIMEOUT)
        if title is None:
            raise AssertionError("timed out waiting for the title screen; the output: "
                                 f"{self.output()[-2000:]!r}")
        self.program = kke2e.require(kke2e.wait_until(self._child, kke2e.START_TIMEOUT),
                                     "the program's process")
        return title

    def _child(self):
        try:
            with open(f"/proc/{self.shell.pid}/task/{self.shell.pid}/children") as f:
                return int(f.read().split()[0])
        except (OSError, IndexError, ValueError):
            return None

    def wait_for_report(self, start):
        """The shell's report line that begins with start."""
        def line():
            lines = read_or_nothing(self.work.file("report")).decode(errors="replace")
            return next((text for text in lines.splitlines() if text.startswith(start)), None)
        found = kke2e.wait_until(line, kke2e.START_TIMEOUT)
        if found is None:
            raise AssertionError(f"timed out waiting for the shell's line {start!r}; it wrote "
                                 f"{read_or_nothing(self.work.file('report'))!r}")
        return found

    def read_settings(self):
        """The terminal's VMIN and VTIME now."""
        control = termios.tcgetattr(self.slave)[6]
        # Numbers without ICANON, else one-byte strings.
        return tuple(value if isinstance(value, int) else value[0]
                     for value in (control[termios.VMIN], control[termios.VTIME]))

    def type(self, data):
        os.write(self.master, data)

    def hang_up(self):
        """The terminal goes away, as a terminal window closed does."""
        self._stop_reading()
        os.close(self.master)
        self.master = None

    def table_touched(self):
        after = os.stat(self.work.table_path())
        before = self.table_before
        return (before.st_ino, before.st_mtime_ns) != (after.st_ino, after.st_mtime_ns)

    def close(self):
        if self.program is not None and kke2e.running(self.program):
            os.kill(self.program, signal.SIGKILL)
            kke2e.wait_until(lambda: not kke2e.running(self.program), kke2e.START_TIMEOUT)
        self.shell.kill()
        self.shell.wait(timeout=kke2e.START_TIMEOUT)
        self._stop_reading()
        for fd in (self.master, self.slave):
            if fd is not None:
                os.close(fd)
        if self.own_work:
            self.work.remove()


def start(test, name, **options):
    run = PtyGame(name, **options)
    test.addCleanup(run.close)
    return run


class LeftToTheShell(unittest.TestCase):
    """The program killed or stopped at the title keeps the terminal raw, but
    a read there waits for a byte: the shell reads the line typed next, not
    an end of file (which ends an interactive shell, and its window)."""

    def test_shell_reads_the_next_line(self):
        for signum, status in ((signal.SIGKILL, 137), (signal.SIGSTOP, 147)):
            with self.subTest(signal=signum.name):
                run = start(self, "left-" + signum.name, job_control=True)
                run.wait_for_title()
                os.kill(run.program, signum)
                self.assertEqual(run.wait_for_report("ended"), f"ended {status}")
                self.assertEqual(run.read_settings(), (1, 0))
                run.type(b"ok\n")
                self.assertEqual(run.wait_for_report("read"), "read 0 ok")


class HungUpWithoutSignal(unittest.TestCase):
    """The terminal gone while its session's leader ignores the hang-up, so
    that no SIGHUP reaches the program: the program sees it on the terminal
    and ends as on SIGHUP, saved where that saves, with status 0."""

    def test_at_the_title_nothing_is_saved(self):
        run = start(self, "hang-up-title")
        run.wait_for_title()
        run.hang_up()
        self.assertEqual(run.wait_for_report("ended"), "ended 0")
        self.assertEqual(run.work.read_table(), FRESH)
        self.assertFalse(run.table_touched())

    def test_in_a_game_the_table_is_saved(self):
        work = kke2e.WorkDir("hang-up-game")
        self.addCleanup(work.remove)
        # No window manager: the window shows the lights at once, unmanaged.
        x = kke2e.XServer(work, window_manager=False)
        self.addCleanup(x.close)
        run = start(self, "hang-up-game", x_server=x, work=work)
        run.wait_for_title()
        run.type(b" ")
        kke2e.require(kke2e.wait_until(x.lit_lights, kke2e.START_TIMEOUT), "a lit light")
        run.hang_up()
        self.assertEqual(run.wait_for_report("ended"), "ended 0")
        self.assertEqual(run.work.read_table(), FRESH)
        self.assertTrue(run.table_touched(), "the table was not saved")


class TitleCharset(unittest.TestCase):
    """The title in the locale's character set; UTF-8 on a terminal where
    the locale is C or POSIX, whether set or left unset."""

    def test_title_is_written_in_the_charset(self):
        locales = kke2e.WorkDir("locales")
        self.addCleanup(locales.remove)
        latin1 = latin1_locale(locales.path)
        cases = [
            ("no locale", {"LANG": None}, False, "utf-8"),
            ("LANG=C", {"LANG": "C"}, False, "utf-8"),
            ("LC_ALL=POSIX", {"LC_ALL": "POSIX"}, False, "utf-8"),
            ("a locale not installed", {"LANG": "xx_XX.UTF-8"}, False, "utf-8"),
            ("LANG=C.UTF-8", {"LANG": "C.UTF-8"}, False, "utf-8"),
            ("ISO-8859-1", {"LANG": latin1, "LOCPATH": locales.path}, False, "latin-1"),
            ("no locale, output to a file", {"LANG": None}, True, "ascii"),
        ]
        for what, settings, output_to_file, charset in cases:
            with self.subTest(case=what):
                run = start(self, "charset", settings=settings, output_to_file=output_to_file)
                self.assertEqual(run.wait_for_title(),
                                 [line.encode(charset, errors="replace") for line in TITLE_LINES])
                os.kill(run.program, signal.SIGTERM)
                self.assertEqual(run.wait_for_report("ended"), "ended 0")


if __name__ == "__main__":
    unittest.main()
