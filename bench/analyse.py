"""Reads the real-clock traces of the benchmark's games and prints one table
of figures, every one a distribution or a ratio taken from those traces.

    analyse.py [--markdown FILE] [--plot-data FILE] LABEL=TRACE...

A game is found in its trace as the 2000 ms delay, the rounds after it (three
delays each: tone, lit wait, dark pause) up to the game-over palette restore
(palette_all), and the buzzer's six delays after that."""

import argparse
import json
import math
import statistics

BUZZER = [100, 20, 100, 40, 500, 1000]


def percentile(values, p):
    """Nearest rank."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100 * len(ordered)) - 1)]


class Game:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.events = [json.loads(line) for line in f if line.strip()]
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


def ms(value, decimals=3):
    return f"{value:.{decimals}f}"


def table(games):
    labels = list(games)
    rows = []

    def row(name, goal, figure):
        rows.append([name] + [figure(games[label]) for label in labels] + [goal])

    row("DelayMs overshoot (actual − requested), median / p99 / max, ms", "≤ 0.05 / 0.5 / 2",
        lambda g: " / ".join(ms(f(g.overshoots())) for f in
                             (statistics.median, lambda v: percentile(v, 99), max)) + f" (of {len(g.overshoots())})")
    row("work outside the delays in a round, median / p99 / max, ms", "median ≤ 0.2",
        lambda g: " / ".join(ms(f(g.round_work())) for f in
                             (statistics.median, lambda v: percentile(v, 99), max)) + f" (of {len(g.rounds)} rounds)")
    row("whole game: real duration / sum of requested delays", "≤ 1.005",
        lambda g: "{:.5f} ({:.3f} s / {:.3f} s)".format(*g.pace_ratio()))
    row("present: change → frame handed to the window system, median / p99, ms", "median ≤ 1 at 2×",
        lambda g: " / ".join(ms(f(g.presents())) for f in (statistics.median, lambda v: percentile(v, 99)))
        + f" (of {len(g.presents())}, window {g.window['width']}×{g.window['height']})")
    row("ToneOn → its first sample leaves the audio callback, median / max, ms", "≤ 6",
        lambda g: " / ".join(ms(f(g.tone_latencies(True))) for f in (statistics.median, max))
        + f" (of {len(g.tone_latencies(True))})")
    row("ToneOff → its first sample leaves the audio callback, median / max, ms", "≤ 6",
        lambda g: " / ".join(ms(f(g.tone_latencies(False))) for f in (statistics.median, max))
        + f" (of {len(g.tone_latencies(False))})")
    row("audio: driver, rate, buffer", "≤ 512 frames",
        lambda g: f"{g.audio['driver']}, {g.audio['rate']} Hz, {g.audio['frames']} frames "
                  f"({g.audio['frames'] / g.audio['rate'] * 1000:.1f} ms)")
    row("audio: changes that came late / moves of the sample clock in silences (total)", "0 late",
        lambda g: "{} / {} ({:.1f} ms, {:.2f} % of the game)".format(
            g.late_changes(), *g.shifts(), g.shifts()[1] / (g.end_t - g.begin_t) * 100))
    row("heap allocations on the game's thread from the end of the 2000 ms wait to the game-over "
        "palette restore (all 300 rounds): all / inside the hand-off of frames to the window system "
        "/ elsewhere", "0",
        lambda g: "{0} / {1} (in {2} frames) / {3}".format(*g.allocations(), g.allocations()[0] - g.allocations()[1]))

    header = ["measure"] + labels + ["goal"]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines) + "\n"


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
    parser.add_argument("traces", nargs="+", help="LABEL=TRACE")
    args = parser.parse_args()
    games = {}
    for item in args.traces:
        label, path = item.split("=", 1)
        games[label] = Game(path)
    text = table(games)
    print(text, end="")
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as f:
            f.write(text)
    if args.plot_data:
        with open(args.plot_data, "w", encoding="utf-8") as f:
            f.write(plot_data(games))


if __name__ == "__main__":
    main()
