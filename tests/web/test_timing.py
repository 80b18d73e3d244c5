"""Time in the browser: how late the delays end; the type-ahead: a key
pressed 1 ms before a round's key test counts in that round; the tones
on the audio clock, each as long as between its calls; and each change of
the screen in the frame shown nearest its time, at any display's rate."""

import statistics
import unittest

import kkweb

ROUNDS = 40  # right keys before the wrong one that ends the game
LEAD_MS = 1  # how long before the key test each key is pressed

# The page's own script presses the keys: from the start of each round's lit
# wait it waits to 1 ms before its end (timers first, then messages, which
# come without the timers' clamping), and sends a keydown there.
PRESS_KEYS = """(() => {
  kkProbe.presses = [];
  let delaysSinceBoard = -1;
  const channel = new MessageChannel();
  let pending = null;
  channel.port1.onmessage = () => pending();
  const at = (time, action) => {
    const step = () => {
      const left = time - performance.now();
      if (left > 15) {
        setTimeout(step, left - 15);
      } else if (left > 0) {
        pending = step;
        channel.port2.postMessage(0);
      } else {
        action();
      }
    };
    step();
  };
  kkProbe.onDelayStart = (ms, deadline) => {
    if (ms === 2000 && delaysSinceBoard < 0) {
      delaysSinceBoard = 0;
      return;
    }
    if (delaysSinceBoard < 0) return;
    const index = delaysSinceBoard++;
    if (index % 3 !== 1) return;  // tone, lit wait, dark pause
    const round = (index - 1) / 3 + 1;
    if (round > %ROUNDS% + 1) return;
    const key = round <= %ROUNDS% ? '1' : '2';
    at(deadline - %LEAD%, () => {
      kkProbe.presses.push({round, lead: deadline - performance.now()});
      window.dispatchEvent(new KeyboardEvent('keydown', {key, code: 'Digit' + key}));
    });
  };
  return true;
})()""".replace("%ROUNDS%", str(ROUNDS)).replace("%LEAD%", str(LEAD_MS))


# Every change of the speaker's loudness as scheduled on the audio clock.
RECORD_GAIN = """(() => {
  kkProbe.gain = [];
  const set = AudioParam.prototype.setValueAtTime;
  AudioParam.prototype.setValueAtTime = function (value, when) {
    if (this.defaultValue === 1) kkProbe.gain.push([value, when]);  // a gain, not a frequency
    return set.call(this, value, when);
  };
  return true;
})()"""

# A tone change whose call comes later than this after its time on the
# program's clock is placed this long after its call (page.js:
# TONE_MARGIN_MS), so its tone is cut short or drawn out by the rest.
TONE_MARGIN_MS = 10
# What may pass between a delay's end and the tone change that follows it.
CALL_SLACK_MS = 1

# The page's drawer with frames on a display of the given rate, on a time
# of their own: changes a light's pace apart (65.3 ms), each handed over 52 ms
# before its time, as the page hands them. For each change drawn, when the
# display showed it (a frame after the frame began) against its time, and
# when the drawer took it to be shown.
DRAW_AT_RATE = """(hz => {
  const frameMs = 1000 / hz;
  const asked = [];
  const real = window.requestAnimationFrame;
  window.requestAnimationFrame = draw => asked.push(draw);
  const canvas = document.createElement('canvas');
  canvas.width = 2;
  canvas.height = 1;
  const reports = [];
  const drawer = screenDrawer(canvas, message => reports.push(message));
  window.requestAnimationFrame = real;
  drawer({report: true});
  const drawn = [];
  let frame = 1000;
  for (let change = 0; change < 40; ++change) {
    const at = 1000 + 52 + 65.3 * change;
    while (frame < at - 52) {
      const due = asked.splice(0);
      const before = reports.length;
      for (const draw of due) draw(frame);
      for (const report of reports.slice(before)) {
        drawn.push({late: frame + frameMs - (report.at - performance.timeOrigin),
                    thought: report.shownAt - performance.timeOrigin - (frame + frameMs)});
      }
      frame += frameMs;
    }
    const pixels = new Uint8ClampedArray(4).buffer;
    drawer({x: 0, y: 0, width: 1, height: 1, pixels, at: performance.timeOrigin + at});
  }
  return drawn;
})"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class TimeInTheBrowser(kkweb.PageTest):
    def test_delays_and_type_ahead(self):
        self.page.open()
        self.assertTrue(self.browser.evaluate(PRESS_KEYS))
        self.assertTrue(self.browser.evaluate(RECORD_GAIN))
        self.browser.type(" ")
        # The game ends in round ROUNDS + 1; its result screen follows.
        self.browser.wait_for(f"kkProbe.presses.length === {ROUNDS + 1}", timeout=120)
        self.page.wait_for_delay(1000)  # the game-over signal
        delays = self.page.delays()
        presses = self.browser.evaluate("kkProbe.presses")

        wait = delays.index(next(d for d in delays if d["ms"] == 2000))
        game = delays[wait + 1:]
        dark_pauses = game[2::3][:ROUNDS + 1]
        in_time = [p for p in presses if p["lead"] > 0]
        self.assertTrue(in_time, "no key came before its key test")
        for press in in_time:
            dark = dark_pauses[press["round"] - 1]
            self.assertEqual(dark["waiting"], 0,
                             f"the key pressed {press['lead']:.3f} ms before round "
                             f"{press['round']}'s key test waited for a later round")
        print(f"type-ahead: {len(in_time)} of {len(presses)} keys pressed "
              f"{LEAD_MS} ms before the key test, all counted in their round")

        overshoot = [d["end"] - d["deadline"] for d in delays if "end" in d]
        self.assertTrue(all(o >= 0 for o in overshoot), "a delay ended early")
        print(f"DelayMs overshoot over {len(overshoot)} delays: median "
              f"{statistics.median(overshoot):.3f} ms, p99 {percentile(overshoot, 0.99):.3f} ms, "
              f"max {max(overshoot):.3f} ms")

        lengths, start = [], None
        for value, when in self.browser.evaluate("kkProbe.gain"):
            if value > 0 and start is None:
                start = when
            elif value == 0 and start is not None:
                lengths.append((when - start) * 1000)
                start = None
        tones = game[0::3][:ROUNDS + 1]
        self.assertGreaterEqual(len(lengths), ROUNDS + 1)
        excess = [length - tone["ms"] for length, tone in zip(lengths, tones)]

        # A tone starts after the delay before it and ends after its own; only
        # a call later than the margin may move either end.
        def moved(delay):
            return max(0.0, delay["end"] - delay["deadline"] - TONE_MARGIN_MS)
        starts = [delays[wait]] + game[2::3]
        for round_, (e, tone, start) in enumerate(zip(excess, tones, starts), 1):
            expected = moved(tone) - moved(start)
            self.assertLess(abs(e - expected), CALL_SLACK_MS,
                            f"round {round_}'s tone of {tone['ms']} ms lasted {e:+.3f} ms longer "
                            f"on the audio clock, where its calls came "
                            f"{start['end'] - start['deadline']:.3f} and "
                            f"{tone['end'] - tone['deadline']:.3f} ms late")
        print(f"tones on the audio clock: {len(excess)}, longer than their delay by median "
              f"{statistics.median(excess):.3f} ms, min {min(excess):.3f} ms, "
              f"max {max(excess):.3f} ms")
        self.assertEqual(self.browser.console_errors, [])

    def test_each_change_is_drawn_in_the_frame_shown_nearest_its_time(self):
        self.page.open()
        for hz in (60, 120, 144, 90):
            drawn = self.browser.evaluate(f"{DRAW_AT_RATE}({hz})")
            self.assertGreaterEqual(len(drawn), 38, f"{hz} Hz: changes were left undrawn")
            half = 500 / hz
            for n, change in enumerate(drawn):
                self.assertLessEqual(abs(change["late"]), half + 0.001,
                                     f"{hz} Hz: change {n} was shown {change['late']:+.2f} ms "
                                     f"from its time, more than half a frame")
            late = [c["late"] for c in drawn]
            print(f"{hz} Hz: {len(drawn)} changes shown {min(late):+.2f} to {max(late):+.2f} ms "
                  f"from their time")
            # The rate is learnt from the first frames.
            self.assertLess(max(abs(c["thought"]) for c in drawn[1:]), 0.001,
                            f"{hz} Hz: the drawer took a frame to be shown elsewhere")


if __name__ == "__main__":
    unittest.main()
