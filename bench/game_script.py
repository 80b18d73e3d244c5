"""Writes the benchmark's script: the title key, then the right key of every
round of a whole 300-round game played with --lights 1234, then a name and
"e" once the game is over.

Each key is due at its round's start on the game's own schedule (the sum of
the delays before it) plus KEY_LAG. The real game runs a little behind that
schedule (the window takes a moment to open, every round a few microseconds
more): keys that come early wait in the type-ahead buffer, keys that come
late leave a round without a key, and the game allows nine such rounds; the
lag keeps the keys within both limits even in the last rounds, 17 ms each."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "game"))
from kkreplay import BUZZER_MS, round_starts  # noqa: E402  (the game's own schedule)

ROUNDS = 300
LIGHTS = "1234"
KEY_LAG = 150
AFTER_GAME = 3000


def script():
    starts = round_starts(0, ROUNDS)
    lines = ["0 Space"]
    lines += [f"{t + KEY_LAG} {LIGHTS[n % len(LIGHTS)]}" for n, t in enumerate(starts[:ROUNDS])]
    end = starts[ROUNDS] + BUZZER_MS + AFTER_GAME
    lines += [f"{end} B", "+20 E", "+20 N", "+20 C", "+20 H", "+20 Enter", "+1000 e"]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.stdout.write(script())
