"""Drives the real program as a player does: started from a shell in a tmux
terminal, its window on a private X server with or without a window manager,
keys typed with xdotool, the screen read with xwd."""

import ctypes
import os
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
import kkreplay  # noqa: E402  (the replay tool's runner, shared with the whole-game tests)

PLAYERS_GAME = os.path.join(kkreplay.BINARY_DIR, "kipinakisa")
# The shell line of the player's build on the table of the game folder.
HERE = "{} --here"
PLAY_COMMAND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "play.sh")
FIXED_LIGHTS_GAME = os.environ.get(
    "KK_E2E_GAME", os.path.join(kkreplay.BINARY_DIR, "tests", "e2e", "kipinakisa-fixed-lights"))

PR_SET_PDEATHSIG = 1

WIDTH, HEIGHT = 640, 480
COLUMNS, ROWS = 80, 25
LIGHT_CENTRES = [(90, 100), (245, 100), (400, 100), (555, 100)]
LIT_COLOURS = [kkreplay.ega_rgb(c) for c in (2, 1, 4, 62)]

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


# Generous: a loaded 2-core machine running other tests beside these starts
# X servers, windows and programs many times slower than an idle one.
START_TIMEOUT = 180
SCREEN_TIMEOUT = 60


def wait_until(condition, timeout, interval=0.02):
    """The first true value of condition(), or None when timeout seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


def require(value, what):
    if not value:
        raise AssertionError(f"timed out waiting for {what}")
    return value


class WorkDir:
    """A fresh folder for one scenario: the game's own folder inside it holds
    nothing but the score file. Kept when something was saved for a look."""

    def __init__(self, name):
        self.path = tempfile.mkdtemp(prefix=f"kk-e2e-{name}-")
        self.game_dir = os.path.join(self.path, "game")
        os.mkdir(self.game_dir)
        self.runtime_dir = os.path.join(self.path, "runtime")
        os.mkdir(self.runtime_dir, 0o700)
        self.kept = False

    def file(self, name):
        return os.path.join(self.path, name)

    def keep(self, name, data):
        self.kept = True
        with open(self.file(name), "wb") as f:
            f.write(data)
        return self.file(name)

    def write_table(self, table):
        with open(self.table_path(), "wb") as f:
            f.write(table)

    def table_path(self):
        return os.path.join(self.game_dir, "enkat.enk")

    def read_table(self):
        with open(self.table_path(), "rb") as f:
            return f.read()

    def remove(self):
        if not self.kept:
            shutil.rmtree(self.path, ignore_errors=True)


def end_with_this_process():
    """For a child's preexec_fn: the child gets SIGTERM when the test ends,
    even a test that was killed."""
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Screen:
    """What a screen of width x height shows, read by screen(); a failed
    comparison is saved in the work folder."""

    work = None
    width, height = WIDTH, HEIGHT

    def screen(self):
        raise NotImplementedError

    def save_png(self, rgb, name):
        """Writes RGB bytes as a PNG in the work folder and keeps the folder."""
        path = self.work.keep(name + ".rgb", rgb)
        png = self.work.file(name + ".png")
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8",
                        f"rgb:{path}", png], capture_output=True, timeout=60)
        os.remove(path)
        return png

    def picture(self, rgb):
        """A 640x480 picture as this screen shows it in full screen: scaled by
        the largest whole factor that fits and centred on black."""
        return placed(rgb, self.width, self.height)

    def match_screen(self, expected, name, timeout=SCREEN_TIMEOUT, taken=None):
        """Waits until the screen equals expected, starting with the screen
        already taken if one is given; (equal, differing pixels, where the
        last screen was saved when it never did)."""
        last = [taken]

        def equal():
            if last[0] != expected:
                last[0] = self.screen()
            return last[0] == expected

        if wait_until(equal, timeout, interval=0.01):
            return True, 0, None
        return (False, differing_pixels(last[0], expected, self.width, self.height),
                self.save_png(last[0], name + "-actual"))


class XServer(Screen):
    """A private X server of the given size with 24-bit colour, by default
    640x480, so that full screen is scale 1 and a screenshot of the root is
    the window. Openbox, when asked for, honours the full-screen request and
    closes windows on Alt+F4; the Finnish layout gives ä and ö keys of their
    own, which xdotool types without remapping the keyboard. Without the
    window manager the server shows windows as their clients place them."""

    def __init__(self, work, size=(WIDTH, HEIGHT), window_manager=True):
        self.work = work
        self.width, self.height = size
        self.wm = None
        read_end, write_end = os.pipe()
        # Without -noreset the server starts over when its last client goes,
        # as setxkbmap does before the window manager comes, and a client
        # connecting meanwhile can be turned away.
        with open(work.file("xvfb.log"), "wb") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                 f"{self.width}x{self.height}x24", "-nolisten", "tcp", "-br", "-noreset"],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                preexec_fn=end_with_this_process)
        os.close(write_end)
        try:
            number = self._read_display_number(read_end)
        finally:
            os.close(read_end)
        self.display = f":{number}"
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work.path,
                    "XDG_CONFIG_HOME": work.file("config"), "XDG_CACHE_HOME": work.file("cache"),
                    "XDG_RUNTIME_DIR": work.runtime_dir, "LANG": "C.UTF-8", "DISPLAY": self.display}
        self.x("setxkbmap", "-layout", "fi")
        if not window_manager:
            return
        with open(work.file("openbox.log"), "wb") as log:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                       preexec_fn=end_with_this_process)
        if not self.wait_for_window_manager():
            with open(work.file("openbox.log"), "rb") as log:
                said = log.read().decode(errors="replace")
            raise AssertionError(f"timed out waiting for the window manager; it said: {said}")

    def _read_display_number(self, fd):
        text = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                self.xvfb.kill()
                raise AssertionError("Xvfb did not start")
            chunk = os.read(fd, 16)
            if not chunk:
                raise AssertionError("Xvfb ended at start")
            text += chunk
        return int(text)

    def wait_for_window_manager(self):
        """True once the window manager handles events: it has taken a probe
        window mapped for it. Its properties on the root come earlier in its
        start, and a map request in between waits until another event wakes
        it: a probe not taken in two seconds makes way for a new one."""
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            with open(os.devnull, "wb") as null:
                probe = subprocess.Popen(
                    ["xmessage", "-name", "kk-probe", "-geometry", "+0+0", "probe"], env=self.env,
                    stdin=subprocess.DEVNULL, stdout=null, stderr=null,
                    preexec_fn=end_with_this_process)
            try:
                if wait_until(self._probe_taken, 2):
                    return True
            finally:
                probe.kill()
                probe.wait()
        return False

    def _probe_taken(self):
        found = self.x("xdotool", "search", "--classname", "kk-probe", check=False).split()
        return any("Normal" in self.x("xprop", "-id", w, "WM_STATE", check=False) for w in found)

    def x(self, *command, check=True):
        """Runs an X client on this display; its standard output."""
        proc = subprocess.run(command, env=self.env, capture_output=True, timeout=30)
        if check and proc.returncode != 0:
            raise AssertionError(f"{command[0]} failed: {proc.stderr.decode(errors='replace')}")
        return proc.stdout.decode(errors="replace")

    def close(self):
        for proc in (self.wm, self.xvfb):
            if proc is None:
                continue
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()

    # The game's window.

    def game_windows(self):
        """The ids of the game's windows that are shown (SDL's short-lived
        helper windows included)."""
        return game_windows(self.env)

    def wait_for_full_screen_window(self):
        """The id of the game's window once it fills the screen, or None."""
        def full():
            return next((w for w in self.game_windows() if self.shows_full_screen(w)), None)
        return wait_until(full, START_TIMEOUT)

    def geometry(self, window):
        """(x, y, width, height) of the window's inside on the screen."""
        values = {}
        for line in self.x("xwininfo", "-id", window, check=False).splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        try:
            return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                    int(values["Width"]), int(values["Height"]))
        except (KeyError, ValueError):
            return None

    def full_screen(self, window):
        return "_NET_WM_STATE_FULLSCREEN" in self.x("xprop", "-id", window, "_NET_WM_STATE",
                                                   check=False)

    def shows_full_screen(self, window):
        """True when the window fills the screen, full screen by the window
        manager's word when there is one."""
        return ((self.wm is None or self.full_screen(window))
                and self.geometry(window) == (0, 0, self.width, self.height))

    def focused(self, window):
        return self.x("xdotool", "getwindowfocus", check=False).strip() == window

    # The keyboard, as a player's: key events of the X server's own keyboard
    # go to the window that has the focus.

    def key(self, *keys):
        self.x("xdotool", "key", "--delay", "60", *keys)

    def type(self, text):
        self.x("xdotool", "type", "--delay", "60", text)

    # The screen.

    def screen(self):
        """The whole screen as RGB bytes, row by row."""
        proc = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True,
                              timeout=60)
        if proc.returncode != 0:
            raise AssertionError(f"xwd failed: {proc.stderr.decode(errors='replace')}")
        return xwd_rgb(proc.stdout, self.width, self.height)

    def lit_lights(self, rgb=None):
        """The numbers 1-4 of the lights that show their lit colour."""
        rgb = rgb or self.screen()
        return [n + 1 for n, (x, y) in enumerate(LIGHT_CENTRES)
                if pixel(rgb, x, y) == LIT_COLOURS[n]]

    def wait_for_light(self, light, timeout=SCREEN_TIMEOUT):
        """Waits until the given light alone is lit; that screen."""
        def lit():
            rgb = self.screen()
            return rgb if self.lit_lights(rgb) == [light] else None
        return wait_until(lit, timeout, interval=0)


class Weston(Screen):
    """A private Wayland compositor, Debian's weston with its desktop shell,
    drawing with the CPU: headless, with no seat (no keyboard or pointer),
    or as a window on an X server whose keyboard is then its seat. Its
    screenshooter is on; with xwayland it also runs an X server for X11
    clients, started when the first one connects."""

    SOCKET = "wayland-kk"

    def __init__(self, work, size, x_server=None, xwayland=False):
        self.work = work
        self.width, self.height = size
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work.path,
                    "XDG_RUNTIME_DIR": work.runtime_dir, "LANG": "C.UTF-8"}
        backend = "headless-backend.so"
        if x_server is not None:
            self.env["DISPLAY"] = x_server.display
            backend = "x11-backend.so"
        self.log = work.file("weston.log")
        command = ["weston", f"--backend={backend}", "--use-pixman", f"--width={self.width}",
                   f"--height={self.height}", f"--socket={self.SOCKET}", "--idle-time=0",
                   "--no-config", "--debug", f"--log={self.log}"]
        if xwayland:
            command.append("--xwayland")
        held = hold_displays_of_other_namespaces() if xwayland else []
        try:
            with open(work.file("weston.out"), "wb") as out:
                self.weston = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                               stdout=out, stderr=out,
                                               preexec_fn=end_with_this_process)
            require(wait_until(self._ready, START_TIMEOUT), "weston")
            self.env["WAYLAND_DISPLAY"] = self.SOCKET
            self.xwayland_display = None
            if xwayland:
                self.xwayland_display = require(wait_until(self._xwayland_display, START_TIMEOUT),
                                                "XWayland's display")
        finally:
            for lock in held:
                os.remove(lock)

    def _ready(self):
        return os.path.exists(os.path.join(self.work.runtime_dir, self.SOCKET))

    def _xwayland_display(self):
        with open(self.log, errors="replace") as f:
            for line in f:
                if "xserver listening on display" in line:
                    return line.split()[-1]
        return None

    def xwayland_game_windows(self):
        """The ids of the game's shown windows on XWayland."""
        return game_windows(dict(self.env, DISPLAY=self.xwayland_display))

    def close(self):
        self.weston.terminate()
        try:
            self.weston.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.weston.kill()
            self.weston.wait()

    def screen(self):
        """The compositor's output as RGB bytes, through its screenshooter."""
        shots = tempfile.mkdtemp(dir=self.work.path)
        try:
            proc = subprocess.run(["weston-screenshooter"], cwd=shots, env=self.env,
                                  capture_output=True, timeout=30)
            names = os.listdir(shots)
            if proc.returncode != 0 or len(names) != 1:
                raise AssertionError(f"no screenshot: {proc.stderr.decode(errors='replace')}")
            rgb = subprocess.run(["convert", os.path.join(shots, names[0]), "-depth", "8", "rgb:-"],
                                 capture_output=True, timeout=60).stdout
        finally:
            shutil.rmtree(shots, ignore_errors=True)
        if len(rgb) != self.width * self.height * 3:
            raise AssertionError("the screenshot has another size than the output")
        return rgb


# An X server's socket: this, then its display number.
X_SOCKET = "/tmp/.X11-unix/X"


def hold_displays_of_other_namespaces():
    """Weston gives XWayland the first X display number without a lock file
    in /tmp, and keeps it even when another X server already has that
    number's abstract socket, which X clients try first. Where /tmp is
    private but abstract sockets are shared (a chroot in the host's network
    namespace, as the fresh root is) the game and the screenshots would then
    reach that other server. Each number whose abstract socket is bound but
    that has no lock file here gets a lock file of this process's, for the
    caller to remove once weston has chosen; the lock files made."""
    with open("/proc/net/unix") as f:
        names = [fields[7] for fields in (line.split() for line in f) if len(fields) == 8]
    numbers = {name[len(X_SOCKET) + 1:] for name in names if name.startswith("@" + X_SOCKET)}
    made = []
    for number in sorted(int(n) for n in numbers if n.isdigit()):
        lock = f"/tmp/.X{number}-lock"
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        # As X servers write it: the holder's process id, ten wide.
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        made.append(lock)
    return made


def game_windows(env):
    """The ids of the game's shown windows on the X display of env."""
    proc = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "kipinakisa"],
                          env=env, capture_output=True, timeout=30)
    return proc.stdout.decode(errors="replace").split()


def pixel(rgb, x, y):
    i = (y * WIDTH + x) * 3
    return tuple(rgb[i:i + 3])


def differing_pixels(a, b, width=WIDTH, height=HEIGHT):
    if len(a) != len(b):
        return width * height
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])


def xwd_rgb(dump, width, height):
    """RGB bytes of an xwd dump of a 24-bit screen, four bytes a pixel in
    the client's byte order (xwd's bits-per-pixel field follows the visual
    of the window under the pointer, not the dump)."""
    header = struct.unpack(">25I", dump[:100])
    header_size, depth, dump_width, dump_height = header[0], header[3], header[4], header[5]
    byte_order, bytes_per_line, colours = header[7], header[12], header[19]
    if (depth, dump_width, dump_height, bytes_per_line) != (24, width, height, width * 4):
        raise AssertionError(f"unexpected xwd dump: {depth}-bit, {dump_width}x{dump_height}, "
                             f"{bytes_per_line} bytes a row")
    start = header_size + 12 * colours
    pixels = dump[start:start + bytes_per_line * height]
    # Least significant byte first: blue, green, red, unused.
    red, green, blue = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
    rgb = bytearray(width * height * 3)
    rgb[0::3] = pixels[red::4]
    rgb[1::3] = pixels[green::4]
    rgb[2::3] = pixels[blue::4]
    return bytes(rgb)


def placed(rgb, width, height):
    """A 640x480 RGB picture scaled by the largest whole factor that fits
    into width x height (at least 1) and centred on black."""
    scale = max(1, min(width // WIDTH, height // HEIGHT))
    left, top = (width - WIDTH * scale) // 2, (height - HEIGHT * scale) // 2
    black_row = bytes(width * 3)
    rows = [black_row] * top
    for y in range(HEIGHT):
        line = rgb[y * WIDTH * 3:(y + 1) * WIDTH * 3]
        wide = b"".join(line[x:x + 3] * scale for x in range(0, len(line), 3))
        rows += [bytes(left * 3) + wide + bytes((width - left - WIDTH * scale) * 3)] * scale
    rows += [black_row] * (height - top - HEIGHT * scale)
    return b"".join(rows)


def png_rgb(path):
    """A replay screenshot as 640x480 RGB bytes."""
    width, height, rows = kkreplay.read_png(path)
    assert (width, height) == (WIDTH, HEIGHT)
    return bytes(v for row in rows for p in row for v in p)


def replay(keys, lights, shots_at=None, shots_before=None):
    """Runs the replay tool on keys, with a fresh score file. Gives the
    screenshots asked for by name, each the one taken at the virtual time in
    shots_at or the last one taken before the time in shots_before, and the
    score file the run left; its folder is then removed."""
    run = kkreplay.run(keys, lights=lights, shots=True)
    try:
        if run.status != 0:
            raise AssertionError(f"the replay failed with {run.status}: {run.stderr}")
        taken = [(s["t"], os.path.join(run.dir, "shots", s["file"])) for s in run.ops("shot")]
        screens = {name: png_rgb(next(path for t, path in taken if t == time))
                   for name, time in (shots_at or {}).items()}
        screens.update({name: png_rgb([path for t, path in taken if t < time][-1])
                        for name, time in (shots_before or {}).items()})
        return screens, run.table_file()
    finally:
        shutil.rmtree(run.dir, ignore_errors=True)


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


def game_env(work, x_server=None, lights=None):
    """The environment of the program under test: a UTF-8 locale, a
    session's runtime folder as a desktop login has one, no sound device
    needed, the display when there is one, the lights of the test build,
    and the sanitizers' settings of the test's own environment."""
    env = {"PATH": "/usr/bin:/bin", "HOME": work.path, "LANG": "C.UTF-8",
           "XDG_RUNTIME_DIR": work.runtime_dir, "SDL_AUDIODRIVER": "dummy"}
    env.update({name: value for name, value in os.environ.items()
                if name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")})
    if x_server is not None:
        env["DISPLAY"] = x_server.display
    if lights is not None:
        env["KK_E2E_LIGHTS"] = lights
    return env


class Scenario:
    """One run of the program: a work folder with the score file (none when
    table is None), an X server of the size, with or without the window
    manager, unless with_display is false, and the program in the terminal,
    in the shell line given, with game_env's environment unless env(work)
    gives another."""

    def __init__(self, name, program, table, lights=None, with_display=True, line="{}",
                 window_manager=True, size=(WIDTH, HEIGHT), env=None):
        self.work = WorkDir(name)
        self.x = self.term = None
        try:
            if table is not None:
                self.work.write_table(table)
            if with_display:
                self.x = XServer(self.work, size, window_manager)
            env = env(self.work) if env is not None else game_env(self.work, self.x, lights)
            self.term = Terminal(self.work, program, env, line)
        except BaseException:
            self.close()
            raise

    def close(self):
        for part in (self.term, self.x):
            if part is not None:
                part.close()
        self.work.remove()


def set_up(test_class, name, program, table, lights=None, with_display=True, line="{}",
           size=(WIDTH, HEIGHT), window_manager=True, env=None):
    """Starts a scenario for a test class, ended by the class's cleanups."""
    scenario = Scenario(name, program, table, lights, with_display, line,
                        window_manager=window_manager, size=size, env=env)
    test_class.addClassCleanup(scenario.close)
    test_class.work, test_class.x, test_class.term = scenario.work, scenario.x, scenario.term


class GameTestCase(unittest.TestCase):
    """Checks of what a scenario's setUpClass saw, kept in seen."""

    seen = {}

    def assertScreen(self, name):
        equal, differing, saved = self.seen[name]
        if not equal:
            self.fail(f"{name}: {differing} pixels differ from the replay's; the screen is in {saved}")

    def assertModeRestored(self):
        before, after = self.seen["modes"]
        self.assertIsNotNone(before)
        self.assertEqual(after, before, "the terminal's mode after the program")
