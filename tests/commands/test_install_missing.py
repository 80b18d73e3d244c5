"""The setup script's installer, as the play, web and test commands call it,
for a player who is root, who may use sudo, who has no sudo, and whom sudo
refuses. apt-get and sudo are stand-ins on the PATH that write down how
they were called, so that nothing is installed; the packages asked for are
one that is installed and names that no package has, some given twice."""

import os
import shutil
import subprocess
import tempfile
import unittest

SETUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "setup.sh")
NOBODY = 65534
ASKED = ["bash", "kk-absent-a", "kk-absent-b", "kk-absent-a", "bash", "kk-absent-b"]
MISSING = "kk-absent-a kk-absent-b"
REFUSAL = (f"install.sh: installing the missing packages needs root: run this as root, or "
           f"install sudo or ask an administrator to run: apt-get install {MISSING}")
APT_CALLS = ["apt-get update -q", f"apt-get install -y -q {MISSING}"]

# Each stand-in appends its arguments to calls.txt beside it.
APT_GET = '#!/bin/sh\necho "apt-get $*" >> "$(dirname "$0")/../calls.txt"\n'
SUDO_ALLOWING = ('#!/bin/sh\necho "sudo $*" >> "$(dirname "$0")/../calls.txt"\n'
                 '[ "$1" = -l ] && exit 0\nexec "$@"\n')
SUDO_REFUSING = ('#!/bin/sh\necho "sudo $*" >> "$(dirname "$0")/../calls.txt"\n'
                 'echo "Sorry, user $(id -un) may not run sudo on this host." >&2\nexit 1\n')


def run_installer(as_root, sudo):
    """install.sh (the setup script sourced, then its installer called with
    ASKED) run as root or as nobody with the sudo stand-in given (None for no
    sudo); its status, its output and the stand-ins' calls."""
    folder = tempfile.mkdtemp(prefix="kk-install-")
    try:
        os.chmod(folder, 0o755)
        tools = os.path.join(folder, "tools")
        os.mkdir(tools)
        shutil.copy(SETUP, tools)
        script = os.path.join(tools, "install.sh")
        with open(script, "w") as f:
            f.write('#!/bin/bash\nsource "$(dirname "$0")/setup.sh"\nkk_install_missing "$@"\n')
        os.chmod(script, 0o755)
        stand_ins = {"apt-get": APT_GET, **({"sudo": sudo} if sudo else {})}
        bin_folder = os.path.join(folder, "bin")
        os.mkdir(bin_folder)
        for name, text in stand_ins.items():
            with open(os.path.join(bin_folder, name), "w") as f:
                f.write(text)
        # The tools the script needs, and no sudo but the stand-in.
        for tool in ("bash", "sh", "dpkg-query", "grep", "id", "basename", "dirname"):
            os.symlink(shutil.which(tool), os.path.join(bin_folder, tool))
        for name in os.listdir(bin_folder):
            os.chmod(os.path.join(bin_folder, name), 0o755)
        calls = os.path.join(folder, "calls.txt")
        with open(calls, "w"):
            pass
        os.chmod(calls, 0o666)
        user = [] if as_root else [shutil.which("setpriv"), f"--reuid={NOBODY}",
                                   f"--regid={NOBODY}", "--clear-groups"]
        proc = subprocess.run(user + [script, *ASKED], env={"PATH": bin_folder},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60)
        with open(calls) as f:
            return proc.returncode, proc.stdout, proc.stderr, f.read().splitlines()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


@unittest.skipUnless(os.getuid() == 0, "needs root, to run the installer as root and as nobody")
class InstallMissing(unittest.TestCase):
    def test_installs_each_missing_package_once_or_says_what_to_do(self):
        cases = [
            ("root", True, None, 0, f"Installing: {MISSING}\n", "", APT_CALLS),
            ("a user with sudo", False, SUDO_ALLOWING, 0, f"Installing: {MISSING}\n", "",
             ["sudo -l apt-get"] + [line for call in APT_CALLS for line in ("sudo " + call, call)]),
            ("a user without sudo", False, None, 1, "", REFUSAL + "\n", []),
            ("a user sudo refuses", False, SUDO_REFUSING, 1, "",
             "Sorry, user nobody may not run sudo on this host.\n" + REFUSAL + "\n",
             ["sudo -l apt-get"]),
        ]
        for what, as_root, sudo, status, stdout, stderr, calls in cases:
            with self.subTest(player=what):
                self.assertEqual(run_installer(as_root, sudo), (status, stdout, stderr, calls))


if __name__ == "__main__":
    unittest.main()
