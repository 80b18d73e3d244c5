"""The program's clock in the browser, with real key events in every round
of a 300-round game: how long the lit and dark periods last against their
formulas, the whole game against the delays it asked for, the renderer's CPU
time, and the tone changes on the audio clock. The figures are printed."""

import statistics
import time
import unittest

import kkweb

ROUNDS = 300
LIGHTS = "1234"
LEAD_MS = 3  # a key is sent this long before its round's key test

# Round r's key wait (its second delay) as the page sees it, and a promise
# that resolves LEAD before its end, or at once when that has passed.
WATCH_ROUNDS = """(() => {
  const waits = {};
  const pending = {};
  let sinceBoard = -1;
  kkProbe.keysAt = [];
  window.addEventListener('keydown', () => kkProbe.keysAt.push(KK.now()), true);
  kkProbe.onDelayStart = (ms, deadline) => {
    if (sinceBoard < 0) {
      if (ms === 2000) sinceBoard = 0;
      return;
    }
    const index = sinceBoard++;
    if (index % 3 !== 1) return;
    const round = (index - 1) / 3 + 1;
    waits[round] = deadline;
    if (pending[round]) pending[round]();
  };
  // A timer alone: the page spins for nothing, so that its CPU time is the game's.
  const at = (time, done) => setTimeout(done, Math.max(0, time - KK.now()));
  kkProbe.untilWait = (round, lead) => new Promise(done => {
    const go = () => at(waits[round] - lead, () => done(true));
    if (waits[round] !== undefined) go(); else pending[round] = go;
  });
  return true;
})()"""

RECORD_GAIN = """(() => {
  kkProbe.gain = [];
  const set = AudioParam.prototype.setValueAtTime;
  AudioParam.prototype.setValueAtTime = function (value, when) {
    if (this.defaultValue === 1) kkProbe.gain.push([value, when]);
    return set.call(this, value, when);
  };
  return true;
})()"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def spread(values):
    return (f"min {min(values):+.3f} ms, p1 {percentile(values, 0.01):+.3f} ms, "
            f"median {statistics.median(values):+.3f} ms, "
            f"p99 {percentile(values, 0.99):+.3f} ms, max {max(values):+.3f} ms")


class ProgramClock(kkweb.PageTest):
    QUERY = "?lights=" + LIGHTS

    def driving_alone(self, rounds=40):
        """The renderer's CPU share, in %, that the test's calls take at a
        round's pace, with a key the game does not take, and its threads'
        times on a CPU a second."""
        cpu_before, switches_before = kkweb.renderer_usage(self.browser.process.pid)
        wall_before = time.monotonic()
        for _ in range(rounds):
            self.browser.evaluate("new Promise(done => setTimeout(() => done(true), 100))")
            self.browser.key("Shift", "ShiftLeft")
        cpu, switches = kkweb.renderer_usage(self.browser.process.pid)
        wall = time.monotonic() - wall_before
        return 100 * (cpu - cpu_before) / wall, (switches - switches_before) / wall

    def test_a_300_round_game_with_a_key_in_every_round(self):
        self.page.open()
        # The same calls first while the browser still compiles the program
        # after its load, so that the game's figure is the game's own.
        self.driving_alone()
        self.assertTrue(self.browser.evaluate(WATCH_ROUNDS))
        self.assertTrue(self.browser.evaluate(RECORD_GAIN))
        self.browser.evaluate("KK.page.reportFrames()")
        self.browser.type(" ")
        cpu_before, switches_before, wall_before = None, None, None
        for round_number in range(1, ROUNDS + 1):
            self.browser.evaluate(f"kkProbe.untilWait({round_number}, {LEAD_MS})")
            if cpu_before is None:
                cpu_before, switches_before = kkweb.renderer_usage(self.browser.process.pid)
                wall_before = time.monotonic()
            key = LIGHTS[(round_number - 1) % len(LIGHTS)]
            self.browser.type(key)
        self.page.wait_for_delay(1000)  # the game-over signal
        cpu, switches = kkweb.renderer_usage(self.browser.process.pid)
        cpu -= cpu_before
        wall = time.monotonic() - wall_before
        self.assertEqual(self.browser.evaluate("KK.page.exitStatus"), None)
        driving, driving_switches = self.driving_alone()

        delays = self.page.delays()
        start = delays.index(next(d for d in delays if d["ms"] == 2000)) + 1
        game = delays[start:start + 3 * ROUNDS]
        self.assertEqual(len(game), 3 * ROUNDS, "the game did not play all its rounds")
        self.assertTrue(all(d["end"] >= d["deadline"] for d in game), "a delay ended early")
        lit, dark, lit_shown, dark_shown = [], [], [], []
        for r in range(ROUNDS):
            tone, wait, pause = game[3 * r:3 * r + 3]
            lit.append(wait["end"] - tone["start"] - tone["ms"] - wait["ms"])
            dark.append(pause["end"] - pause["start"] - pause["ms"])
            # A delay starts once the screen that begins it was handed on.
            lit_shown.append(pause["start"] - tone["start"] - tone["ms"] - wait["ms"])
            if r + 1 < ROUNDS:
                dark_shown.append(game[3 * r + 3]["start"] - pause["start"] - pause["ms"])
        requested = sum(d["ms"] for d in game)
        played = game[-1]["end"] - game[0]["start"]
        late = [d["end"] - d["deadline"] for d in game]
        keys = self.browser.evaluate("kkProbe.keysAt")[1:]  # after the title's key
        leads = [w["deadline"] - k for w, k in zip(game[1::3], keys)]
        print(f"{ROUNDS} rounds, a real key in each, sent {LEAD_MS} ms before the key test; "
              f"keys came {spread(leads)} before it")
        print(f"delays ending late: {spread(late)}")
        print(f"lit periods (from the delay's start to its wait's end) against their formula: {spread(lit)}")
        print(f"dark periods (the delay's own length) against their formula: {spread(dark)}")
        print(f"lit periods on the screen (from the screen that lights it to the one that "
              f"darkens it) against their formula: {spread(lit_shown)}")
        print(f"dark periods on the screen against their formula: {spread(dark_shown)}")
        print(f"the whole game: {played:.1f} ms for {requested} ms of delays "
              f"({100 * (played - requested) / requested:+.3f} %)")
        print(f"renderer CPU during the game: {100 * cpu / wall:.1f} % of a core "
              f"({cpu:.2f} s in {wall:.1f} s), of which the test's own driving takes about "
              f"{driving:.1f} % (its calls and keys alone after the game); its threads were "
              f"put on a CPU {(switches - switches_before) / wall:.0f} times a second "
              f"({driving_switches:.0f} with the driving alone)")

        changes = self.browser.evaluate("kkProbe.gain")
        clamped = self.browser.evaluate("KK.page.clampedTones")
        latency = self.browser.evaluate("KK.page.audioLatency()")
        self.assertGreaterEqual(len(changes), 2 * ROUNDS)
        lengths, start = [], None
        for value, when in changes:
            if value > 0 and start is None:
                start = when
            elif value == 0 and start is not None:
                lengths.append(1000 * (when - start))
                start = None
        excess = [length - tone["ms"] for length, tone in zip(lengths, game[0::3])]
        print(f"tones on the audio clock against their delays: {spread(excess)}")
        print(f"tone changes: {len(changes)}, {clamped} of them clamped to the audio clock; "
              f"scheduled {1000 * latency:.1f} ms (the context's latency) + the margin after "
              "their calls")
        # Each change of the screen is drawn in the frame shown nearest the
        # moment its tone change is heard.
        frames = self.browser.evaluate("KK.page.frames")
        self.assertGreaterEqual(len(frames), 2 * ROUNDS)
        apart = [f["shownAt"] - f["at"] for f in frames]
        print(f"each change of the screen shown against its tone heard (a frame after the "
              f"frame begun): {spread(apart)}; {len(frames)} changes drawn in "
              f"{len({f['shownAt'] for f in frames})} frames")
        self.assertEqual(self.browser.console_errors, [])


if __name__ == "__main__":
    unittest.main()
