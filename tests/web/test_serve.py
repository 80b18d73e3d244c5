"""tools/web.sh serve: the site on the port asked for, and a port that
another program holds refused in one line."""

import os
import socket
import subprocess
import unittest
import urllib.request

import kkweb

WEB_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "web.sh")


def serve(port):
    return subprocess.Popen([WEB_SH, "serve", "--port", str(port)], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


class Serve(unittest.TestCase):
    def test_a_taken_port_is_one_line(self):
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", 0))
            holder.listen()
            port = holder.getsockname()[1]
            process = serve(port)
            out, err = process.communicate(timeout=kkweb.TIMEOUT * 5)
        self.assertEqual(process.returncode, 1)
        self.assertNotIn("Serving", out)
        self.assertEqual(err.splitlines()[-1],
                         f"tools/web.sh: cannot serve on port {port}: Address already in use "
                         "(another program has it? try --port)")
        self.assertNotIn("Traceback", err)

    def test_the_site_on_the_port_asked_for(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        process = serve(port)
        try:
            for line in process.stdout:
                if line.startswith("Serving"):
                    break
            self.assertEqual(line, f"Serving the game on http://127.0.0.1:{port}/ (Ctrl+C ends)\n")
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/index.html") as answer:
                self.assertIn(b"<canvas", answer.read())
        finally:
            process.terminate()
            process.communicate(timeout=kkweb.TIMEOUT)

    def test_a_port_that_is_no_number(self):
        process = subprocess.run([WEB_SH, "serve", "--port", "http"], capture_output=True,
                                 text=True, timeout=kkweb.TIMEOUT)
        self.assertEqual(process.returncode, 64)
        self.assertEqual(process.stderr,
                         "tools/web.sh: --port takes a number from 1 to 65535, not 'http'\n")


if __name__ == "__main__":
    unittest.main()
