"""The Debian package as a user installs it: built with tools/package.sh,
checked by lintian, installed with apt into a fresh Debian 12 root, started
there by name in a terminal with the host's X server, played once with a demo
recorded and left with "e", the demo checked by the installed replay tool, and
removed again without a trace."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import freshroot  # noqa: E402
from freshroot import kke2e  # noqa: E402
from kke2e import TITLE_LINES, kkreplay  # noqa: E402

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PACKAGE_DIR = os.path.join(SOURCE_DIR, "build", "package")
HOME = "/root"
TABLE = HOME + "/.local/share/kipinakisa/enkat.enk"
# The demo, named as a player names it: from the folder the game starts in.
DEMO = "demo.txt"
# Where the demo is replayed, with a copy of the table the game started with.
SHOW = HOME + "/show"
# Root's PATH with the games, as a user's PATH on Debian has them: the game
# is found by name.
PATH = freshroot.base_env()["PATH"] + ":/usr/local/games:/usr/games"

# Generous: the package is built from nothing and apt downloads the
# libraries, on a loaded 2-core machine.
BUILD_TIMEOUT = 2400
APT_TIMEOUT = 1800


def run(argv, timeout, env=None):
    """argv on the host; its status and output (standard error included)."""
    proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace", timeout=timeout,
                          env=env, preexec_fn=kke2e.end_with_this_process)
    return proc.returncode, proc.stdout


def tree(root):
    """Every path in the root outside the kernel's and apt's own folders."""
    skip = {"proc", "sys", "dev", "run", "tmp", "var/cache", "var/lib/apt", "var/lib/dpkg",
            "var/log"}
    paths = set()
    for folder, dirs, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs if os.path.normpath(os.path.join(relative, d)) not in skip]
        paths.update(os.path.normpath(os.path.join("/", relative, name)) for name in dirs + files)
    return paths


@freshroot.makes_fresh_roots
class InstalledPackage(kke2e.GameTestCase):
    @classmethod
    def setUpClass(cls):
        cls.seen = seen = {}
        started = time.monotonic()
        seen["build"] = run([os.path.join(SOURCE_DIR, "tools", "package.sh")], BUILD_TIMEOUT)
        seen["build time"] = time.monotonic() - started
        debs = [name for name in os.listdir(PACKAGE_DIR) if name.endswith("_amd64.deb")]
        if seen["build"][0] != 0 or len(debs) != 1:
            return
        cls.deb = os.path.join(PACKAGE_DIR, debs[0])
        # Lintian leaves a file of its own in its temporary folder.
        with tempfile.TemporaryDirectory(prefix="kk-lintian-") as folder:
            seen["lintian"] = run(["lintian", "--pedantic", "--info", cls.deb], 600,
                                  dict(os.environ, TMPDIR=folder))
        seen["depends"] = run(["dpkg-deb", "--field", cls.deb, "Depends"], 60)[1].strip()

        started = time.monotonic()
        cls.root = cls.enterClassContext(freshroot.FreshRoot())
        cls.work = kke2e.WorkDir("installed-package")
        cls.addClassCleanup(cls.work.remove)
        cls.install()
        seen["install time"] = time.monotonic() - started
        if seen["install"][0] == 0:
            cls.play()
            if "table" in seen:
                cls.replay()
            cls.remove()
        print(f"installed package: built in {seen['build time']:.0f} s, installed in a fresh root"
              f" in {seen['install time']:.0f} s, {os.path.getsize(cls.deb)} bytes,"
              f" Depends: {seen['depends']}", flush=True)

    @classmethod
    def in_root(cls, *argv, cwd="/", timeout=600):
        proc = cls.root.run(list(argv), env=dict(freshroot.base_env(), PATH=PATH,
                                                 DEBIAN_FRONTEND="noninteractive"),
                            cwd=cwd, timeout=timeout)
        return proc.returncode, proc.stdout

    @classmethod
    def install(cls):
        seen = cls.seen
        shutil.copy(cls.deb, cls.root.inside("/tmp"))
        seen["update"] = cls.in_root("apt-get", "update", "-q", timeout=APT_TIMEOUT)
        # The manual needs its reader, as on any system with manuals.
        seen["man-db"] = cls.in_root("apt-get", "install", "-y", "-q", "--no-install-recommends",
                                     "man-db", timeout=APT_TIMEOUT)
        cls.before = tree(cls.root.path)
        seen["install"] = cls.in_root("apt-get", "install", "-y", "-q", "--no-install-recommends",
                                      "/tmp/" + os.path.basename(cls.deb), timeout=APT_TIMEOUT)
        seen["files"] = cls.in_root("dpkg", "-L", "kipinakisa")[1].split()
        seen["version"] = cls.in_root("kipinakisa", "--version")
        seen["man"] = cls.in_root("man", "-w", "kipinakisa")
        seen["replay man"] = cls.in_root("man", "-w", "kipinakisa-replay")

    @classmethod
    def play(cls):
        seen, work = cls.seen, cls.work
        expected = freshroot.screens_of_a_game_without_keys()["prompt"]
        x = kke2e.XServer(work)
        cls.addClassCleanup(x.close)
        env = freshroot.game_env(PATH=PATH, DISPLAY=x.display)
        term = cls.root.terminal(work, ["kipinakisa", "--record", DEMO], env, cwd=HOME)
        cls.addClassCleanup(term.close)
        notice = f"Created a fresh score table: {TABLE}"
        seen["notice"] = kke2e.wait_until(lambda: notice in term.lines(), kke2e.START_TIMEOUT)
        seen["title"] = term.wait_for_lines(TITLE_LINES)
        table = cls.root.inside(TABLE)
        seen["fresh table"] = freshroot.read_file(table)
        if seen["title"] != kke2e.title_then():
            return
        term.send("Space")
        if not x.wait_for_full_screen_window():
            return
        seen["prompt"] = x.match_screen(expected, "prompt", timeout=kke2e.START_TIMEOUT)
        x.key("e")
        seen["status"] = term.wait_for_exit()
        seen["lines at the end"] = term.lines()
        seen["modes"] = term.modes()
        seen["table"] = freshroot.read_file(table)
        seen["demo"] = freshroot.read_file(cls.root.inside(f"{HOME}/{DEMO}"))

    @classmethod
    def replay(cls):
        """The installed replay tool checks the demo in a folder of its own,
        from a copy of the table the game started with, made older than any
        run so that the replay's save shows."""
        seen = cls.seen
        copy = cls.root.inside(f"{SHOW}/enkat.enk")
        os.mkdir(os.path.dirname(copy))
        with open(copy, "wb") as f:
            f.write(seen["fresh table"])
        os.utime(copy, (0, 0))
        seen["replay"] = cls.in_root("kipinakisa-replay", f"{HOME}/{DEMO}", cwd=SHOW)
        seen["replayed table"] = freshroot.read_file(copy)
        seen["replayed table written"] = os.stat(copy).st_mtime > 0

    @classmethod
    def remove(cls):
        seen = cls.seen
        seen["remove"] = cls.in_root("apt-get", "remove", "-y", "-q", "kipinakisa",
                                     timeout=APT_TIMEOUT)
        seen["dpkg after remove"] = cls.in_root("dpkg-query", "--show", "kipinakisa")
        # Folders that were there before, or that a library it pulled in
        # shares, rightly stay.
        left = [path for path in seen["files"] if path not in cls.before
                and os.path.lexists(cls.root.inside(path))]
        owned = cls.in_root("dpkg-query", "--search", *left)[1] if left else ""
        seen["left behind"] = [path for path in left if f": {path}\n" not in owned + "\n"]

    def outcome(self, step):
        self.assertTrue(step in self.seen, f"{step}: an earlier step failed")
        status, output = self.seen[step]
        self.assertEqual(status, 0, output[-4000:])
        return output

    def test_builds_a_package_lintian_finds_nothing_in(self):
        self.outcome("build")
        output = self.outcome("lintian")
        self.assertEqual([line for line in output.splitlines() if line[:2] in ("E:", "W:")], [])

    def test_depends_on_runtime_libraries_only(self):
        self.outcome("build")
        depends = [entry.split()[0] for entry in self.seen["depends"].split(", ")]
        # SDL for both programs; libpng for the replay tool's screenshots
        # (zlib, which it calls only through libpng, comes with libpng).
        for library in ("libsdl2-2.0-0", "libpng16-16"):
            self.assertIn(library, depends)
        self.assertEqual([name for name in depends if name.endswith("-dev")], [])

    def test_installs_with_apt_into_a_fresh_root(self):
        self.outcome("install")
        for path in ("/usr/games/kipinakisa", "/usr/share/man/man6/kipinakisa.6.gz",
                     "/usr/games/kipinakisa-replay",
                     "/usr/share/man/man6/kipinakisa-replay.6.gz",
                     "/usr/share/applications/kipinakisa.desktop",
                     "/usr/share/metainfo/org.example.kipinakisa.metainfo.xml",
                     "/usr/share/icons/hicolor/48x48/apps/kipinakisa.png",
                     "/usr/share/icons/hicolor/256x256/apps/kipinakisa.png",
                     "/usr/share/doc/kipinakisa/copyright",
                     "/usr/share/doc/kipinakisa/changelog.gz"):
            self.assertIn(path, self.seen["files"])

    def test_version_and_manual_are_found_by_name(self):
        self.outcome("install")
        version = os.path.basename(self.deb).split("_")[1]
        self.assertEqual(self.outcome("version"), f"kipinakisa {version}\n")
        self.assertEqual(self.outcome("man"), "/usr/share/man/man6/kipinakisa.6.gz\n")
        self.assertEqual(self.outcome("replay man"),
                         "/usr/share/man/man6/kipinakisa-replay.6.gz\n")

    def test_started_by_name_it_makes_its_table_and_says_so(self):
        self.outcome("install")
        self.assertTrue(self.seen.get("notice"), "no notice of the fresh table")
        self.assertEqual(self.seen["title"], kke2e.title_then())
        self.assertEqual(self.seen["fresh table"], kkreplay.FRESH_TABLE)

    def test_a_game_and_e_end_with_moi_and_status_0(self):
        self.assertTrue("prompt" in self.seen, "the game did not start")
        self.assertScreen("prompt")
        self.assertEqual(self.seen["status"], 0)
        self.assertEqual(self.seen["lines at the end"], kke2e.title_then("MOI"))
        self.assertEqual(self.seen["table"], kkreplay.FRESH_TABLE)
        self.assertModeRestored()

    def test_the_demo_holds_the_games_lights_and_its_two_keys(self):
        self.assertTrue("table" in self.seen, "the game did not end")
        demo = self.seen["demo"]
        self.assertIsNotNone(demo, "no demo")
        lines = [line for line in demo.decode("utf-8").splitlines() if not line.startswith("#")]
        # The fresh table the game started from before the keys, the game's
        # result (no point, no row) after them.
        self.assertEqual(lines[:10], [f"table {row} 0" for row in range(1, 11)])
        self.assertEqual(lines[-1], "result 1 0 0")
        lines = lines[10:-1]
        self.assertRegex(lines[0], r"^lights [1-4]{10}$")
        self.assertEqual([line.split(" ", 1)[1] for line in lines[1:]], ["Space", "e"])

    def test_the_installed_replay_tool_plays_the_demo_to_the_same_table(self):
        output = self.outcome("replay")
        self.assertEqual(output.splitlines()[-1], "MOI")
        self.assertTrue(self.seen["replayed table written"], "the replay did not save the table")
        self.assertEqual(self.seen["replayed table"], self.seen["table"])

    def test_remove_leaves_nothing_of_it(self):
        self.outcome("remove")
        # Not even its configuration is remembered.
        self.assertEqual(self.seen["dpkg after remove"],
                         (1, "dpkg-query: no packages found matching kipinakisa\n"))
        self.assertEqual(self.seen["left behind"], [])


if __name__ == "__main__":
    unittest.main()
