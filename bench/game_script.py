"""Writes the benchmark's script: the title key, then the right key of every
round of a whole 300-round game played with --lights 1234, then a name and
"e" once the game is over.

Each key is due KEY_LAG after its round's start on the game's own schedule
(the sum of the delays before it). The replay puts keys in on the program's
own clock, however far the real clock runs behind it, so every key comes
during its light's tone, which lasts more than KEY_LAG even in the last
rounds, and is read by its round's test."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "game"))
from kkreplay import BUZZER_MS, round_starts  # noqa: E402  (the game's own schedule)

ROUNDS = 300
LIGHTS = "1234"
KEY_LAG = 10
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
