"""Reads the benchmark's real-clock traces and what was measured around them
(measure.py) and prints the tables of figures, each marked against its goal
(✓ met, ✗ missed).

    analyse.py [--markdown FILE] [--plot-data FILE] [--idle FILE] [--keys FILE] [--baseline FILE] LABEL=DIR...

A DIR holds a game's trace.jsonl and measured.json. A game is found in its
trace as the 2000 ms delay, the rounds after it (three delays each: tone, lit
wait, dark pause) up to the game-over palette restore (palette_all), and the
buzzer's six delays after that."""

import argparse
import array
import bisect
import functools
import json
import math
import os
import statistics

BUZZER = [100, 20, 100, 40, 500, 1000]
LAST_ROUNDS = 30
NS_PER_MS = 1_000_000
# 2 ms: less than any silence between two tones of the game.
OVERLAP_SAMPLES = 96


def percentile(values, p):
    """Nearest rank."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100 * len(ordered)) - 1)]


def read_trace(folder):
    with open(os.path.join(folder, "trace.jsonl"), encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def first_board_frame(events):
    """From the title key read to the first frame after the window opened."""
    key = next(e for e in events if e["op"] == "key")
    window = next(e for e in events if e["op"] == "window")
    frame = next(e for e in events if e["op"] == "present" and e["t"] > window["t"])
    return frame["t"] - key["t"]


class Game:
    def __init__(self, folder):
        self.events = read_trace(folder)
        self.delays = self._delays()
        start = next(i for i, d in enumerate(self.delays) if d["ms"] == 2000)
        over = next(e for e in self.events if e["op"] == "palette_all" and e["t"] > self.delays[start]["end"])
        self.start = self.delays[start]
        after = [d for d in self.delays[start + 1:] if d["start"] < over["t"]]
        assert len(after) % 3 == 0, "a round of the game has not three delays"
        self.rounds = [after[i:i + 3] for i in range(0, len(after), 3)]
        self.buzzer = self.delays[start + 1 + len(after):start + 1 + len(after) + len(BUZZER)]
        assert [d["ms"] for d in self.buzzer] == BUZZER, "the buzzer's delays are not there"
        self.over = over
        self.begin_t = self.start["start"]
        self.end_t = self.buzzer[-1]["end"]
        self.window = next(e for e in self.events if e["op"] == "window")
        self.audio = next(e for e in self.events if e["op"] == "audio")
        with open(os.path.join(folder, "measured.json"), encoding="utf-8") as f:
            self.measured = json.load(f)

    def _delays(self):
        delays, open_delay = [], None
        for e in self.events:
            if e["op"] == "delay":
                open_delay = e
            elif e["op"] == "delay_end":
                delays.append({"ms": e["ms"], "start": open_delay["t"], "end": e["t"],
                               "allocs_end": e.get("allocs")})
        return delays

    def in_game(self, op):
        return [e for e in self.events if e["op"] == op and self.begin_t <= e["t"] <= self.end_t]

    def game_delays(self):
        return [self.start] + [d for r in self.rounds for d in r] + self.buzzer

    def overshoots(self):
        return [d["end"] - d["start"] - d["ms"] for d in self.game_delays()]

    def round_work(self):
        """Time in each round outside its three delays, the gap before the first included."""
        work, previous_end = [], self.start["end"]
        for tone, lit, dark in self.rounds:
            work.append((tone["start"] - previous_end) + (lit["start"] - tone["end"]) + (dark["start"] - lit["end"]))
            previous_end = dark["end"]
        return work

    def round_lengths(self):
        """(requested, actual) of each round, from the end of the delay before it to the end of its last."""
        out, previous_end = [], self.start["end"]
        for r in self.rounds:
            out.append((sum(d["ms"] for d in r), r[2]["end"] - previous_end))
            previous_end = r[2]["end"]
        return out

    def pace_ratio(self):
        requested = sum(d["ms"] for d in self.game_delays())
        return (self.end_t - self.begin_t) / requested, (self.end_t - self.begin_t) / 1000, requested / 1000

    def presents(self):
        return [e["t"] - e["changed"] for e in self.in_game("present")]

    def tone_latencies(self, on):
        return [e["t"] - e["called"] for e in self.in_game("tone_out") if (e["hz"] != 0) == on]

    def late_changes(self):
        return sum(1 for e in self.in_game("tone_out") if e["late"])

    def shifts(self):
        moved = [e["ns"] / 1e6 for e in self.in_game("audio_shift")]
        return len(moved), sum(moved)

    def allocations(self):
        """All on the game's thread in the rounds, and those made while a frame was handed over."""
        rounds = [e for e in self.in_game("present") if self.start["end"] <= e["t"] <= self.over["t"]]
        return self.over["allocs"] - self.start["allocs_end"], sum(e["present_allocs"] for e in rounds), len(rounds)



    def clock_ns(self, t):
        """A trace time on the monotonic clock."""
        return self.audio["clock_ns"] + round(t * NS_PER_MS)

    def trace_ms(self, ns):
        return (ns - self.audio["clock_ns"]) / NS_PER_MS

    def first_board_frame(self):
        return first_board_frame(self.events)

    def last_rounds_start(self):
        return self.rounds[-LAST_ROUNDS - 1][2]["end"]

    def cpu_share(self, begin, end, column=1):
        """CPU time between two trace times over that time, in per cent of a
        core: of all threads, or (column 3) of the game's thread."""
        samples = self.measured["cpu"]
        times = [self.trace_ms(s[0]) for s in samples]

        def cpu_at(t):
            i = max(1, min(len(times) - 1, bisect.bisect_left(times, t)))
            (t0, c0), (t1, c1) = (times[i - 1], samples[i - 1][column]), (times[i], samples[i][column])
            return c0 + (c1 - c0) * (t - t0) / (t1 - t0)

        return (cpu_at(end) - cpu_at(begin)) / NS_PER_MS / (end - begin) * 100

    def thread_shares(self):
        """Each thread's CPU over the whole game, in per cent of a core, and
        how many times a second it was put on a CPU, by its name (threads of
        one name summed), the most CPU first; the game's thread is "game"."""
        samples, names = self.measured["cpu"], self.measured["thread_names"]
        begin, end = self.clock_ns(self.begin_t), self.clock_ns(self.end_t)
        first = next(s for s in samples if s[0] >= begin)
        last = next(s for s in reversed(samples) if s[0] <= end)
        seconds = (last[0] - first[0]) / 1e9
        shares = {}
        for tid, name in names.items():
            name = "game" if int(tid) == self.measured["pid"] else name
            cpu, runs = (last[4].get(tid, (0, 0))[i] - first[4].get(tid, (0, 0))[i] for i in (0, 1))
            before = shares.get(name, (0, 0))
            shares[name] = (before[0] + cpu / 1e7 / seconds, before[1] + runs / seconds)
        return sorted(shares.items(), key=lambda item: -item[1][0])

    def syscalls_per_round(self):
        """System calls in each round (from the end of the delay before it to
        the end of its last): of the game's thread, and of all threads."""
        calls = self.measured["syscalls"]
        times = [c[0] for c in calls]
        game, everyone, previous_end = [], [], self.start["end"]
        for r in self.rounds:
            lo = bisect.bisect_left(times, self.clock_ns(previous_end))
            hi = bisect.bisect_left(times, self.clock_ns(r[2]["end"]))
            everyone.append(hi - lo)
            game.append(sum(1 for c in calls[lo:hi] if c[1] == self.measured["game_tid"]))
            previous_end = r[2]["end"]
        return game, everyone

    @functools.cached_property
    def recording(self):
        """Every tone in the recording of the sink's monitor, matched in order
        with the calls that made it: (on call, off call, recorded start,
        recorded end, recorded samples), trace times in ms, the recorded ones
        from the sample positions; the rate; and the silent gaps inside tones,
        in samples."""
        sound = self.measured["sound"]
        dropouts = []
        samples = array.array("h")
        with open(sound["recording"], "rb") as f:
            samples.frombytes(f.read())
        rate = sound["rate"]
        edges, sounding = [], False
        for i, value in enumerate(samples):
            if (value != 0) != sounding:
                sounding = not sounding
                edges.append(i)
        runs = list(zip(edges[0::2], edges[1::2]))
        ends = [b[0] for b in sound["blocks"]]
        leads = [b[1] - b[0] * 1_000_000_000 / rate for b in sound["blocks"]]

        def to_ms(i):
            """The sample's time: the earliest arrival of the blocks of the
            second after it, less their length, so that a stretch the monitor
            left out before does not count."""
            lo, hi = bisect.bisect_left(ends, i), bisect.bisect_right(ends, i + rate)
            return self.trace_ms(min(leads[lo:hi]) + i * 1_000_000_000 / rate)
        ons = [e for e in self.events if e["op"] == "tone"]
        offs = [e for e in self.events if e["op"] == "tone_off" and e["t"] > ons[0]["t"]]
        calls = []
        for on in ons:
            off = next(o for o in offs if o["t"] >= on["t"])
            calls.append((on["t"], off["t"]))
        # The tones come in the order of their calls. A stretch of sound that
        # begins before the tone it follows would have ended, had it been
        # played whole, belongs to that tone: the silence before it is a
        # dropout, which delays the rest of the tone.
        tones, k = [], 0
        for on, off in calls:
            assert k < len(runs), f"the tone called at {on} ms is not in the recording"
            first, last, dropped = runs[k][0], runs[k][1], 0
            k += 1
            while k < len(runs) and runs[k][0] < first + (off - on) * rate / 1000 + dropped + OVERLAP_SAMPLES:
                dropped += runs[k][0] - last
                dropouts.append(runs[k][0] - last)
                last = runs[k][1]
                k += 1
            tones.append((on, off, to_ms(first), to_ms(last), last - first))
        return tones, rate, dropouts

    def recorded_latencies(self):
        tones, _, _ = self.recording
        return [t[2] - t[0] for t in tones] + [t[3] - t[1] for t in tones]

    def length_errors(self):
        """Recorded length minus the time between the calls, in samples."""
        tones, rate, _ = self.recording
        return [t[4] - (t[1] - t[0]) * rate / 1000 for t in tones]


def ms(value, decimals=3):
    return f"{value:.{decimals}f}"


def mark(met):
    return " ✓" if met else " ✗"


def median_p99_max(values):
    return statistics.median(values), percentile(values, 99), max(values)


def table(games):
    labels = list(games)
    rows = []

    def row(name, goal, figure, applies=lambda g: True):
        """figure(game) gives (text, met); met None for a figure without a goal."""
        cells = []
        for label in labels:
            g = games[label]
            if not applies(g):
                cells.append("—")
                continue
            text, met = figure(g)
            cells.append(text + ("" if met is None else mark(met)))
        rows.append([name] + cells + [goal])

    def overshoot(g):
        med, p99, top = median_p99_max(g.overshoots())
        return f"{ms(med)} / {ms(p99)} / {ms(top)} (of {len(g.overshoots())})", med <= 0.05 and p99 <= 0.2 and top <= 2

    def work(g):
        med, p99, top = median_p99_max(g.round_work())
        return f"{ms(med)} / {ms(p99)} / {ms(top)} (of {len(g.rounds)} rounds)", med <= 0.2

    def pace(g):
        ratio, real, requested = g.pace_ratio()
        return f"{ratio:.5f} ({real:.3f} s / {requested:.3f} s)", ratio <= 1.005

    def cpu(g):
        spans = [(g.begin_t, g.end_t), (g.last_rounds_start(), g.rounds[-1][2]["end"])]
        whole, last = (g.cpu_share(*span) for span in spans)
        game_whole, game_last = (g.cpu_share(*span, column=3) for span in spans)
        return (f"{whole:.2f} / {last:.2f} (the game's thread {game_whole:.2f} / {game_last:.2f})",
                whole <= 1.5 and last <= 5)

    def threads(g):
        return "; ".join(f"{name} {cpu:.2f} ({runs:.0f} runs/s)"
                         for name, (cpu, runs) in g.thread_shares() if cpu >= 0.005), None

    def syscalls(g):
        game, everyone = g.syscalls_per_round()
        med, p99, top = median_p99_max(game)
        return (f"{med:.0f} / {p99} / {top}; all threads {statistics.median(everyone):.0f} / "
                f"{percentile(everyone, 99)} / {max(everyone)}", med <= 40)

    def present(g):
        med, p99, _ = median_p99_max(g.presents())
        met = med <= 1 if g.window["width"] >= 1280 else None
        return f"{ms(med)} / {ms(p99)} (of {len(g.presents())}, window {g.window['width']}×{g.window['height']})", met

    def recorded(g):
        lat = g.recorded_latencies()
        med, p1, p99 = statistics.median(lat), percentile(lat, 1), percentile(lat, 99)
        return (f"{ms(med)} / {ms(p1)} / {ms(p99)} / {ms(max(lat))} (of {len(lat)}; p99 − p1 {ms(p99 - p1)})",
                med <= 10 and p99 - p1 <= 1)

    def lengths(g):
        errors = g.length_errors()
        worst = max(errors, key=abs)
        within = sum(1 for e in errors if abs(e) <= 1)
        _, rate, dropouts = g.recording
        return (f"{within} of {len(errors)}, worst {worst:+.2f} samples; silent gaps inside tones: "
                f"{len(dropouts)} ({sum(dropouts) * 1000 / rate:.1f} ms)",
                within == len(errors) and not dropouts)

    def tone_out(on):
        def figure(g):
            lat = g.tone_latencies(on)
            return f"{ms(statistics.median(lat))} / {ms(max(lat))} (of {len(lat)})", max(lat) <= 6
        return figure

    def granted(g):
        end = next((e for e in g.events if e["op"] == "audio_end"), None)
        if end is None or not end["target_frames"]:
            return "—", None
        rate = g.audio["rate"]
        request, held = end["frames"], end["target_frames"]
        priority = f"; its thread {end['priority']}" if end.get("priority") else ""
        return (f"{request} / {held} frames ({request / rate * 1000:.1f} / {held / rate * 1000:.1f} ms); "
                f"{end['latency_ns'] / 1e6:.2f} ms{priority}", None)

    def late(g):
        moves, total = g.shifts()
        return (f"{g.late_changes()} / {moves} ({total:.1f} ms, {total / (g.end_t - g.begin_t) * 100:.2f} % of the game)",
                g.late_changes() == 0)

    def allocations(g):
        everything, in_frames, frames = g.allocations()
        return f"{everything} / {in_frames} (in {frames} frames) / {everything - in_frames}", everything - in_frames == 0

    server = lambda g: "sound" in g.measured  # noqa: E731
    row("DelayMs overshoot (actual − requested), median / p99 / max, ms", "≤ 0.05 / 0.2 / 2", overshoot)
    row("rounds played (the script presses the right key in every round)", "300",
        lambda g: (str(len(g.rounds)), len(g.rounds) == 300))
    row("work outside the delays in a round, median / p99 / max, ms", "median ≤ 0.2", work)
    row("whole game: real duration / sum of requested delays", "≤ 1.005", pace)
    row(f"CPU, all threads: whole game / its last {LAST_ROUNDS} rounds, % of a core", "≤ 1.5 / 5", cpu)
    row("CPU by thread over the whole game, % of a core (times put on a CPU a second)", "—", threads,
        lambda g: "thread_names" in g.measured)
    row("system calls per round, game's thread, median / p99 / max", "median ≤ 40", syscalls,
        lambda g: "syscalls" in g.measured)
    row("present: change → frame handed to the window system, median / p99, ms", "median ≤ 1 at 2×", present)
    row("tone change (ToneOn, ToneOff) → the change in the recorded output (server or card), "
        "median / p1 / p99 / max, ms", "median ≤ 10, p99 − p1 ≤ 1", recorded, server)
    row("recorded tone lengths within one sample of the time between their calls, and no silent gap "
        "inside a tone", "all; 0 gaps", lengths, server)
    row("ToneOn → its first sample leaves the audio callback, median / max, ms", "≤ 6", tone_out(True))
    row("ToneOff → its first sample leaves the audio callback, median / max, ms", "≤ 6", tone_out(False))
    row("audio: driver, rate, buffer", "≤ 512 frames",
        lambda g: (f"{g.audio['driver']}, {g.audio['rate']} Hz, {g.audio['frames']} frames "
                   f"({g.audio['frames'] / g.audio['rate'] * 1000:.1f} ms)", g.audio["frames"] <= 512))
    row("audio: the sound server's request / all it holds of ours, as it granted them; the "
        "latency the stream kept from a change to its sound by the server's report; the audio "
        "thread's scheduling", "—",
        granted, server)
    row("audio: changes that came late / moves of the sample clock in silences (total)", "0 late", late)
    row("heap allocations on the game's thread from the end of the 2000 ms wait to the game-over "
        "palette restore (all 300 rounds): all / inside the hand-off of frames to the window system "
        "/ elsewhere", "0 elsewhere", allocations)
    return markdown(["measure"] + labels + ["goal"], rows)


def markdown(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines) + "\n"


def window_manager_table(games, folder):
    """The first frame without a window manager (in the games) and with one
    (a short run of its own)."""
    without = " / ".join(ms(g.first_board_frame(), 1) for g in games.values())
    worst = max(g.first_board_frame() for g in games.values())
    with_one = first_board_frame(read_trace(folder))
    return markdown(["title key read → first board frame handed to the window system", "ms (goal ≤ 17)"],
                    [[f"no window manager: the games {' / '.join(games)}", without + mark(worst <= 17)],
                     ["openbox: 1×, a short run of its own", ms(with_one, 1) + mark(with_one <= 17)]])


def idle_table(path):
    with open(path, encoding="utf-8") as f:
        phases = json.load(f)["phases"]
    rows = []
    for p in phases:
        wakeups = p["runs"] / p["seconds"]
        share = p["cpu_ns"] / 1e9 / p["seconds"] * 100
        rows.append([p["screen"], f"{wakeups:.1f}" + mark(wakeups <= 5), f"{share:.3f}" + mark(share <= 0.1),
                     f"{p['threads']} of {p['alive']}"])
    return markdown(["the real program waiting for a key (PipeWire as audio device)",
                     "wakeups/s, all threads (goal ≤ 5)", "CPU, % of a core (goal ≤ 0.1)",
                     "threads that ran / threads"], rows)


def last_between(times, begin, end):
    """The last of the sorted times from begin to end; None if there is none."""
    i = bisect.bisect_right(times, end) - 1
    return times[i] if i >= 0 and times[i] >= begin else None


def key_table(path):
    """Each key sent is matched with the arrival of the same kind in order.
    A key reached the program at the last wake-up of its main thread between
    the key's sending and its coming into the buffer: once woken, the thread
    takes the key in without sleeping again. A key that came while the
    thread was awake counts from its sending. The program's own part runs
    from the thread's last start on a CPU before the key came into the
    buffer."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    wakings, runs = sorted(data["wakings"]), sorted(data["runs"])
    codes = {"window": ord("x"), "terminal": ord("t")}
    rows = []
    for phase, name in (("delay", "during delays"), ("wait", "during key waits")):
        for kind in ("window", "terminal"):
            sent = [s[2] for s in data["sent"] if s[0] == phase and s[1] == kind]
            buffered = [a[2] for a in data["arrivals"] if a[0] == phase and a[1] == codes[kind]]
            assert len(sent) == len(buffered), f"{len(sent)} {kind} keys sent {name}, {len(buffered)} arrived"
            arrivals = [last_between(wakings, s, b) for s, b in zip(sent, buffered)]
            lat = [(b - (a if a is not None else s)) / NS_PER_MS for s, b, a in zip(sent, buffered, arrivals)]
            own = [(b - (last_between(runs, a if a is not None else s, b) or s)) / NS_PER_MS
                   for s, b, a in zip(sent, buffered, arrivals)]
            med, p99, top = median_p99_max(lat)
            figures = lambda values: " / ".join(ms(v) for v in median_p99_max(values))  # noqa: E731
            via = "window's connection (XTest)" if kind == "window" else "pseudo-terminal"
            seen = sum(1 for a in arrivals if a is not None)
            rows.append([f"{name}, through the {via}", f"{ms(med)} / {ms(p99)}" + mark(p99 <= 0.2),
                         ms(top) + mark(top <= 1), figures(own),
                         figures([(b - s) / NS_PER_MS for s, b in zip(sent, buffered)]), f"{len(lat)} ({seen})"])
    return markdown(["key → in the type-ahead buffer", "from its arrival: median / p99, ms (goal p99 ≤ 0.2)",
                     "from its arrival: max, ms (goal ≤ 1)",
                     "from the program's thread running again: median / p99 / max, ms",
                     "from its sending: median / p99 / max, ms", "keys (arrival seen)"], rows)


def machine_table(path):
    with open(path, encoding="utf-8") as f:
        lines = [line.split() for line in f if line.strip()]
    rows = []
    for kind, name in (("pipe", "a pipe written → a process asleep in poll wakes"),
                       ("timer", "a sleep to an absolute time (clock_nanosleep, 1 µs slack) → how late it wakes")):
        lat = [int(line[1]) / NS_PER_MS for line in lines if line[0] == kind]
        med, p99, top = median_p99_max(lat)
        rows.append([name, f"{ms(med)} / {ms(p99)} / {ms(top)} ms (median / p99 / max)", str(len(lat))])
    # What a sound client's wake-ups cost before it does any work.
    for per_second, cpu_ns, run_ns in (map(int, line[1:]) for line in lines if line[0] == "cadence"):
        wake_ups = round(per_second * run_ns / 1e9)
        rows.append([f"a process woken {per_second} times a second through a pipe, doing nothing else → its CPU",
                     f"{cpu_ns / run_ns * 100:.2f} % of a core, {cpu_ns / 1000 / wake_ups:.1f} µs a wake-up",
                     str(wake_ups)])
    # How long a thread of the highest class may go unrun: no buffer smaller
    # than that keeps a sound going through it.
    for line in (line for line in lines if line[0] == "realtime"):
        load = "every core busy with spinning processes" if line[1] == "busy" else "the machine as it is"
        name = f"a realtime thread (SCHED_FIFO) sleeping to times 2 ms apart, {load} → how late it wakes"
        if line[2] == "unavailable":
            rows.append([name, "not measured: the realtime class was refused", "0"])
            continue
        wake_ups, over1, over2, over5, latest = map(int, line[2:])
        rows.append([name, f"over 1 / 2 / 5 ms late: {over1} / {over2} / {over5}; at most "
                           f"{ms(latest / NS_PER_MS)} ms", str(wake_ups)])
    return markdown(["the machine alone, without the program (no goal)", "measured", "wake-ups"], rows)


def plot_data(games):
    labels = list(games)
    lengths = [games[label].round_lengths() for label in labels]
    lines = ["# round requested_ms " + " ".join(f"actual_ms_{label}" for label in labels)]
    for n in range(min(len(l) for l in lengths)):
        lines.append(" ".join([str(n + 1), str(lengths[0][n][0])] + [f"{l[n][1]:.3f}" for l in lengths]))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--markdown")
    parser.add_argument("--plot-data")
    parser.add_argument("--idle")
    parser.add_argument("--keys")
    parser.add_argument("--baseline")
    parser.add_argument("--window-manager", help="the folder of a short run with a window manager")
    parser.add_argument("games", nargs="+", help="LABEL=DIR")
    args = parser.parse_args()
    games = {}
    for item in args.games:
        label, path = item.split("=", 1)
        games[label] = Game(path)
    text = table(games)
    if args.window_manager:
        text += "\n" + window_manager_table(games, args.window_manager)
    if args.idle:
        text += "\n" + idle_table(args.idle)
    if args.keys:
        text += "\n" + key_table(args.keys)
    if args.baseline:
        text += "\n" + machine_table(args.baseline)
    print(text, end="")
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write(text)
    if args.plot_data:
        with open(args.plot_data, "w", encoding="utf-8") as f:
            f.write(plot_data(games))


if __name__ == "__main__":
    main()
