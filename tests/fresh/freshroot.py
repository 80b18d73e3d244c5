"""A fresh Debian 12 root, as a new user's machine is before anything of
ours is installed, for tests that run our commands there. Needs root,
mmdebstrap, unshare and chroot on the host.

    tarball()                  the root as a tarball, made once with
                               `mmdebstrap --variant=apt bookworm` from the
                               host's bookworm mirrors and kept in CACHE_DIR
    with FreshRoot() as root:  the tarball unpacked into a new folder, which
                               is removed at the end, also on an error
        root.path              that folder on the host
        root.inside(path)      the host's path of a path inside the root
        root.run(argv, env=None, cwd="/", timeout=...)
                               runs argv in the root; a CompletedProcess with
                               the output as text (stderr into stdout);
                               TimeoutExpired when it does not end in time
        root.command(argv, cwd="/", x_socket=False)
                               the host command line that runs argv in the
                               root, for callers that start it themselves
        root.terminal(work, argv, env, cwd="/", x_socket=True)
                               argv in the root, started in a kke2e.Terminal
                               (a tmux pane, its screen read and keys typed)
                               in work (a kke2e.WorkDir), with exactly the
                               environment env, and with the host's X server
                               sockets in /tmp/.X11-unix unless x_socket is
                               false (for commands that start X servers of
                               their own)
        root.clone(source, path)
                               `git clone` of the repository at source (its
                               committed HEAD) to path inside the root
        root.packages_chosen()
                               the set of packages installed in the root by
                               name (apt's manual marks), not as another's
                               dependency
    base_env()                 a plain login's environment for the root
    game_env(**settings)       that, with the game's runtime folder and the
                               dummy audio driver, and the settings given
    read_file(path)            a file's bytes, None when there is none
    screens_of_a_game_without_keys()
                               the replay's "over" and "prompt" screens of a
                               game of ten lights without a key
    @makes_fresh_roots         a test class that makes roots: skipped inside
                               one (no recursion) and when not root

Every command runs in mounts and a process tree of its own (a mount and
PID namespace: /proc, /dev and /sys of the host, and the X sockets when
asked): when the command ends or is killed, every process it started in the
root ends and every mount goes with it, so nothing of the host is ever
mounted inside the folder that is removed. run and terminal set IN_ROOT in
the command's environment, so that a test run inside the root can tell that
it is there.
"""

import fcntl
import glob
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import kke2e  # noqa: E402  (the terminal, X server and process helpers of the end-to-end tests)

SUITE = "bookworm"
IN_ROOT = "KK_IN_FRESH_ROOT"


X_SOCKETS = "/tmp/.X11-unix"
# XDG_RUNTIME_DIR of the commands run in the root, made with the root.
RUNTIME_DIR = "/tmp/runtime"


def makes_fresh_roots(cls):
    cls = unittest.skipIf(os.geteuid() != 0, "a fresh root needs root")(cls)
    return unittest.skipIf(os.environ.get(IN_ROOT), "inside a fresh root already")(cls)


def cache_dir():
    """Where the tarball is kept between runs: the system's cache folder for
    root, else the user's."""
    if os.geteuid() == 0:
        return "/var/cache/kipinakisa"
    return os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "kipinakisa")


CACHE_DIR = cache_dir()
TARBALL = os.path.join(CACHE_DIR, f"{SUITE}-apt-root.tar")
MAKE_TIMEOUT = 1800


def host_mirrors():
    """The host's apt sources of the suite and its updates, as one-line
    entries: the archive is reached the way the host reaches it."""
    entries = []
    for path in sorted(glob.glob("/etc/apt/sources.list") + glob.glob("/etc/apt/sources.list.d/*.list")):
        with open(path) as f:
            for line in f:
                words = line.split("#", 1)[0].split()
                if words and words[0] == "deb":
                    if words[1].startswith("["):
                        words = [words[0]] + words[next(i for i, w in enumerate(words) if w.endswith("]")) + 1:]
                    entries += [("deb", words[1], words[2], words[3:])]
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as f:
            for stanza in f.read().split("\n\n"):
                fields = {}
                for line in stanza.splitlines():
                    if line and not line.startswith("#") and ":" in line:
                        key, _, value = line.partition(":")
                        fields[key.strip().lower()] = value.split()
                if "deb" not in fields.get("types", []) or fields.get("enabled") == ["no"]:
                    continue
                entries += [("deb", uri, suite, fields.get("components", []))
                            for uri in fields.get("uris", []) for suite in fields.get("suites", [])]
    lines = [" ".join([kind, uri, suite] + components) for kind, uri, suite, components in entries
             if suite == SUITE or suite.startswith(SUITE + "-")]
    if not lines:
        raise RuntimeError(f"apt on this machine has no source of Debian {SUITE}")
    return lines


def tarball():
    """The path of the cached root tarball, made first when there is none.
    Runs that want it at the same time wait for the one that makes it."""
    os.makedirs(CACHE_DIR, exist_ok=True)
    with open(os.path.join(CACHE_DIR, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(TARBALL):
            partial = TARBALL + ".partial"
            try:
                proc = subprocess.run(
                    ["mmdebstrap", "--variant=apt", "--format=tar", SUITE, partial, *host_mirrors()],
                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=MAKE_TIMEOUT,
                    preexec_fn=kke2e.end_with_this_process)
                if proc.returncode != 0:
                    raise RuntimeError(f"mmdebstrap failed ({proc.returncode}):\n{proc.stderr[-4000:]}")
                os.rename(partial, TARBALL)
            finally:
                if os.path.exists(partial):
                    os.remove(partial)
    return TARBALL


class FreshRoot:
    def __init__(self):
        self.path = None

    def __enter__(self):
        source = tarball()
        self.path = tempfile.mkdtemp(prefix="kk-fresh-root-", dir="/var/tmp")
        try:
            subprocess.run(["tar", "--numeric-owner", "-xpf", source, "-C", self.path],
                           check=True, capture_output=True, timeout=600)
            shutil.copyfile("/etc/resolv.conf", os.path.join(self.path, "etc/resolv.conf"))
            os.makedirs(self.inside(X_SOCKETS), exist_ok=True)
            os.mkdir(self.inside(RUNTIME_DIR), 0o700)
        except BaseException:
            self.remove()
            raise
        return self

    def __exit__(self, *exc):
        self.remove()

    def remove(self):
        # Nothing is mounted here on the host (the mounts live only in each
        # command's namespace), so the folder goes as a plain tree.
        if self.path:
            subprocess.run(["rm", "-rf", "--one-file-system", self.path], check=False, timeout=600)
            self.path = None

    def inside(self, path):
        """The host's path of a path inside the root."""
        return os.path.join(self.path, path.lstrip("/"))

    def command(self, argv, cwd="/", x_socket=False):
        root = shlex.quote(self.path)
        mounts = [f"mount -t proc proc {root}/proc",
                  f"mount --rbind /dev {root}/dev",
                  f"mount --rbind /sys {root}/sys"]
        if x_socket:
            mounts.append(f"mount --bind {X_SOCKETS} {root}{X_SOCKETS}")
        inner = f"cd {shlex.quote(cwd)} && exec {shlex.join(argv)}"
        # The shell stays as the namespace's first process, so that the
        # command has the signal handling of an ordinary process.
        script = " && ".join(mounts) + f" && chroot {root} /bin/sh -c {shlex.quote(inner)}"
        return ["unshare", "--mount", "--propagation", "private", "--pid", "--kill-child",
                "/bin/sh", "-c", script]

    def run(self, argv, env=None, cwd="/", timeout=600):
        env = dict(env if env is not None else base_env())
        env[IN_ROOT] = "1"
        return subprocess.run(self.command(argv, cwd), env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              errors="replace", timeout=timeout,
                              preexec_fn=kke2e.end_with_this_process)

    def terminal(self, work, argv, env, cwd="/", x_socket=True):
        wrapper = work.file("in-fresh-root.sh")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\nexec " + shlex.join(self.command(argv, cwd, x_socket)) + "\n")
        os.chmod(wrapper, 0o755)
        return kke2e.Terminal(work, wrapper, dict(env, **{IN_ROOT: "1"}))

    def packages_chosen(self):
        listed = self.run(["apt-mark", "showmanual"], timeout=120)
        if listed.returncode != 0:
            raise RuntimeError(f"apt-mark failed: {listed.stdout}")
        return set(listed.stdout.split())

    def clone(self, source, path):
        head = subprocess.run(["git", "-C", source, "rev-parse", "HEAD"], check=True,
                              capture_output=True, text=True, timeout=60).stdout.strip()
        target = self.inside(path)
        subprocess.run(["git", "clone", "-q", "--no-checkout", source, target], check=True,
                       capture_output=True, timeout=600)
        subprocess.run(["git", "-C", target, "checkout", "-q", "--detach", head], check=True,
                       capture_output=True, timeout=600)


def base_env():
    """A plain login's environment inside the root."""
    return {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": "/root", "LANG": "C.UTF-8"}


def game_env(**settings):
    """A plain login's environment with the game's runtime folder and no
    sound device, and the settings given."""
    return dict(base_env(), XDG_RUNTIME_DIR=RUNTIME_DIR, SDL_AUDIODRIVER="dummy", **settings)


def read_file(path):
    """The file's bytes, or None when there is none."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def screens_of_a_game_without_keys():
    """The replay's board after a game of ten lights without a key ("over"),
    and its result screen with the replay prompt ("prompt")."""
    end = kke2e.kkreplay.round_starts(0, 10)[10] + kke2e.kkreplay.BUZZER_MS
    over = end - 1000  # the palette restored, the buzzer sounding
    screens, _ = kke2e.replay([(0, "Space"), (over, "Shot"), (end + 2000, "e")], None,
                              shots_at={"over": over}, shots_before={"prompt": end + 2000})
    return screens
