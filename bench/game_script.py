"""Writes the benchmark's script: the title key, then the right key of every
round of a whole 300-round game played with --lights 1234, then a name and
"e" once the game is over.

Each key is due at its round's start on the game's own schedule (the sum of
the delays before it) plus KEY_LAG. The real game runs a little behind that
schedule (the window takes a moment to open, every round a few microseconds
more): keys that come early wait in the type-ahead buffer, keys that come
late leave a round without a key, and the game allows nine such rounds; the
lag keeps the keys within both limits even in the last rounds, 17 ms each."""

import sys

ROUNDS = 300
LIGHTS = "1234"
GAME_START_DELAY = 2000
BUZZER_MS = 100 + 20 + 100 + 40 + 500 + 1000
KEY_LAG = 150
AFTER_GAME = 3000


def round_ms(x):
    return int(x + 0.5)


def round_delays(rounds):
    """(tone, lit wait, dark pause) of rounds 1..rounds of a game that goes on."""
    interval, wait, out = 350.0, 350, []
    for _ in range(rounds):
        out.append((round_ms(0.6 * interval + 10), wait, round_ms(0.3 * interval + 5)))
        interval *= 0.981
        wait = round_ms(interval)
    return out


def script():
    lines = ["0 Space"]
    t = GAME_START_DELAY
    for n, (tone, wait, dark) in enumerate(round_delays(ROUNDS)):
        lines.append(f"{t + KEY_LAG} {LIGHTS[n % len(LIGHTS)]}")
        t += tone + wait + dark
    end = t + BUZZER_MS + AFTER_GAME
    lines += [f"{end} B", "+20 E", "+20 N", "+20 C", "+20 H", "+20 Enter", "+1000 e"]
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    sys.stdout.write(script())
