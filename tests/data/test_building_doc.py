"""docs/building.md lists what each command installs: its tables must be the
lists of tools/setup.sh and of the commands that install them, so the page and
the commands cannot drift apart."""

import os
import re
import subprocess
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOC = os.path.join(ROOT, "docs", "building.md")
# Each command with the tables of docs/building.md whose packages it installs.
COMMANDS = {"tools/play.sh": ["The build"],
            "tools/package.sh": ["The build", "The package"],
            "tools/web.sh": ["The browser build"],
            "tools/test.sh": ["The build", "The package", "The browser build", "The tests"]}
# The lists of tools/setup.sh, each one table in full.
ARRAYS = {"KK_BUILD_PACKAGES": "The build", "KK_WEB_PACKAGES": "The browser build"}
PACKAGE = r"[a-z0-9][a-z0-9.+-]*"


def sections():
    """Each section's heading with its text."""
    with open(DOC, encoding="utf-8") as f:
        parts = re.split(r"^##+ (.+)$", f.read(), flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def table(text):
    """The packages of a section's table, one a row, in order."""
    return re.findall(rf"^\| `({PACKAGE})` \|", text, flags=re.M)


def bash_words(words):
    """The words as bash expands them after tools/setup.sh."""
    proc = subprocess.run(["bash", "-c", f'source tools/setup.sh; printf "%s\\n" {words}'],
                          cwd=ROOT, capture_output=True, text=True, timeout=30, check=True)
    return proc.stdout.split()


def installed_by(command):
    """The packages the command hands to kk_install_missing."""
    with open(os.path.join(ROOT, command), encoding="utf-8") as f:
        calls = re.findall(r"^kk_install_missing ((?:.*\\\n)*.*)$", f.read(), flags=re.M)
    assert len(calls) == 1, f"{command}: {len(calls)} calls of kk_install_missing"
    return bash_words(calls[0].replace("\\\n", " "))


class BuildingDoc(unittest.TestCase):
    def setUp(self):
        self.sections = sections()
        self.tables = {title: table(text) for title, text in self.sections.items()}

    def assertSameList(self, doc, shell, what):
        self.assertEqual(len(doc), len(set(doc)), f"{what}: a package twice in the page")
        self.assertEqual(
            (sorted(set(doc) - set(shell)), sorted(set(shell) - set(doc))), ([], []),
            f"{what}: (only in docs/building.md, only in the command)")

    def test_each_command_installs_its_tables(self):
        for command, titles in COMMANDS.items():
            with self.subTest(command=command):
                listed = [p for title in titles for p in self.tables[title]]
                self.assertSameList(list(dict.fromkeys(listed)), installed_by(command), command)

    def test_each_list_of_setup_is_one_table(self):
        for array, title in ARRAYS.items():
            with self.subTest(array=array):
                self.assertSameList(self.tables[title], bash_words(f'"${{{array}[@]}}"'), array)

    def test_the_tests_table_holds_only_what_the_tests_add(self):
        others = {p for title in ("The build", "The package", "The browser build")
                  for p in self.tables[title]}
        self.assertTrue(self.tables["The tests"])
        self.assertEqual(sorted(others & set(self.tables["The tests"])), [])

    def test_the_halls_packages_are_in_the_lists(self):
        named = re.findall(rf"`({PACKAGE})`", self.sections["The hall"])
        listed = set(self.tables["The build"]) | set(self.tables["The tests"])
        self.assertTrue(named)
        self.assertEqual(sorted(set(named) - listed), [])


if __name__ == "__main__":
    unittest.main()
