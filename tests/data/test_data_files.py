"""What the install rules put beside the program, as the desktop and Debian's
tools read it: the menu entry, the AppStream metadata with the desktop file and
icons around it, the manual pages, and the icon drawn by the graphics layer."""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "game"))
import kkreplay  # noqa: E402  (its PNG reader)

BINARY_DIR = kkreplay.BINARY_DIR
ICON_SIZES = (48, 64, 128, 256)
# Each manual page with the start of its NAME line.
MANUAL_PAGES = {"kipinakisa": "kipinakisa - reaction game with four lights",
                "kipinakisa-replay": "kipinakisa-replay - show or check a recorded game",
                "kipinakisa-hall": "kipinakisa-hall - serve a hall of fame of replayed demos"}
# The lit colours of lights 1-4 on the board.
LIT = [kkreplay.ega_rgb(c) for c in (2, 1, 4, 62)]


def run(*argv):
    proc = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=60)
    return proc.returncode, proc.stdout + proc.stderr


class InstalledFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stage = tempfile.mkdtemp(prefix="kk-install-")
        cls.addClassCleanup(shutil.rmtree, cls.stage)
        proc = subprocess.run(["cmake", "--install", BINARY_DIR, "--prefix", "/usr"],
                              env=dict(os.environ, DESTDIR=cls.stage), capture_output=True,
                              text=True, timeout=60)
        assert proc.returncode == 0, proc.stderr

    def path(self, installed):
        return os.path.join(self.stage, installed.lstrip("/"))

    def test_the_menu_entry_is_valid(self):
        self.assertEqual(run("desktop-file-validate",
                             self.path("/usr/share/applications/kipinakisa.desktop")), (0, ""))

    def test_the_appstream_metadata_is_valid_with_its_desktop_file_and_icons(self):
        status, output = run("appstreamcli", "validate-tree", "--no-net", "--pedantic",
                             self.path("/"))
        self.assertEqual(status, 0, output)
        self.assertNotRegex(output, r"(?m)^[EWIP]: ")

    def test_the_manual_pages_render_without_warnings(self):
        for page, name in MANUAL_PAGES.items():
            with self.subTest(page=page):
                status, output = run("man", "--warnings", "-l", "-E", "UTF-8",
                                     self.path(f"/usr/share/man/man6/{page}.6.gz"))
                self.assertEqual(status, 0)
                self.assertIn(name, output)
                self.assertNotIn("warning", output)

    def test_the_icon_shows_the_four_lit_lights_on_a_round_tile(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                width, height, rows = kkreplay.read_png(
                    self.path(f"/usr/share/icons/hicolor/{size}x{size}/apps/kipinakisa.png"))
                self.assertEqual((width, height), (size, size))
                self.assertEqual(rows[0][0][3], 0, "a transparent corner")
                self.assertEqual(rows[size // 2][0], (0, 0, 0, 255), "the tile's edge")
                last = size - 1 - size // 4
                centres = [(size // 4, size // 4), (last, size // 4), (size // 4, last), (last, last)]
                self.assertEqual([rows[y][x][:3] for x, y in centres], LIT)

    def test_only_these_files_are_installed(self):
        installed = sorted(os.path.relpath(p, self.stage) for p in
                           glob.glob(os.path.join(self.stage, "**"), recursive=True)
                           if os.path.isfile(p))
        icons = [f"usr/share/icons/hicolor/{s}x{s}/apps/kipinakisa.png" for s in ICON_SIZES]
        self.assertEqual(installed, sorted([
            "usr/games/kipinakisa", "usr/games/kipinakisa-replay", "usr/games/kipinakisa-hall",
            # The hall's unit, and no link that would enable it.
            "lib/systemd/system/kipinakisa-hall.service",
            "usr/share/applications/kipinakisa.desktop",
            "usr/share/doc/kipinakisa/changelog.gz", "usr/share/doc/kipinakisa/copyright",
            *[f"usr/share/man/man6/{page}.6.gz" for page in MANUAL_PAGES],
            "usr/share/metainfo/org.example.kipinakisa.metainfo.xml", *icons]))


if __name__ == "__main__":
    unittest.main()
