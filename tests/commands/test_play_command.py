"""The play command on a copy of the source tree whose build is broken: the
player sees the build's progress and the compiler's message, and the
command fails without starting the game."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BROKEN_FILE = os.path.join("tools", "fontgen", "fontgen.cpp")
BROKEN_LINE = 'static_assert(false, "broken on purpose by the test");\n'


class BrokenBuild(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="kk-play-command-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, ignore_errors=True)
        source = os.path.join(cls.dir, "source")
        shutil.copytree(SOURCE_DIR, source, ignore=lambda folder, names: [
            name for name in names if os.path.samefile(folder, SOURCE_DIR) and name in ("build", ".git")])
        with open(os.path.join(source, BROKEN_FILE), "a") as f:
            f.write(BROKEN_LINE)
        game = os.path.join(cls.dir, "game")
        os.mkdir(game)
        cls.proc = subprocess.run([os.path.join(source, "tools", "play.sh")], cwd=game,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, errors="replace", timeout=800)
        cls.started = os.listdir(game) != []

    def test_fails_without_starting_the_game(self):
        self.assertNotEqual(self.proc.returncode, 0, self.proc.stdout)
        self.assertFalse(self.started, "the score file was made")

    def test_shows_the_progress_and_the_compiler_message(self):
        output = self.proc.stdout
        self.assertIn("Building the game...", output)
        self.assertRegex(output, r"\[\d+/\d+\] ")
        self.assertRegex(output, re.escape(BROKEN_FILE) + r":\d+:\d+: error: .*broken on purpose")
        self.assertTrue(output.rstrip().endswith("play.sh: the build failed"), output[-2000:])


if __name__ == "__main__":
    unittest.main()
