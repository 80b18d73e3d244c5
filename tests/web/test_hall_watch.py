"""The page and the hall of fame on one origin: a hall on SQLite that serves
the site too, under its own policy for it. The page opened
from the hall's watch link (or given the demo dropped on it) plays the demo
the hall holds on the real clock to the replay tool's last screen of it, on
the demo's own table, and leaves the player's table as it was; a demo not of
the site is refused and the game played. A game played on the page is sent
to the hall from the page and kept there."""

import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import kkweb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hall"))
import kkhall  # noqa: E402  (the hall's runner and its demos)

kkhall.HALL = os.environ.get("KK_HALL", os.path.join(os.path.dirname(kkweb.kkreplay.REPLAY),
                                                     "kipinakisa-hall"))
SITE_PATH = "/play/"
# The demo's table: rows a fresh table has not, which its game of 3 points
# moves down, all on the last screen.
TABLE = "table 1 2 Rivi1\ntable 2 1 Rivi2\n" + "".join(f"table {row} 0\n" for row in range(3, 11))


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.watch = []

    def handle_starttag(self, tag, attrs):
        href = dict(attrs).get("href", "")
        if tag == "a" and "?demo=" in href:
            self.watch.append(href)


def last_replay_screen(demo, folder):
    """The replay tool's last screenshot of the demo, as RGB bytes."""
    path = os.path.join(folder, "demo.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(demo)
    shots = os.path.join(folder, "shots")
    proc = subprocess.run([kkweb.kkreplay.REPLAY, "--shots", shots, path], cwd=folder,
                          capture_output=True, timeout=kkhall.WAIT_S, env={"TMPDIR": folder})
    assert proc.returncode == 0, proc.stderr
    width, height, rows = kkweb.kkreplay.read_png(os.path.join(shots, sorted(os.listdir(shots))[-1]))
    assert (width, height) == (kkweb.WIDTH, kkweb.HEIGHT)
    return bytes(v for row in rows for p in row for v in p)


class HallAndPage(unittest.TestCase):
    SITE = kkweb.SITE

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kk-web-hall-")
        site = os.path.join(self.folder, "site")
        shutil.copytree(self.SITE, site)
        # The site keeper's setting: the hall answers beside the site.
        with open(os.path.join(site, "hall.json"), "w", encoding="utf-8") as f:
            json.dump({"hall": "/"}, f)
        self.hall = kkhall.Hall(os.path.join(self.folder, "hall"), "--site", SITE_PATH,
                                "--site-files", site)
        self.origin = self.hall.url.rstrip("/")
        self.browser = kkweb.Browser()

    def tearDown(self):
        self.browser.close()
        self.hall.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def wait_for_the_end(self):
        return self.browser.wait_for("KKWatch.state.ended === true", timeout=kkweb.TIMEOUT)


class Watching(HallAndPage):
    @classmethod
    def setUpClass(cls):
        cls.demo = kkhall.demo(3, "Ada", TABLE)
        with tempfile.TemporaryDirectory(prefix="kk-web-watch-") as folder:
            cls.last_screen = last_replay_screen(cls.demo, folder)
        cls.length_ms = max(int(line.split()[0]) for line in cls.demo.splitlines()
                            if line[:1].isdigit())

    def open_from_the_hall(self):
        status, answer = self.hall.submit(self.demo)
        self.assertEqual(status, 201, answer)
        links = Links()
        status, page, _ = self.hall.request("GET", "/")
        self.assertEqual(status, 200)
        links.feed(page.decode("utf-8"))
        self.assertEqual(links.watch, [f"{SITE_PATH}?demo=/api/demos/{answer['id']}"])
        self.browser.open(self.origin + links.watch[0])

    def drop_on_the_page(self):
        self.browser.open(self.origin + SITE_PATH)
        self.browser.wait_for("KK.page.textShownAt")
        self.browser.mark_document()
        self.browser.evaluate(f"""(() => {{
            const files = new DataTransfer();
            files.items.add(new File([{json.dumps(self.demo)}], 'demo.txt'));
            document.dispatchEvent(new DragEvent('drop', {{dataTransfer: files, cancelable: true}}));
          }})()""")
        self.browser.wait_for_new_document()

    def test_the_page_plays_the_demo_to_the_replays_last_screen(self):
        page = kkweb.Page(self.browser, None)
        for name, start in (("from the hall's link", self.open_from_the_hall),
                            ("dropped on the page", self.drop_on_the_page)):
            with self.subTest(name):
                began = time.monotonic()
                start()
                self.wait_for_the_end()
                took_ms = (time.monotonic() - began) * 1000
                self.assertTrue(self.browser.evaluate("KKWatch.state.watching"))
                self.assertEqual(page.exit_status(), 0)
                self.assertEqual(kkweb.differing_pixels(page.screen(), self.last_screen), 0,
                                 "the last screen")
                # On the real clock: never faster than the demo's keys came.
                self.assertGreaterEqual(took_ms, self.length_ms)
                self.assertEqual(page.table(), kkweb.FRESH_TABLE, "the player's table")
                self.assertEqual(self.browser.console_errors, [])

    def test_what_is_not_a_demo_of_the_site_is_refused_and_the_game_played(self):
        page = kkweb.Page(self.browser, None)
        for address, reason in (("http://127.0.0.1:1/demo.txt", "it is not on this site"),
                                ("/api/demos/999", "the site answered 404"),
                                (SITE_PATH + "page.css", "line 1: ")):
            with self.subTest(address):
                self.browser.open(self.origin + SITE_PATH + "?demo=" + address)
                page.wait_for_title()
                self.assertIn(f"The demo cannot be watched: {reason}", page.status_line())
                self.assertFalse(self.browser.evaluate("KKWatch.state.watching"))
                # The page's own keys play: the title key opens the board.
                self.browser.type(" ")
                self.browser.wait_for("!document.getElementById('screen').hidden")

class Sending(HallAndPage):
    """A game of 1 point with lights 1 on the test page, as in the screens'
    test, and the name "Bo"."""

    SITE = kkweb.TEST_SITE
    KEYS = [(0, "Space"), (2400, "1"), (3000, "2"), (12000, "B"), "+100 o", "+100 Enter",
            (20000, "e")]

    @classmethod
    def setUpClass(cls):
        shots, _ = kkweb.replay_screens(cls.KEYS, lights="1")
        cls.name_entry = next(rgb for t, rgb in shots if t > 3000)
        cls.prompt = [rgb for t, rgb in shots if t < 20000][-1]

    def test_the_page_sends_its_game_to_the_hall_which_keeps_it(self):
        page = kkweb.Page(self.browser, self.origin + SITE_PATH + "?lights=1")
        page.open()
        self.browser.type(" ")
        page.wait_for_delay(350)  # round 1's lit wait
        self.browser.type("1")
        page.wait_for_delay(343)  # round 2's
        self.browser.type("2")
        self.assertEqual(page.wait_for_screen(self.name_entry), 0, "the name entry")
        self.browser.type("Bo\r")
        self.assertEqual(page.wait_for_screen(self.prompt), 0, "the replay prompt")
        self.browser.type("e")
        self.wait_for_the_end()
        self.browser.evaluate("document.getElementById('send-demo').click()")
        sent = self.browser.wait_for("KKWatch.state.sent")
        self.assertEqual(sent["status"], 201, sent)
        self.assertEqual((sent["answer"]["name"], sent["answer"]["score"]), ("Bo", 1))
        self.assertIn("keeps it", page.status_line())
        self.assertEqual([(e["name"], e["score"]) for e in self.hall.top()],
                         [("Bo", 1)])
        self.assertEqual(self.browser.console_errors, [])


if __name__ == "__main__":
    unittest.main()
