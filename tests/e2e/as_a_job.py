"""Runs a command as an interactive shell runs a job: in a process group of
its own that holds the terminal, so that the terminal's stop signals stop
it. Unlike a shell it leaves the terminal's modes alone and keeps waiting
while the job is stopped, and it writes how the job ended to a file:
"exit N" or "signal N".

    python3 as_a_job.py STATUS_FILE COMMAND [ARGUMENT...]"""

import os
import signal
import sys


def write_end(status_file, status):
    """Writes how a process with the wait status ended: "exit N" or "signal N"."""
    if os.WIFSIGNALED(status):
        ended = f"signal {os.WTERMSIG(status)}"
    else:
        ended = f"exit {os.WEXITSTATUS(status)}"
    with open(status_file, "w") as f:
        f.write(ended + "\n")


def take_terminal():
    # A process group that is not in the foreground may take the terminal
    # only while it ignores SIGTTOU.
    previous = signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(sys.stdin.fileno(), os.getpgrp())
    signal.signal(signal.SIGTTOU, previous)


def main():
    status_file, command = sys.argv[1], sys.argv[2:]
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        take_terminal()
        # Python ignores these; a shell's job starts with every signal's default.
        for ignored in (signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(ignored, signal.SIG_DFL)
        os.execvp(command[0], command)
    # Both sides set the group, so that neither depends on which runs first.
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass
    # Without WUNTRACED a stop is not reported: only the end.
    _, status = os.waitpid(pid, 0)
    take_terminal()
    write_end(status_file, status)


if __name__ == "__main__":
    main()
