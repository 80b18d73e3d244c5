"""The screens a program under test shows: a private X server with or
without a window manager, or a private Wayland compositor; the game's
windows on them, and their pixels as RGB bytes, row by row."""

import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

for _shared in ("harness", "game"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", _shared))
import kkreplay  # noqa: E402
from kkshots import HEIGHT, WIDTH, differing_pixels, placed  # noqa: E402
from kkwait import SCREEN_TIMEOUT, START_TIMEOUT, describers, require, wait_until  # noqa: E402

PR_SET_PDEATHSIG = 1

LIGHT_CENTRES = [(90, 100), (245, 100), (400, 100), (555, 100)]
LIT_COLOURS = [kkreplay.ega_rgb(c) for c in (2, 1, 4, 62)]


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
        """Writes RGB bytes as a PNG in the work folder and keeps the folder;
        the path the PNG is kept at."""
        self.work.keep(name + ".rgb", rgb)
        path = self.work.file(name + ".rgb")
        subprocess.run(["convert", "-size", f"{self.width}x{self.height}", "-depth", "8",
                        f"rgb:{path}", self.work.file(name + ".png")], capture_output=True,
                       timeout=60)
        os.remove(path)
        return os.path.join(self.work.kept_path, name + ".png")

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
        self._remove_files_left_by_a_kill()

    def _remove_files_left_by_a_kill(self):
        """A server killed outright, as a test may do, leaves its socket and
        perhaps its lock file, which would outlast the test. They go while
        the number is this server's: under its own lock, or under one taken
        here, so that a server starting meanwhile keeps its own."""
        number = getattr(self, "display", ":")[1:]
        socket_path = X_SOCKET + number
        if not number or not os.path.exists(socket_path):
            return
        lock = lock_display(number)
        if lock is None:
            lock = display_lock(number)
            if lock_holder(lock) != self.xvfb.pid:
                return
        try:
            os.remove(socket_path)
        finally:
            os.remove(lock)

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
        describers().append(self._describe)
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
            describers().remove(self._describe)
            for lock in held:
                os.remove(lock)

    def _describe(self):
        """The end of weston's log, for a start that failed; its folder is kept."""
        self.work.kept = True
        lines = []
        for name in ("weston.out", "weston.log"):
            try:
                with open(self.work.file(name), errors="replace") as f:
                    lines += [f"{name}: {line.rstrip()}" for line in f.readlines()[-10:]]
            except FileNotFoundError:
                lines.append(f"{name}: (none)")
        return "\n".join(lines + [f"everything is kept in {self.work.kept_path}"])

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
    caller to remove once weston has chosen; the lock files made. So does
    each number whose socket file is there without a lock file, as an X
    server that was killed leaves it: weston would fail to bind it."""
    with open("/proc/net/unix") as f:
        names = [fields[7] for fields in (line.split() for line in f) if len(fields) == 8]
    numbers = {name[len(X_SOCKET) + 1:] for name in names if name.startswith("@" + X_SOCKET)}
    folder = os.path.dirname(X_SOCKET)
    if os.path.isdir(folder):
        numbers |= {name[1:] for name in os.listdir(folder) if name.startswith("X")}
    held = (lock_display(number) for number in sorted(int(n) for n in numbers if n.isdigit()))
    return [lock for lock in held if lock is not None]


def display_lock(number):
    """The lock file of an X display number."""
    return f"/tmp/.X{number}-lock"


def lock_display(number):
    """The display number's lock file, made for this process as X servers
    make theirs; None when the number has one already."""
    lock = display_lock(number)
    try:
        fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
    except FileExistsError:
        return None
    # As X servers write it: the holder's process id, ten wide.
    os.write(fd, b"%10d\n" % os.getpid())
    os.close(fd)
    return lock


def lock_holder(lock):
    """The process id a lock file names, or None."""
    try:
        with open(lock) as f:
            return int(f.read())
    except (FileNotFoundError, ValueError):
        return None


def game_windows(env):
    """The ids of the game's shown windows on the X display of env."""
    proc = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "kipinakisa"],
                          env=env, capture_output=True, timeout=30)
    return proc.stdout.decode(errors="replace").split()


def pixel(rgb, x, y):
    i = (y * WIDTH + x) * 3
    return tuple(rgb[i:i + 3])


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


