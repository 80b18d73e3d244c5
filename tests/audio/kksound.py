"""Real sound servers for the tests, each on a private runtime folder with a
null sink, 48000 Hz mono, as the default sink, reachable only through that
folder: classic PulseAudio, and PipeWire with its PulseAudio server and its
session manager, as a desktop has them."""

import os
import signal
import subprocess
import time

# Generous: the machine may be busy with other tests.
START_TIMEOUT = 30

# The session manager's bus, with its socket in the server's runtime folder:
# the session's default puts it in /tmp, where a killed bus leaves it.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def private_bus(runtime_dir, command):
    """The command on a session bus of its own, made in runtime_dir."""
    config = os.path.join(runtime_dir, "session-bus.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(BUS_CONFIG.format(folder=runtime_dir))
    return ["dbus-run-session", f"--config-file={config}", "--", *command]


def end_sessions(processes):
    """Ends each process started in a session of its own, with all it
    started, the last one first: a stopped one is let go on first, one that
    does not end in ten seconds is killed."""
    for proc in reversed(list(processes)):
        try:
            os.killpg(proc.pid, signal.SIGCONT)
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


class SoundServer:
    def __init__(self, runtime_dir, home):
        self.runtime_dir = runtime_dir
        self.address = f"unix:{os.path.join(runtime_dir, 'pulse', 'native')}"
        self.env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": runtime_dir}
        self.log = open(os.path.join(home, self.name + ".log"), "wb")
        self.processes = {}
        try:
            deadline = time.monotonic() + START_TIMEOUT
            for name, command, socket in self.commands:
                if name == "wireplumber":
                    command = private_bus(runtime_dir, command)
                self.processes[name] = subprocess.Popen(
                    command, env=self.env, stdin=subprocess.DEVNULL, stdout=self.log,
                    stderr=self.log, start_new_session=True)
                # The next one connects to this one's socket.
                while socket and not os.path.exists(os.path.join(runtime_dir, socket)):
                    if time.monotonic() > deadline or self.processes[name].poll() is not None:
                        raise AssertionError(f"{name} did not start")
                    time.sleep(0.02)
            while self.pactl("load-module", "module-null-sink", "sink_name=test", "rate=48000",
                             "channels=1", "format=s16le").returncode != 0:
                if time.monotonic() > deadline or any(p.poll() is not None
                                                      for p in self.processes.values()):
                    raise AssertionError(f"{self.name} did not start")
                time.sleep(0.05)
            self.pactl("set-default-sink", "test")
        except BaseException:
            self.close()
            raise

    def pactl(self, *args):
        return subprocess.run(["pactl", "-s", self.address, *args], env=self.env,
                              capture_output=True, timeout=START_TIMEOUT)

    def record(self, path):
        """parec on the null sink's monitor, into path, until stopped."""
        out = open(path, "wb")
        proc = subprocess.Popen(["parec", "-s", self.address, "-d", "test.monitor", "--raw",
                                 "--format=s16le", "--rate=48000", "--channels=1",
                                 "--latency-msec=5"], env=self.env, stdout=out,
                                stderr=subprocess.DEVNULL)
        out.close()
        return proc

    def signal(self, process, signum):
        os.killpg(self.processes[process].pid, signum)

    def close(self):
        end_sessions(self.processes.values())
        self.log.close()


class PulseAudio(SoundServer):
    """Classic PulseAudio with Debian's own settings."""

    name = "pulseaudio"
    commands = [("pulseaudio", ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1",
                                "--use-pid-file=no"], "pulse/native")]


class PipeWire(SoundServer):
    """PipeWire, its session manager and its PulseAudio server."""

    name = "pipewire"
    commands = [("pipewire", ["pipewire"], "pipewire-0"),
                ("wireplumber", ["wireplumber"], None),
                ("pipewire-pulse", ["pipewire-pulse"], "pulse/native")]


CLOCK_SINK = os.path.join(os.environ.get("KK_BINARY_DIR", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build")), "tests", "audio",
    "libasound_module_pcm_kkclock.so")


def ready_for_a_game(workdir, table, script):
    """The table and the script in workdir, and an empty runtime folder of
    its own, which it gives, for a game of the replay tool there."""
    runtime_dir = os.path.join(workdir, "runtime")
    os.mkdir(runtime_dir, 0o700)
    with open(os.path.join(workdir, "enkat.enk"), "wb") as f:
        f.write(table)
    with open(os.path.join(workdir, "script.txt"), "w", encoding="utf-8") as f:
        f.write(script)
    return runtime_dir


def clocked_alsa(folder):
    """An ALSA configuration in folder whose only, default, device is the
    tests' sound card on the real clock (clock_sink.cpp), writing into
    folder: (the configuration for ALSA_CONFIG_PATH, the sound's file; the
    moments its runs began are in the file + ".times")."""
    config, sound = os.path.join(folder, "asound.conf"), os.path.join(folder, "sound.raw")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f'pcm_type.kkclock {{ lib "{CLOCK_SINK}" }}\n'
                f'pcm.!default {{ type kkclock file "{sound}" }}\n')
    return config, sound


def tone_calls(events):
    """The tones of a trace's events: (hz, start ms, end ms) of each."""
    calls, started = [], None
    for e in events:
        if e["op"] == "tone":
            started = e
        elif e["op"] == "tone_off" and started is not None:
            calls.append((started["hz"], started["t"], e["t"]))
            started = None
    return calls
