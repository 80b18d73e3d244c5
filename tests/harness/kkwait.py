"""Waiting on a program under test: every wait ends by a time-out that is
generous for a loaded machine, yet the waits of one test file together end
before ctest's own time-out for the file (KK_TEST_TIMEOUT, in seconds), so
that a failure is reported by the test with what it waited for, not by a
kill."""

import os
import threading
import time

# Generous: a loaded 2-core machine running other tests beside these starts
# X servers, windows and programs many times slower than an idle one.
START_TIMEOUT = 180
SCREEN_TIMEOUT = 60

_FILE_STARTED = time.monotonic()


def file_time_left():
    """Seconds this test file may still wait, None without a limit. Room is
    left at the end for the reports and the clean-up: a minute, or a quarter
    of a short limit."""
    limit = float(os.environ.get("KK_TEST_TIMEOUT", "0"))
    if limit <= 0:
        return None
    room = min(60.0, limit / 4)
    return max(0.0, limit - room - (time.monotonic() - _FILE_STARTED))


def wait_until(condition, timeout, interval=0.02):
    """The first true value of condition(), or None when timeout seconds pass
    (or the test file's time runs out)."""
    left = file_time_left()
    if left is not None:
        timeout = min(timeout, left)
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


# What a failing wait adds to its message: the state of the runs of this
# thread (see describers).
_local = threading.local()


def describers():
    """The functions of this thread that describe what the runs under test
    show now; require() adds their text to a time-out's message."""
    if not hasattr(_local, "describers"):
        _local.describers = []
    return _local.describers


def require(value, what):
    """value, or a failure that names what was waited for and what was seen
    last."""
    if not value:
        raise AssertionError(timed_out(what))
    return value


def timed_out(what):
    left = file_time_left()
    message = f"timed out waiting for {what}"
    if left is not None and left <= 0:
        message += " (the test file's time ran out)"
    for describe in list(describers()):
        message += "\n" + describe()
    return message
