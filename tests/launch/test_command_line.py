"""The player's build answers its command line without starting the game:
help, version and usage errors, and none of them makes the table's folder."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
import kkreplay  # noqa: E402  (the build folder)

GAME = os.path.join(kkreplay.BINARY_DIR, "kipinakisa")
# The project's version, as the build gives it.
VERSION = os.environ["KK_VERSION"]
USAGE = "usage: kipinakisa [--here] [--record FILE] [--help] [--version]"


class CommandLine(unittest.TestCase):
    def run_game(self, *args):
        home = tempfile.mkdtemp(prefix="kk-command-line-")
        self.addCleanup(shutil.rmtree, home)
        proc = subprocess.run([GAME, *args], env={"PATH": "/usr/bin:/bin", "HOME": home},
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(os.listdir(home), [], "nothing is made for the table")
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def test_help_prints_the_usage_and_the_options(self):
        status, out, err = self.run_game("--help")
        self.assertEqual((status, err), (0, ""))
        self.assertTrue(out.startswith(USAGE + "\n"), out)
        for option in ("--here", "--record FILE", "--help", "--version"):
            self.assertRegex(out, rf"\n  {option} +\S")

    def test_version_prints_the_project_version(self):
        self.assertEqual(self.run_game("--version"), (0, f"kipinakisa {VERSION}\n", ""))

    def test_help_wins_over_here_and_version(self):
        status, out, _ = self.run_game("--here", "--version", "--help")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(USAGE + "\n"), out)

    def test_anything_else_is_a_one_line_usage_error_with_status_64(self):
        for args, what in ((["--bogus"], "unknown option '--bogus'"),
                           (["--here", "-x"], "unknown option '-x'"),
                           (["enkat.enk"], "unexpected argument 'enkat.enk'"),
                           (["--here", "--record"], "missing FILE after '--record'")):
            with self.subTest(args=args):
                self.assertEqual(self.run_game(*args),
                                 (64, "", f"kipinakisa: {what} ({USAGE})\n"))


class Record(unittest.TestCase):
    """--record FILE: named from the folder the game is started in, and
    refused before the game starts when it is the table the game plays with,
    which is left whole. Without a terminal the game itself does not start."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="kk-record-home-")
        self.start = tempfile.mkdtemp(prefix="kk-record-start-")
        self.addCleanup(shutil.rmtree, self.home)
        self.addCleanup(shutil.rmtree, self.start)
        self.table_folder = os.path.join(self.home, ".local", "share", "kipinakisa")

    def run_game(self, *args):
        proc = subprocess.run([GAME, *args], cwd=self.start,
                              env={"PATH": "/usr/bin:/bin", "HOME": self.home},
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        return proc.returncode, proc.stderr.decode()

    def test_the_file_is_named_from_where_the_game_was_started(self):
        status, said = self.run_game("--record", "best.txt")
        self.assertEqual((status, said), (1, "kipinakisa: standard input is not a terminal\n"))
        self.assertTrue(os.path.isfile(os.path.join(self.start, "best.txt")))
        self.assertEqual(sorted(os.listdir(self.table_folder)), ["enkat.enk"])

    def test_the_table_the_game_plays_with_is_refused(self):
        table = os.path.join(self.start, "enkat.enk")
        with open(table, "wb") as f:
            f.write(b"5\r\nVille\r\n" + b"0\r\n\r\n" * 9)
        os.symlink("enkat.enk", os.path.join(self.start, "link.txt"))
        for args in (["--here", "--record", "enkat.enk"], ["--here", "--record", "link.txt"],
                     ["--record", os.path.join(self.table_folder, "enkat.enk")]):
            with self.subTest(args=args):
                status, said = self.run_game(*args)
                self.assertEqual(status, 73)
                self.assertRegex(said, r"^kipinakisa: the demo .* would be written over the score"
                                       r" table\n$")
        with open(table, "rb") as f:
            self.assertEqual(f.read(), b"5\r\nVille\r\n" + b"0\r\n\r\n" * 9)
        with open(os.path.join(self.table_folder, "enkat.enk"), "rb") as f:
            self.assertEqual(f.read(), kkreplay.FRESH_TABLE)

    def test_the_table_is_refused_before_it_is_made(self):
        status, said = self.run_game("--here", "--record", "enkat.enk")
        self.assertEqual(status, 73)
        self.assertRegex(said, r"^kipinakisa: the demo .*/enkat.enk would be written over the"
                               r" score table\n$")
        self.assertEqual(os.listdir(self.start), [])

    def test_anything_but_a_regular_file_is_refused_in_one_line(self):
        os.mkfifo(os.path.join(self.start, "fifo"))
        os.mkdir(os.path.join(self.start, "folder"))
        with open(os.path.join(self.start, "other.txt"), "wb") as f:
            f.write(b"kept\n")
        os.symlink("other.txt", os.path.join(self.start, "link.txt"))
        for name in ("fifo", "folder", "link.txt", "/dev/null"):
            with self.subTest(name=name):
                status, said = self.run_game("--here", "--record", name)
                self.assertEqual(status, 73)
                self.assertRegex(said, rf"^kipinakisa: the demo \S*{name} is not a regular file\n$")
        with open(os.path.join(self.start, "other.txt"), "rb") as f:
            self.assertEqual(f.read(), b"kept\n")

    def test_closed_output_descriptors_do_not_become_the_demo(self):
        # The game refuses the input, which is no terminal, on standard error:
        # closed, that message must not land in the demo.
        proc = subprocess.run(["sh", "-c", f"exec {GAME} --here --record best.txt >&- 2>&-"],
                              cwd=self.start, env={"PATH": "/usr/bin:/bin", "HOME": self.home},
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(proc.returncode, 1)
        with open(os.path.join(self.start, "best.txt"), "rb") as f:
            self.assertEqual(f.read(), b"")

    def test_a_file_that_cannot_be_made(self):
        status, said = self.run_game("--here", "--record", "no-folder/best.txt")
        self.assertEqual(status, 73)
        self.assertRegex(said, r"^kipinakisa: cannot write the demo .*no-folder/best.txt: No such"
                               r" file or directory\n$")


if __name__ == "__main__":
    unittest.main()
