"""Headless Chromium over the DevTools protocol (on a pipe: nothing but the
standard library), with the site served from a folder on a free port."""

import base64
import functools
import gzip
import http.server
import json
import os
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import sys
import unittest

for _shared in ("harness", "game"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", _shared))
import kkreplay  # noqa: E402  (the replay tool's runner, shared with the whole-game tests)
import kkwait  # noqa: E402
from kkshots import HEIGHT, WIDTH, differing_pixels, replay_shots  # noqa: E402,F401

BINARY_DIR = os.environ.get("KK_BINARY_DIR", os.path.join(os.path.dirname(__file__), "../../build/web"))
SITE = os.path.join(BINARY_DIR, "site")
TEST_SITE = os.path.join(BINARY_DIR, "test-site")
CHROMIUM = "/usr/bin/chromium"

kkreplay.REPLAY = os.environ.get("KK_REPLAY", os.path.join(BINARY_DIR, "..", "kipinakisa-replay"))
FRESH_TABLE = kkreplay.FRESH_TABLE

# A loaded 2-core machine is far slower than a desktop: waits are generous.
TIMEOUT = 60


def task_switches(pid):
    """How many times the process's threads were put on a CPU, from /proc."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                total += sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
        except OSError:
            continue
    return total


def renderer_usage(browser_pid):
    """CPU time, in seconds, of the browser's renderer processes, and how many
    times their threads were put on a CPU, from /proc."""
    processes = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        processes[int(pid)] = (int(fields[1]), command, int(fields[11]) + int(fields[12]))

    def of_browser(pid):
        while pid > 1 and pid in processes:
            if pid == browser_pid:
                return True
            pid = processes[pid][0]
        return False

    renderers = [pid for pid, (_, command, _) in processes.items()
                 if b"--type=renderer" in command and of_browser(pid)]
    ticks = sum(processes[pid][2] for pid in renderers)
    switches = 0
    for pid in renderers:
        try:
            switches += task_switches(pid)
        except OSError:
            continue
    return ticks / os.sysconf("SC_CLK_TCK"), switches


class Server:
    """A static HTTP server for one folder, as any web host would serve it."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.requests = []
        self.httpd.requests = self.requests
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        if self.httpd is None:
            return
        self.httpd.shutdown()
        self.httpd.server_close()
        self.httpd = None


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        self.server.requests.append(self.path)


class ProtocolError(Exception):
    pass


class Browser:
    """One headless Chromium with one page, driven over --remote-debugging-pipe."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="kk-chromium-")
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()

        def give_pipes():
            # The browser reads commands on fd 3 and writes answers on fd 4.
            commands, answers = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(commands, 3)
            os.dup2(answers, 4)

        args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--mute-audio", "--window-size=1280,1024", f"--user-data-dir={self.profile}", "--remote-debugging-pipe",
                "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, preexec_fn=give_pipes, close_fds=False,
                                        env=self._own_folders(),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._next_id = 0
        self._answers = {}
        self._answered = threading.Condition()
        self.events = queue.Queue()
        self.console_errors = []
        threading.Thread(target=self._read, daemon=True).start()
        self.session = None
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(f"{domain}.enable")

    def _own_folders(self):
        """The browser's home and runtime folders inside its profile: a sound
        library given neither makes a folder of its own in /tmp, which would
        outlast the test; and it starts no sound server of its own."""
        home, runtime = os.path.join(self.profile, "home"), os.path.join(self.profile, "run")
        os.mkdir(home)
        os.mkdir(runtime, 0o700)
        client = os.path.join(self.profile, "pulse-client.conf")
        with open(client, "w") as conf:
            conf.write("autospawn = no\n")
        return dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime, PULSE_CLIENTCONFIG=client)

    def _read(self):
        buffer = b""
        while True:
            chunk = os.read(self._from_browser, 65536)
            if not chunk:
                break
            buffer += chunk
            while b"\0" in buffer:
                raw, buffer = buffer.split(b"\0", 1)
                message = json.loads(raw)
                if "id" in message:
                    with self._answered:
                        self._answers[message["id"]] = message
                        self._answered.notify_all()
                else:
                    self._note_event(message)
        with self._answered:
            self._answered.notify_all()

    def _note_event(self, message):
        method, params = message.get("method"), message.get("params", {})
        if method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "assert"):
            self.console_errors.append(" ".join(str(a.get("value", a.get("description")))
                                                for a in params.get("args", [])))
        elif method == "Runtime.exceptionThrown":
            self.console_errors.append(params["exceptionDetails"].get("exception", {})
                                       .get("description", "exception"))
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            self.console_errors.append(params["entry"]["text"])
        self.events.put(message)

    def call(self, method, **params):
        with self._answered:
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params}
        if self.session:
            message["sessionId"] = self.session
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + TIMEOUT
        with self._answered:
            while ident not in self._answers:
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise ProtocolError(f"no answer to {method}")
                self._answered.wait(left)
            answer = self._answers.pop(ident)
        if "error" in answer:
            raise ProtocolError(f"{method}: {answer['error']}")
        return answer.get("result", {})

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page; promises are awaited."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise ProtocolError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def open(self, url):
        self.mark_document()
        self.call("Page.navigate", url=url)
        self.wait_for_new_document()

    def reload(self):
        self.mark_document()
        self.call("Page.reload", ignoreCache=True)
        self.wait_for_new_document()

    def mark_document(self):
        self.evaluate("window.kkOldDocument = true")

    def wait_for_new_document(self):
        self.wait_for("!window.kkOldDocument && document.readyState === 'complete'")

    def wait_for(self, expression, timeout=TIMEOUT):
        """Polls until the expression is true in the page; its last value."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.evaluate(expression)
            except ProtocolError:
                value = None
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for: {expression}")
            time.sleep(0.05)

    def key(self, key, code, text="", vk=0, modifiers=0):
        """One press and release, as the keyboard sends it."""
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": vk, "modifiers": modifiers}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                  windowsVirtualKeyCode=vk, modifiers=modifiers)

    def type_char(self, ch):
        special = {"\r": ("Enter", "Enter", 13), " ": (" ", "Space", 32)}
        if ch in special:
            key, code, vk = special[ch]
            self.key(key, code, ch, vk)
        elif ch.isdigit():
            self.key(ch, f"Digit{ch}", ch, ord(ch))
        elif "a" <= ch.lower() <= "z":
            self.key(ch, f"Key{ch.upper()}", ch, ord(ch.upper()))
        else:
            # A letter of a national layout: its key's place does not matter.
            self.key(ch, "Quote", ch, 0xDE)

    def type(self, text):
        for ch in text:
            self.type_char(ch)

    def close(self):
        try:
            self.call("Browser.close")
        except ProtocolError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._to_browser)
        os.close(self._from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)


def wait_until(condition, timeout=TIMEOUT, what="the page's condition"):
    kkwait.require(kkwait.wait_until(condition, timeout, interval=0.05), what)


def site_size_gzipped(folder):
    """Bytes of every file of the folder, each gzipped at the highest level."""
    total = 0
    for name in os.listdir(folder):
        with open(os.path.join(folder, name), "rb") as f:
            total += len(gzip.compress(f.read(), compresslevel=9))
    return total


class Page:
    """The game's page in a browser: its screens, its table, its keys."""

    def __init__(self, browser, url):
        self.browser = browser
        self.url = url

    def open(self):
        self.browser.open(self.url)
        return self.wait_for_title()

    def reload(self):
        self.browser.reload()
        return self.wait_for_title()

    def wait_for_title(self):
        """Milliseconds from the start of the page's load to the title screen."""
        return self.browser.wait_for("KK.page.textShownAt")

    def text(self):
        return self.browser.evaluate("document.getElementById('text').textContent")

    def wait_for_text(self, words, timeout=TIMEOUT):
        self.browser.wait_for(f"document.getElementById('text').textContent.includes({json.dumps(words)})"
                              " && !document.getElementById('text').hidden", timeout)

    def exit_status(self):
        return self.browser.wait_for("KK.page.exitStatus !== null && [KK.page.exitStatus]")[0]

    def status_line(self):
        return self.browser.evaluate("document.getElementById('status').textContent")

    def table(self):
        """The score file's bytes in the page's folder."""
        text = self.browser.evaluate(
            "btoa(String.fromCharCode(...Module.FS.readFile('/kipinakisa/enkat.enk')))")
        return base64.b64decode(text)

    def stored_table(self):
        """The score file's bytes as IndexedDB holds them (the folder's
        database is named after the folder)."""
        text = self.browser.evaluate("""new Promise((done, fail) => {
            const open = indexedDB.open('/kipinakisa');
            open.onupgradeneeded = () => fail('no stored folder');
            open.onerror = () => fail('cannot open the stored folder');
            open.onsuccess = () => {
              const get = open.result.transaction('FILE_DATA').objectStore('FILE_DATA')
                  .get('/kipinakisa/enkat.enk');
              get.onerror = () => fail('cannot read the stored table');
              // The contents may be stored as signed bytes.
              get.onsuccess = () => get.result
                  ? done(btoa(String.fromCharCode(...Array.from(get.result.contents, v => v & 255))))
                  : fail('no stored table');
            };
          })""")
        return base64.b64decode(text)

    def screen(self):
        """The canvas as 640x480 RGB bytes."""
        text = self.browser.evaluate("""KK.page.screen().then(data => {
            let out = '';
            for (let i = 0; i < data.length; i += 4) {
              out += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
            }
            return btoa(out);
          })""")
        return base64.b64decode(text)

    def wait_for_screen(self, expected, timeout=TIMEOUT):
        """Waits until the canvas shows the expected RGB bytes; the number of
        pixels that differed at the last look (0 when it came)."""
        deadline = time.monotonic() + timeout
        while True:
            if not self.browser.evaluate("document.getElementById('screen').hidden"):
                shown = self.screen()
                differing = differing_pixels(shown, expected)
                if differing == 0 or time.monotonic() > deadline:
                    return differing
            elif time.monotonic() > deadline:
                return WIDTH * HEIGHT
            time.sleep(0.05)

    def delays(self):
        return self.browser.evaluate("kkProbe.delays")

    def wait_for_delay(self, ms, count=1):
        """Waits until the count-th delay of ms has started."""
        self.browser.wait_for(f"kkProbe.delays.filter(d => d.ms === {ms}).length >= {count}")

    def upload(self, path):
        """Chooses the file in the page's upload control, as a player does."""
        document = self.browser.call("DOM.getDocument")["root"]["nodeId"]
        node = self.browser.call("DOM.querySelector", nodeId=document, selector="#upload")["nodeId"]
        self.browser.call("DOM.setFileInputFiles", nodeId=node, files=[path])


class PageTest(unittest.TestCase):
    """Each test with its own server, browser and page: the site, and the
    address's query (the test page's lights)."""

    SITE = TEST_SITE
    QUERY = "?lights=1"

    def setUp(self):
        self.server = Server(self.SITE)
        self.browser = Browser()
        self.page = Page(self.browser, self.server.url + self.QUERY)

    def tearDown(self):
        self.browser.close()
        self.server.close()


def replay_screens(keys, lights):
    """Runs the replay tool on the keys with a fresh table: its screenshots
    as RGB bytes, each with its virtual time, and the table it left."""
    return replay_shots(keys, lights)
