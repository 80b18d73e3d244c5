"""Realtime scheduling for a player who is no administrator, as a desktop
gives it: the audio thread asks rtkit over the system bus. A system bus,
polkit with a rule that grants rtkit's actions (as a desktop's active
session does) and rtkit's own daemon are started for the test alone; the
game runs without a capability or a realtime or nice allowance, on the
tests' clocked sound card, and its trace says how its audio thread ran."""

import ctypes
import errno
import os
import resource
import shutil
import subprocess
import tempfile
import time
import unittest

from kksound import START_TIMEOUT, end_sessions
from test_alsa_sound import play

DBUS_DAEMON = "/usr/bin/dbus-daemon"
POLKITD = "/usr/lib/polkit-1/polkitd"
RTKIT = "/usr/libexec/rtkit-daemon"
RULES_FOLDER = "/etc/polkit-1/rules.d"
RULE = """polkit.addRule(function (action) {
  if (action.id.indexOf("org.freedesktop.RealtimeKit1.") === 0) return polkit.Result.YES;
});
"""
PR_CAPBSET_DROP = 24


def why_not_here():
    """Why the test cannot run on this machine, or None."""
    if os.geteuid() != 0:
        return "starts a system bus, polkit and rtkit: needs root"
    missing = [p for p in (DBUS_DAEMON, POLKITD, RTKIT) if not os.access(p, os.X_OK)]
    if missing:
        return f"not installed: {', '.join(missing)}"
    if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        return "no mount namespace here for polkit's rule"
    return None


class SystemBus:
    """A system bus of the test's own in folder, with polkit and rtkit on it."""

    def __init__(self, folder):
        self.address = f"unix:path={folder}/bus"
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.processes = []
        rules = os.path.join(folder, "rules")
        os.mkdir(rules, 0o755)
        with open(os.path.join(rules, "50-kipinakisa-test.rules"), "w", encoding="utf-8") as f:
            f.write(RULE)
        try:
            self._start("dbus-daemon", [DBUS_DAEMON, "--config-file=/usr/share/dbus-1/system.conf",
                                        f"--address={self.address}", "--nofork", "--nopidfile"])
            self._wait_for("org.freedesktop.DBus")
            # The rule only in polkit's own view of the folder.
            self._start("polkitd", ["unshare", "--mount", "sh", "-c",
                                    f'mount --bind "$0" {RULES_FOLDER} && exec {POLKITD} --no-debug',
                                    rules])
            self._wait_for("org.freedesktop.PolicyKit1")
            # rtkit lets itself write no file, so its output goes nowhere.
            self._start("rtkit-daemon", [RTKIT, "--no-canary"])
            self._wait_for("org.freedesktop.RealtimeKit1")
        except BaseException:
            self.close()
            raise

    def _start(self, name, command):
        process = subprocess.Popen(command, env=self.env, start_new_session=True,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        process.name = name
        self.processes.append(process)

    def _wait_for(self, name):
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            answer = subprocess.run(
                ["dbus-send", f"--bus={self.address}", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
                capture_output=True, text=True)
            if "boolean true" in answer.stdout:
                return
            # A daemon this machine does not let run says nothing of the game.
            ended = next((p for p in self.processes if p.poll() is not None), None)
            if ended is not None:
                raise unittest.SkipTest(f"{ended.name} cannot run here: it ended with "
                                        f"{ended.returncode} before {name} was on the bus")
            if time.monotonic() > deadline:
                raise AssertionError(f"waited for {name} on the test's system bus; the bus "
                                     f"answered {answer.stdout.strip() or answer.stderr.strip()!r}")
            time.sleep(0.05)

    def close(self):
        end_sessions(self.processes)


def unprivileged(bus):
    """The game with no capability and no realtime or nice allowance of its
    own, as a player has it, on the test's system bus. It keeps the user, so
    that it can read the build wherever that is: what a player lacks is the
    privilege, which its capabilities and limits are."""
    def player(workdir):
        def become():
            resource.setrlimit(resource.RLIMIT_RTPRIO, (0, 0))
            resource.setrlimit(resource.RLIMIT_NICE, (0, 0))
            # Emptied, the bounding set gives the program none at its start.
            libc = ctypes.CDLL(None, use_errno=True)
            for capability in range(64):
                if libc.prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0:
                    if ctypes.get_errno() == errno.EINVAL:
                        break
                    raise OSError(ctypes.get_errno(), "could not drop a capability")
        return {"DBUS_SYSTEM_BUS_ADDRESS": bus.address}, become
    return player


class RealtimeThroughRtkit(unittest.TestCase):
    def test_the_audio_thread_of_a_player_without_privilege_runs_in_realtime(self):
        reason = why_not_here()
        if reason:
            self.skipTest(reason)
        folder = tempfile.mkdtemp(prefix="kk-rtkit-")
        try:
            os.chmod(folder, 0o755)
            bus = SystemBus(folder)
            try:
                driver, calls, _, _, stderr, priority = play(player=unprivileged(bus))
            finally:
                bus.close()
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        self.assertEqual(driver, "alsa")
        self.assertEqual(len(calls), 8, "the whole game played")
        self.assertEqual(priority, "realtime (SCHED_RR 4) through rtkit", stderr)


if __name__ == "__main__":
    unittest.main()
