"""Runs a command in the foreground of its terminal and writes how it ended
to a file, "exit N" or "signal N", also when the terminal hangs up: the
command gets the hang-up, this process ignores it.

    python3 records_the_end.py STATUS_FILE COMMAND [ARGUMENT...]"""

import os
import signal
import sys

from as_a_job import write_end


def main():
    status_file, command = sys.argv[1], sys.argv[2:]
    pid = os.fork()
    if pid == 0:
        # Python ignores these; a shell's command starts with every signal's default.
        for ignored in (signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(ignored, signal.SIG_DFL)
        os.execvp(command[0], command)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    _, status = os.waitpid(pid, 0)
    write_end(status_file, status)


if __name__ == "__main__":
    main()
