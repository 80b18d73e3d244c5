"""The player's build answers its command line without starting the game:
help, version and usage errors, and none of them makes the table's folder."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

BINARY_DIR = os.environ.get("KK_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
GAME = os.path.join(BINARY_DIR, "kipinakisa")
USAGE = "usage: kipinakisa [--here] [--help] [--version]"


def project_version():
    with open(os.path.join(BINARY_DIR, "CMakeCache.txt")) as f:
        return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)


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
        for option in ("--here", "--help", "--version"):
            self.assertRegex(out, rf"\n  {option} +\S")

    def test_version_prints_the_project_version(self):
        self.assertEqual(self.run_game("--version"), (0, f"kipinakisa {project_version()}\n", ""))

    def test_help_wins_over_here_and_version(self):
        status, out, _ = self.run_game("--here", "--version", "--help")
        self.assertEqual(status, 0)
        self.assertTrue(out.startswith(USAGE + "\n"), out)

    def test_anything_else_is_a_one_line_usage_error_with_status_64(self):
        for args, what in ((["--bogus"], "unknown option '--bogus'"),
                           (["--here", "-x"], "unknown option '-x'"),
                           (["enkat.enk"], "unexpected argument 'enkat.enk'")):
            with self.subTest(args=args):
                self.assertEqual(self.run_game(*args),
                                 (64, "", f"kipinakisa: {what} ({USAGE})\n"))


if __name__ == "__main__":
    unittest.main()
