"""The test build's trace as the game writes it (KIPINAKISA_TRACE): the
replay tool's events, one JSON object a line, read while the game runs, so
that a test acts when the game has reached the point it needs."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from kkwait import START_TIMEOUT, require, timed_out, wait_until  # noqa: E402

# The colour value of each light when lit, and its palette entry.
LIT_COLOUR_VALUES = (2, 1, 4, 62)


def light_on(light):
    """Matches the event that lights light 1-4."""
    return lambda e: (e["op"] == "palette" and e["index"] == light + 1
                      and e["color"] == LIT_COLOUR_VALUES[light - 1])


def any_light_on(e):
    return any(light_on(n)(e) for n in range(1, 5))


def op(name, **fields):
    """Matches an event of the kind name with the fields given."""
    return lambda e: e["op"] == name and all(e.get(k) == v for k, v in fields.items())


class Trace:
    """The events written so far, and a place among them: each wait looks
    from the place on and moves it past the event found."""

    def __init__(self, path):
        self.path = path
        self.events = []
        self.place = 0
        self._read_to = 0
        self._partial = b""

    def read(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self._read_to)
                chunk = f.read()
        except FileNotFoundError:
            return self.events
        self._read_to += len(chunk)
        *complete, self._partial = (self._partial + chunk).split(b"\n")
        self.events += [json.loads(line) for line in complete if line.strip()]
        return self.events

    def next(self, what, matches, timeout=START_TIMEOUT):
        """Waits for the first event from the place on that matches; that
        event. A time-out names what and the last events seen; the game's
        end before the event fails at once."""
        ended = {"op": "exit"}

        def found():
            events = self.read()
            for i in range(self.place, len(events)):
                if matches(events[i]):
                    self.place = i + 1
                    return events[i]
                if events[i]["op"] == "exit":
                    return ended
            return None
        event = require(wait_until(found, timeout), f"{what} in the game's trace")
        if event is ended:
            raise AssertionError(timed_out(f"{what} in the game's trace, which ended first"))
        return event

    def last(self, count=8):
        """The last events as their lines."""
        return [json.dumps(e, ensure_ascii=False) for e in self.read()[-count:]]
