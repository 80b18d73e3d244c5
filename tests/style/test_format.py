"""Every C and C++ file of the tree is as clang-format, with the repository's
.clang-format, writes it: the style is the tool's, not a reviewer's."""

import os
import shutil
import subprocess
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SUFFIXES = (".c", ".cpp", ".h")
# Folders that hold builds or other people's files, not the tree's code.
SKIPPED = {".git", "build", "node_modules"}


def sources():
    """The tree's C and C++ files, relative to its top."""
    found = []
    for folder, subfolders, files in os.walk(ROOT):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED)
        found += [os.path.relpath(os.path.join(folder, f), ROOT)
                  for f in sorted(files) if f.endswith(SUFFIXES)]
    return found


class Format(unittest.TestCase):
    def test_every_source_is_formatted(self):
        tool = shutil.which("clang-format")
        self.assertIsNotNone(tool, "clang-format is not installed (tools/test.sh installs it)")
        files = sources()
        self.assertGreater(len(files), 100, "the tree's sources were not found")
        unformatted = []
        for start in range(0, len(files), 50):
            batch = files[start:start + 50]
            proc = subprocess.run([tool, "--dry-run", "--style=file", *batch], cwd=ROOT,
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            unformatted += sorted({line.split(":")[0] for line in proc.stderr.splitlines()
                                   if "warning:" in line})
        self.assertEqual(unformatted, [], "not formatted; run clang-format -i on them")


if __name__ == "__main__":
    unittest.main()
