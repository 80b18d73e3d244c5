"""Runs the benchmark's programs and measures them from outside: their
threads' CPU time and wakeups, their system calls, the keys they are sent and
the sound they make on a sound server. Every result goes to a JSON file that
analyse.py reads with the games' traces.

    measure.py game OUT_DIR --screen WxH [--audio disk|pipewire|pulseaudio|alsa] [--syscalls]
                    [--window-manager] [--stress] -- COMMAND...
    measure.py idle OUT_DIR GAME
    measure.py keys OUT_DIR PROGRAM

Times are nanoseconds on the monotonic clock, the clock of the programs'
own time stamps."""

import argparse
import ctypes
import json
import os
import pty
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

RATE = 48000
SAMPLE_INTERVAL = 0.01


def now_ns():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)


class Xvfb:
    """A private X server; Xvfb picks a free display and writes its number.
    It does not start over when its last client goes, so that no client
    coming meanwhile is turned away."""

    def __init__(self, screen):
        self.screen = screen

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.screen}x24", "-nolisten", "tcp",
             "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()


class SoundServer:
    """A sound server on a private runtime folder, with one null sink, 48000 Hz
    mono, as the default sink; its monitor records what is played into it.
    Both kinds answer the PulseAudio protocol on the folder's socket."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kk-sound-")
        self.address = f"unix:{self.dir}/pulse/native"
        self.processes = []

    def __enter__(self):
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir, PIPEWIRE_RUNTIME_DIR=self.dir)
        env.pop("DISPLAY", None)
        for name in ("PULSE_SERVER", "PIPEWIRE_REMOTE"):
            env.pop(name, None)
        log = open(os.path.join(self.dir, "log"), "w")
        for command in self.commands:
            self.processes.append(subprocess.Popen(command, env=env, stdout=log, stderr=log,
                                                   start_new_session=True))
            time.sleep(0.3)
        deadline = time.monotonic() + 20
        while self._pactl("load-module", "module-null-sink", "sink_name=bench", "rate=48000", "channels=1",
                          "format=s16le").returncode != 0:
            if time.monotonic() > deadline:
                self.__exit__()
                raise RuntimeError(f"{self.name} did not start")
            time.sleep(0.2)
        self._pactl("set-default-sink", "bench")
        return self

    def _pactl(self, *args):
        return subprocess.run(["pactl", "-s", self.address, *args], capture_output=True)

    def env(self):
        """Every way in the server has, as on a desktop: the program takes
        the one it prefers."""
        return {"PIPEWIRE_RUNTIME_DIR": self.dir, "PULSE_SERVER": self.address}

    def pids(self):
        """The server's own processes, for their CPU time."""
        return [p.pid for p in self.processes]

    def record(self, path):
        return Recorder(self, path)

    def __exit__(self, *_):
        for process in reversed(self.processes):
            os.killpg(process.pid, 15)
            process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class PipeWire(SoundServer):
    """PipeWire with its session manager and its PulseAudio server, with
    Debian's settings. The graph runs on PipeWire's own timer, in steps of
    its quantum."""

    name = "PipeWire"
    commands = (["pipewire"], ["dbus-run-session", "--", "wireplumber"], ["pipewire-pulse"])


class PulseAudio(SoundServer):
    """Classic PulseAudio with Debian's settings; its null sink runs on the
    server's timer."""

    name = "PulseAudio"
    commands = (["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no"],)


class ClockedAlsa:
    """Bare ALSA, no sound server: the tests' sound card on the real clock
    (tests/audio/clock_sink.cpp) as the only, default, device. It writes
    every frame its pointer passes, and the moment each run of frames began
    to be heard."""

    name = "ALSA"
    SINK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "tests", "audio",
                        "libasound_module_pcm_kkclock.so")

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="kk-alsa-")
        self.config = os.path.join(self.dir, "asound.conf")
        self.sound = os.path.join(self.dir, "sound.raw")
        with open(self.config, "w", encoding="utf-8") as f:
            f.write(f'pcm_type.kkclock {{ lib "{os.path.abspath(self.SINK)}" }}\n'
                    f'pcm.!default {{ type kkclock file "{self.sound}" }}\n')
        return self

    def env(self):
        return {"ALSA_CONFIG_PATH": self.config, "KIPINAKISA_AUDIO": "alsa"}

    def record(self, path):
        return SinkRecording(self, path)

    def __exit__(self, *_):
        shutil.rmtree(self.dir, ignore_errors=True)


class SinkRecording:
    """The clocked sink's file, with blocks as the monitor's recorder gives
    them: every 100 ms of each run, the moment its end is heard."""

    STEP = RATE // 10

    def __init__(self, sink, path):
        self.sink, self.path = sink, path

    def stop(self):
        shutil.copyfile(self.sink.sound, self.path) if os.path.exists(self.sink.sound) else \
            open(self.path, "wb").close()
        total = os.path.getsize(self.path) // 2
        with open(self.sink.sound + ".times", encoding="utf-8") as f:
            runs = [tuple(int(v) for v in line.split()) for line in f if line.strip()]
        blocks = []
        for n, (first, heard) in enumerate(runs):
            end = runs[n + 1][0] if n + 1 < len(runs) else total
            for frame in list(range(first + self.STEP, end, self.STEP)) + [end]:
                blocks.append((frame, heard + (frame - first) * 1_000_000_000 // RATE))
        return {"recording": self.path, "rate": RATE, "blocks": blocks}


SERVERS = {"pipewire": PipeWire, "pulseaudio": PulseAudio, "alsa": ClockedAlsa}


class Recorder:
    """Records the null sink's monitor. Every block is stamped as it arrives:
    a sample cannot arrive before it was played, so the earliest arrivals
    relative to their place in the stream tie the recording to the clock (a
    latency measured against them is, if anything, too long)."""

    def __init__(self, server, path):
        self.path = path
        self.process = subprocess.Popen(
            ["parec", "-s", server.address, "-d", "bench.monitor", "--raw", "--format=s16le",
             f"--rate={RATE}", "--channels=1", "--latency-msec=1"], stdout=subprocess.PIPE)
        self.blocks = []  # (samples up to the end of the block, arrival)
        self.file = open(path, "wb")
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        total = 0
        while True:
            data = os.read(self.process.stdout.fileno(), 65536)
            stamp = now_ns()
            if not data:
                return
            self.file.write(data)
            total += len(data)
            self.blocks.append((total // 2, stamp))

    def stop(self):
        self.process.terminate()
        self.thread.join()
        self.process.wait()
        self.file.close()
        return {"recording": self.path, "rate": RATE, "blocks": self.blocks}


class Sampler:
    """Reads every thread's CPU time and the number of times it was run
    (/proc/PID/task/TID/schedstat), and its name, every 10 ms. A thread that
    ends keeps its last reading."""

    def __init__(self, pid):
        self.pid = pid
        self.threads = {}
        self.names = {}
        # (time, cpu ns, runs) summed over all threads, the main thread's cpu
        # ns, and every thread's (cpu ns, runs) by its id
        self.samples = []
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def read(self):
        try:
            tids = os.listdir(f"/proc/{self.pid}/task")
        except FileNotFoundError:
            tids = []
        for tid in tids:
            try:
                with open(f"/proc/{self.pid}/task/{tid}/schedstat") as f:
                    cpu, _, runs = (int(v) for v in f.read().split())
            except (FileNotFoundError, ProcessLookupError, ValueError):
                continue
            self.threads[tid] = (cpu, runs)
            # Read each time: a thread may name itself after it starts.
            try:
                with open(f"/proc/{self.pid}/task/{tid}/comm") as f:
                    self.names[tid] = f.read().strip()
            except (FileNotFoundError, ProcessLookupError):
                self.names.setdefault(tid, "?")
        stamp = now_ns()
        cpu = sum(v[0] for v in self.threads.values())
        runs = sum(v[1] for v in self.threads.values())
        self.samples.append((stamp, cpu, runs, self.threads.get(str(self.pid), (0, 0))[0],
                             dict(self.threads)))
        return stamp, cpu, runs, dict(self.threads)

    def _run(self):
        while self.running:
            self.read()
            time.sleep(SAMPLE_INTERVAL)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.samples


class Terminal:
    """The program on a pseudo-terminal of its own, in the foreground, as
    when started from a shell; what it writes is read and dropped."""

    def __init__(self, command, env, cwd):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execvpe(command[0], command, env)
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        try:
            while os.read(self.master, 4096):
                pass
        except OSError:
            pass

    def type(self, text):
        stamp = now_ns()
        os.write(self.master, text.encode())
        return stamp

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid != 0:
                return os.waitstatus_to_exitcode(status)
            time.sleep(0.05)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        return None


class XTest:
    """Keys pressed on the X server through its test extension."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display}")

    def press(self, key, down=True):
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(key.encode()))
        stamp = now_ns()
        self.xtst.XTestFakeKeyEvent(self.display, code, 1 if down else 0, 0)
        self.x11.XFlush(self.display)
        return stamp

    def release(self, key):
        self.press(key, down=False)


class WindowManager:
    """Openbox on the X server, running once it has announced itself."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def __enter__(self):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while "window id" not in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                                capture_output=True, text=True).stdout:
            if time.monotonic() > deadline:
                self.__exit__()
                raise RuntimeError("the window manager did not start")
            time.sleep(0.1)
        return self

    def __exit__(self, *_):
        self.process.terminate()
        self.process.wait()


def window_up(display, timeout=30):
    """Waits until a window of the program is mapped."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(os.environ, DISPLAY=display),
                               capture_output=True, text=True)
        if '"kipinakisa"' in found.stdout:
            return True
        time.sleep(0.1)
    return False


def write_json(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f)


def syscall_counter(path):
    return ["perf", "record", "-q", "-e", "raw_syscalls:sys_enter", "-k", "CLOCK_MONOTONIC",
            "-m", "4M", "-o", path, "--"]


def wakings_recorder(pid, path):
    """Every wake-up of the thread pid on the whole machine, as the kernel
    makes it, and every time the thread is put on a CPU: a key's data put
    into the thread's socket or terminal wakes a thread that sleeps on it at
    that very moment."""
    return subprocess.Popen(["perf", "record", "-q", "-a", "-k", "CLOCK_MONOTONIC", "-o", path,
                             "-e", "sched:sched_waking", "--filter", f"pid == {pid}",
                             "-e", "sched:sched_switch", "--filter", f"next_pid == {pid}"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def waking_times(path):
    """The times of the wake-ups recorded and of the thread's runs."""
    out = subprocess.run(["perf", "script", "-i", path, "-F", "time,event", "--ns"],
                         capture_output=True, text=True, check=True).stdout
    times = {"sched:sched_waking": [], "sched:sched_switch": []}
    for line in out.splitlines():
        stamp, event = (field.rstrip(":") for field in line.split())
        seconds, _, fraction = stamp.partition(".")
        times[event].append(int(seconds) * 1_000_000_000 + int(fraction.ljust(9, "0")))
    return times["sched:sched_waking"], times["sched:sched_switch"]


def syscall_times(path):
    """Every system call the program made: (time ns, thread id)."""
    out = subprocess.run(["perf", "script", "-i", path, "-F", "tid,time", "--ns"],
                         capture_output=True, text=True, check=True).stdout
    calls = []
    for line in out.splitlines():
        fields = line.replace(":", " ").split()
        if len(fields) < 2:
            continue
        seconds, _, fraction = fields[1].partition(".")
        calls.append((int(seconds) * 1_000_000_000 + int(fraction.ljust(9, "0")), int(fields[0])))
    return calls


def find_child(pid, name, timeout=60):
    """The process called name among pid's descendants (a child may come from
    any of a process's threads)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        pending = [pid]
        while pending:
            current = pending.pop()
            try:
                with open(f"/proc/{current}/comm") as f:
                    comm = f.read().strip()
                for tid in os.listdir(f"/proc/{current}/task"):
                    with open(f"/proc/{current}/task/{tid}/children") as f:
                        pending += [int(c) for c in f.read().split()]
            except FileNotFoundError:
                continue
            if current != pid and name.startswith(comm):
                return current
        time.sleep(0.01)
    raise RuntimeError(f"{name} did not start")


def game(args):
    """One whole game of the replay tool on the real clock, with its CPU
    time, optionally its system calls and a recording of its sound."""
    args.out = os.path.abspath(args.out)
    os.makedirs(args.out, exist_ok=True)
    result = {}
    on_server = args.audio in SERVERS
    with Xvfb(args.screen) as x, (SERVERS[args.audio]() if on_server else Nothing()) as server, \
            (WindowManager(x.display) if args.window_manager else Nothing()):
        env = dict(os.environ, DISPLAY=x.display)
        if on_server:
            env.update(server.env())
        else:
            env.update(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null")
        recorder = server.record(os.path.join(args.out, "sound.raw")) if on_server else None
        # Every core busy, for the whole game.
        stress = None
        if args.stress:
            stress = subprocess.Popen(["stress-ng", "--quiet", "--cpu", str(os.cpu_count())],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        perf_data = os.path.join(args.out, "syscalls.data")
        command = (syscall_counter(perf_data) if args.syscalls else []) + args.command
        with open(os.path.join(args.out, "game.log"), "w") as log:
            process = subprocess.Popen(command, cwd=args.out, env=env, stdout=log, stderr=log)
            game_pid = find_child(process.pid, os.path.basename(args.command[0])) if args.syscalls else process.pid
            sampler = Sampler(game_pid)
            status = process.wait()
        result["cpu"] = sampler.stop()
        result["thread_names"] = sampler.names
        result["pid"] = game_pid
        if stress:
            stress.terminate()
            stress.wait()
        if recorder:
            time.sleep(0.2)
            result["sound"] = recorder.stop()
    if status != 0:
        print(f"the game ended with status {status}", file=sys.stderr)
    if args.syscalls:
        result["syscalls"] = syscall_times(perf_data)
        result["game_tid"] = game_pid
        os.remove(perf_data)
    write_json(os.path.join(args.out, "measured.json"), result)


class Nothing:
    def __enter__(self):
        return None

    def __exit__(self, *_):
        pass


IDLE_SECONDS = 5
SETTLE_SECONDS = 2


def idle_phase(sampler, name):
    time.sleep(SETTLE_SECONDS)
    start = sampler.read()
    time.sleep(IDLE_SECONDS)
    end = sampler.read()
    seconds = (end[0] - start[0]) / 1e9
    threads = {tid: (end[3][tid][0] - start[3].get(tid, (0, 0))[0],
                     end[3][tid][1] - start[3].get(tid, (0, 0))[1]) for tid in end[3]}
    return {"screen": name, "seconds": seconds, "cpu_ns": end[1] - start[1], "runs": end[2] - start[2],
            "threads": len([t for t in threads.values() if t[1] > 0]), "alive": len(os.listdir(
                f"/proc/{sampler.pid}/task"))}


def idle(args):
    """The real program waiting for a key: at the title (the terminal only),
    at the name entry and at the list with the replay prompt (the window
    open), with the sound server as its audio device, in args.out with its
    enkat.enk."""
    # The folder holds the build's fresh table (bench/run.sh puts it there).
    with Xvfb("640x480") as x, PipeWire() as server:
        env = dict(os.environ, DISPLAY=x.display, KK_E2E_LIGHTS="1234", TERM="xterm", **server.env())
        terminal = Terminal([os.path.abspath(args.game)], env, args.out)
        sampler = Sampler(terminal.pid)
        phases = [idle_phase(sampler, "title")]
        # Four right keys wait in the buffer for the first four rounds; then
        # ten rounds pass without a key and the score of 4 earns a row.
        terminal.type(" ")
        time.sleep(0.5)
        terminal.type("1234")
        window_up(x.display)
        time.sleep(2 + 14 * 0.7 + 3)
        phases.append(idle_phase(sampler, "name entry"))
        terminal.type("BENCH\r")
        phases.append(idle_phase(sampler, "list and replay prompt"))
        terminal.type("e")
        status = terminal.wait(30)
        sampler.stop()
    write_json(os.path.join(args.out, "idle.json"), {"phases": phases, "status": status})


KEYS_PER_KIND = 150


def keys(args):
    """Keys sent through the X server's test extension and through the
    pseudo-terminal, at random moments, first while the program runs its
    delays, then while it waits for keys, with every wake-up of the
    program's main thread."""
    os.makedirs(args.out, exist_ok=True)
    log = os.path.abspath(os.path.join(args.out, "arrivals.txt"))
    perf_data = os.path.join(os.path.abspath(args.out), "wakings.data")
    sent = []
    with Xvfb("640x480") as x, PipeWire() as server:
        env = dict(os.environ, DISPLAY=x.display, TERM="xterm", **server.env())
        terminal = Terminal([os.path.abspath(args.program), log], env, args.out)
        if not window_up(x.display):
            raise RuntimeError("the key latency program's window did not come up")
        recorder = wakings_recorder(terminal.pid, perf_data)
        time.sleep(1)
        xtest = XTest(x.display)
        rng = random.Random(1)
        for phase, last in (("delay", "w"), ("wait", "q")):
            for n in range(2 * KEYS_PER_KIND):
                time.sleep(rng.uniform(0.02, 0.06))
                if n % 2 == 0:
                    sent.append((phase, "window", xtest.press("x")))
                    time.sleep(0.005)
                    xtest.release("x")
                else:
                    sent.append((phase, "terminal", terminal.type("t")))
            time.sleep(0.1)
            terminal.type(last)
        status = terminal.wait(30)
        recorder.send_signal(2)
        recorder.wait()
    with open(log) as f:
        arrivals = [(p, int(code), int(stamp)) for p, code, stamp in (line.split() for line in f)]
    wakings, runs = waking_times(perf_data)
    os.remove(perf_data)
    write_json(os.path.join(args.out, "keys.json"),
               {"sent": sent, "arrivals": arrivals, "wakings": wakings, "runs": runs, "status": status})


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    g = sub.add_parser("game")
    g.add_argument("out")
    g.add_argument("--screen", required=True)
    g.add_argument("--audio", choices=["disk", *SERVERS], default="disk")
    g.add_argument("--syscalls", action="store_true")
    g.add_argument("--window-manager", action="store_true")
    g.add_argument("--stress", action="store_true", help="every core busy with stress-ng")
    g.add_argument("command", nargs="+")
    i = sub.add_parser("idle")
    i.add_argument("out")
    i.add_argument("game")
    k = sub.add_parser("keys")
    k.add_argument("out")
    k.add_argument("program")
    args = parser.parse_args()
    {"game": game, "idle": idle, "keys": keys}[args.what](args)


if __name__ == "__main__":
    main()
