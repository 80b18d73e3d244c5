"""The score file around whole runs through the replay tool: names that are
no table, a linked table, a read-only one, leftovers of killed saves, a table
written with line feeds alone, and two programs playing in one folder."""

import os
import shutil
import socket
import stat
import tempfile
import unittest

from kkreplay import FRESH_TABLE, Stopped, run, scored_game, table_bytes

# A game of 3 points with the name N, then "e".
GAME = scored_game(3, after=[(1, "N"), (2, "Enter"), (3, "e")])
WITH_N = table_bytes([(3, b"N")])
REPLAY_FILES = {"script.txt", "trace.jsonl"}


def folder_state(top):
    """Everything in the folder but the replay's own files: path -> what it is."""
    state = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            key = os.path.relpath(path, top)
            if key in REPLAY_FILES:
                continue
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                state[key] = ("link", os.readlink(path))
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as f:
                    state[key] = ("file", stat.S_IMODE(info.st_mode), f.read())
            else:
                state[key] = ("kind", stat.S_IFMT(info.st_mode))
    return state


def write(top, path, data, mode=0o644):
    path = os.path.join(top, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def fifo(top):
    os.mkfifo(os.path.join(top, "enkat.enk"))


def listening_socket(top):
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.bind(os.path.join(top, "enkat.enk"))
    return sock


def device(top):
    os.symlink("/dev/null", os.path.join(top, "enkat.enk"))


def directory(top):
    os.mkdir(os.path.join(top, "enkat.enk"))


def plain(top):
    write(top, "enkat.enk", FRESH_TABLE, 0o640)


def link_chain(top):
    """enkat.enk -> other/link.enk -> ../real/table.enk, both links relative."""
    write(top, "real/table.enk", FRESH_TABLE)
    os.mkdir(os.path.join(top, "other"))
    os.symlink("../real/table.enk", os.path.join(top, "other/link.enk"))
    os.symlink("other/link.enk", os.path.join(top, "enkat.enk"))


def read_only(top):
    write(top, "enkat.enk", FRESH_TABLE, 0o444)


LEFTOVER = ".enkat.enk.save-Ab12Cd"
NOT_LEFTOVERS = ["enkat.enk.backup", "enkat.enk.Ab12Cd", ".enkat.enk.save-Ab12",
                 ".enkat.enk.save-Ab12Cd.x", ".enkat.enk.save-A-12Cd", ".other.save-Ab12Cd"]


def leftovers(top):
    write(top, "enkat.enk", FRESH_TABLE)
    write(top, LEFTOVER, b"0\r\n")
    for name in NOT_LEFTOVERS:
        write(top, name, b"keep\r\n")
    os.mkdir(os.path.join(top, ".enkat.enk.save-Dir123"))


LF_TABLE = b"50\nAAA\n2\nBBB\n"


def line_feeds_only(top):
    write(top, "enkat.enk", LF_TABLE)


LOAD_REFUSED = r"^Runtime error 005 at LoadScores: .+\.$"
SAVE_REFUSED = r"^Runtime error 005 at SaveScores: .+\.$"


def new_file(data, mode=0o644):
    return ("file", mode, data)


class FileCases(unittest.TestCase):
    # (label, make the folder, status, last line of standard output, what the
    # run changes in the folder: path -> new state, None for removed)
    CASES = [
        ("fifo", fifo, 5, LOAD_REFUSED, {}),
        ("socket", listening_socket, 5, LOAD_REFUSED, {}),
        ("device", device, 5, LOAD_REFUSED, {}),
        ("directory", directory, 5, LOAD_REFUSED, {}),
        ("plain table", plain, 0, "^MOI$", {"enkat.enk": new_file(WITH_N, 0o640)}),
        ("link chain", link_chain, 0, "^MOI$", {"real/table.enk": new_file(WITH_N)}),
        ("read-only", read_only, 5, SAVE_REFUSED, {}),
        ("leftovers", leftovers, 0, "^MOI$", {"enkat.enk": new_file(WITH_N), LEFTOVER: None}),
        ("line feeds only", line_feeds_only, 0, "^MOI$",
         {"enkat.enk": new_file(table_bytes([(50, b"AAA"), (3, b"N"), (2, b"BBB")]))}),
    ]

    def test_cases(self):
        for label, make, status, last_line, changes in self.CASES:
            with self.subTest(label):
                top = tempfile.mkdtemp(prefix="kk-file-")
                held = make(top)
                before = folder_state(top)
                result = run(GAME, lights="1", table=None, workdir=top)
                if held is not None:
                    held.close()
                self.assertEqual(result.status, status, result.stdout)
                self.assertRegex(result.stdout.splitlines()[-1], last_line)
                if status == 5 and last_line == LOAD_REFUSED:
                    self.assertEqual(result.ops("graph"), [])
                expected = dict(before)
                for path, state in changes.items():
                    if state is None:
                        del expected[path]
                    else:
                        expected[path] = state
                self.assertEqual(folder_state(top), expected)


class TwoPlayersInOneFolder(unittest.TestCase):
    def test_a_save_after_another_programs_save_keeps_both_new_rows(self):
        top = tempfile.mkdtemp(prefix="kk-two-")
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        write(top, "enkat.enk", table_bytes([(50, b"AAA"), (5, b"OLD")]))
        # The first program has loaded the table and placed its score when it
        # stops; the second loads the same table, places and saves; then the
        # first saves.
        first = Stopped(scored_game(5, after=[(1, "A"), (2, "Enter"), (3, "Stop"), (4, "e")]),
                        lights="1", table=None, workdir=top, tag="first-")
        self.addCleanup(first.proc.kill)
        second = run(scored_game(5, after=[(1, "B"), (2, "Enter"), (3, "e")]), lights="1",
                     table=None, workdir=top, tag="second-")
        self.assertEqual(second.status, 0)
        self.assertEqual(second.table_file(), table_bytes([(50, b"AAA"), (5, b"OLD"), (5, b"B")]))
        result = first.go_on()
        self.assertEqual(result.status, 0)
        # The first program's row goes in by the placement rule: below the
        # equal score saved meanwhile.
        self.assertEqual(result.table_file(),
                         table_bytes([(50, b"AAA"), (5, b"OLD"), (5, b"B"), (5, b"A")]))
        left = [name for name in os.listdir(top) if not name.startswith(("first-", "second-"))]
        self.assertEqual(left, ["enkat.enk"])

    def test_rows_of_the_other_program_that_fall_off_stay_off(self):
        top = tempfile.mkdtemp(prefix="kk-two-")
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        full = [(100 - 10 * i, b"R%d" % i) for i in range(10)]
        write(top, "enkat.enk", table_bytes(full))
        first = Stopped(scored_game(95, after=[(1, "A"), (2, "Enter"), (3, "Stop"), (4, "e")]),
                        lights="1", table=None, workdir=top, tag="first-")
        self.addCleanup(first.proc.kill)
        second = run(scored_game(15, after=[(1, "B"), (2, "Enter"), (3, "e")]), lights="1",
                     table=None, workdir=top, tag="second-")
        self.assertEqual(second.table_file(), table_bytes(full[:9] + [(15, b"B")]))
        result = first.go_on()
        self.assertEqual(result.table_file(),
                         table_bytes(full[:1] + [(95, b"A")] + full[1:9]))


if __name__ == "__main__":
    unittest.main()
