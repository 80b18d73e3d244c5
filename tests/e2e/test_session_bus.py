"""A desktop without a session bus (none named in the environment, as in a
bare X session or a login over ssh with X forwarding): the game must not
start one. The bus's client library would otherwise launch a bus of its own
for the display, which outlives the game until the X server ends."""

import os
import shutil
import unittest

import kke2e
from kke2e import TITLE_LINES, kkreplay

LIGHTS = "1"


def processes_with(work):
    """The command lines of the processes that have the game's environment,
    its lights and the work folder as home: the game and whatever it
    started, daemons included."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        game = {f"HOME={work.path}".encode(), f"KK_E2E_LIGHTS={LIGHTS}".encode()}
        if game <= set(environment) and kke2e.running(int(pid)):
            found.append(command)
    return found


class NoSessionBus(kke2e.GameTestCase):
    @classmethod
    def setUpClass(cls):
        # The launcher that the bus's library runs, as on a desktop.
        kke2e.require(shutil.which("dbus-launch"), "dbus-launch (Debian's dbus-x11) to be installed")
        kke2e.set_up(cls, "no-session-bus", kke2e.FIXED_LIGHTS_GAME, kkreplay.FRESH_TABLE, LIGHTS,
                     window_manager=False)
        cls.seen = seen = {}
        term, x = cls.term, cls.x
        kke2e.require(term.wait_for_lines(TITLE_LINES)[:len(TITLE_LINES)] == TITLE_LINES,
                      "the title screen")
        term.send("Space")
        kke2e.require(kke2e.wait_until(x.lit_lights, kke2e.START_TIMEOUT), "a lit light")
        seen["while playing"] = processes_with(cls.work)
        # x ends the game at once; e at the replay prompt ends the program.
        term.type("x")
        term.type("e")
        term.record_the_end(seen)
        seen["after"] = processes_with(cls.work)

    def test_the_game_ends(self):
        self.assertEqual(self.seen["status"], 0)

    def test_no_bus_is_started(self):
        self.assertEqual([c for c in self.seen["while playing"] if "dbus" in c], [])

    def test_nothing_of_the_game_outlives_it(self):
        self.assertEqual(self.seen["after"], [])


if __name__ == "__main__":
    unittest.main()
