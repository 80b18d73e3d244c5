"""What a web player meets besides the screen: two tabs saving, a page
closed at the name entry, a browser without storage, an oversized upload, a
hidden tab, a program that cannot load, and a start without the network."""

import os
import shutil
import subprocess
import tempfile
import unittest

import kkweb
from kkplayer import ROW_A, Player, open_second_tab, table_with, target_of, visible


class TheTableAndTheTab(Player):
    # --- The table

    def test_two_tabs_keep_both_rows(self):
        self.page.open()
        first = self.browser.session
        second = open_second_tab(self.browser, self.page.url)
        for session, name in ((first, "A"), (second, "B")):
            self.browser.session = session
            self.browser.call("Target.activateTarget", targetId=target_of(self.browser, session))
            self.browser.wait_for("document.visibilityState === 'visible'")
            self.browser.type(" ")
            self.lose_with_score_1(self.key_press)
            self.browser.type(name + "\r")
            self.browser.wait_for("!document.getElementById('replay').hidden")
        both = table_with(b"1\r\nA\r\n", b"1\r\nB\r\n")
        self.assertEqual(self.wait_for_stored(both), both)
        self.assertEqual(self.page.table(), both, "the second tab's folder has both rows")

    def test_a_reload_at_the_name_entry_keeps_the_row_typed_so_far(self):
        self.page.open()
        self.browser.type(" ")
        self.lose_with_score_1(self.key_press)
        self.browser.type("Ab")
        self.browser.wait_for("document.getElementById('said').textContent.includes('Ab')")
        self.page.reload()
        self.assertEqual(self.page.table(), table_with(ROW_A))
        self.assertEqual(self.wait_for_stored(table_with(ROW_A)), table_with(ROW_A))

    def test_without_storage_the_game_plays_and_says_the_table_is_not_kept(self):
        self.browser.call("Page.addScriptToEvaluateOnNewDocument",
                          source="Object.defineProperty(window, 'indexedDB', {value: undefined})")
        self.page.open()
        self.assertIn("no storage", self.page.status_line())
        self.browser.type(" ")
        self.lose_with_score_1(self.key_press)
        self.browser.type("Ab\r")
        self.browser.wait_for("!document.getElementById('replay').hidden")
        self.assertEqual(self.page.table(), table_with(ROW_A))
        self.assertEqual(self.browser.console_errors, [])

    def test_an_oversized_upload_is_refused_unread(self):
        self.page.open()
        for megabytes in (20, 200):
            path = os.path.join(self.folder, "enkat.enk")
            with open(path, "wb") as f:
                f.truncate(megabytes * 1024 * 1024)
            self.page.upload(path)
            self.browser.wait_for(f"document.getElementById('status').textContent.includes("
                                  f"'{megabytes} MB')")
            self.assertEqual(self.page.status_line(),
                             f"enkat.enk is {megabytes} MB, larger than any table (64 KB at "
                             "most). The table was not taken.")
        self.browser.type(" ")
        self.browser.wait_for("!document.getElementById('screen').hidden")
        self.assertEqual(self.page.table(), kkweb.FRESH_TABLE)
        self.assertEqual(self.browser.console_errors, [])

    # --- The sound between games

    def test_the_sound_rests_while_the_game_waits_for_a_key(self):
        self.page.open()
        self.browser.type(" ")
        self.lose_with_score_1(self.key_press)
        self.browser.wait_for("KK.page.resting() && KK.page.audioState() === 'suspended'")
        self.assertFalse(visible(self.browser, "#sound-off"), "a resting sound is not said off")
        self.browser.type("Ab\r")
        self.browser.wait_for("!document.getElementById('replay').hidden")
        self.assertEqual(self.browser.evaluate("KK.page.audioState()"), "suspended",
                         "the keys of the name woke the sound")
        self.browser.type("k")
        # The next game's wait before its first round wakes it.
        self.page.wait_for_delay(2000, count=2)
        self.browser.wait_for("KK.page.audioState() === 'running'")
        self.page.wait_for_delay(350, count=2)  # the second game's first lit wait
        self.assertEqual(self.browser.evaluate("KK.page.clampedTones"), 0,
                         "a tone came before the sound was back")
        self.assertEqual(self.browser.console_errors, [])

    def test_the_sound_rests_once_the_program_has_ended(self):
        self.page.open()
        self.browser.type(" ")
        self.lose_with_score_1(self.key_press)
        # The prompt's answer comes with the name, before the prompt waits.
        self.browser.type("Ab\re")
        self.assertEqual(self.page.exit_status(), 0)
        self.browser.wait_for("KK.page.audioState() === 'suspended'")
        self.assertFalse(visible(self.browser, "#sound-off"), "an ended game's sound is not said off")

    # --- A hidden tab

    def test_a_hidden_tab_stops_the_clock_and_the_sound(self):
        self.page.open()
        self.browser.type(" ")
        self.page.wait_for_delay(220)  # round 1's tone
        first = self.browser.session
        other = open_second_tab(self.browser, "about:blank")
        self.browser.session = other
        self.browser.call("Target.activateTarget", targetId=target_of(self.browser, other))
        self.browser.session = first
        self.browser.wait_for("document.visibilityState === 'hidden'")
        hidden_at = self.browser.evaluate("[KK.now(), kkProbe.delays.length, performance.now()]")
        self.browser.wait_for("performance.now() > %f" % (hidden_at[2] + 1500))
        self.assertEqual(self.browser.evaluate("KK.page.audioState()"), "suspended")
        self.assertEqual(self.browser.evaluate("kkProbe.delays.length"), hidden_at[1],
                         "the program went on while hidden")
        self.assertLess(self.browser.evaluate("KK.now()") - hidden_at[0], 50,
                        "the clock went on while hidden")
        self.browser.call("Target.activateTarget", targetId=target_of(self.browser, first))
        self.browser.wait_for("document.visibilityState === 'visible'")
        self.page.wait_for_delay(350)  # the delay resumed, and the next one came
        self.browser.wait_for("KK.page.audioState() === 'running'")


class ProgramThatCannotLoad(unittest.TestCase):
    def setUp(self):
        self.site = tempfile.mkdtemp(prefix="kk-web-site-")
        shutil.copytree(kkweb.TEST_SITE, self.site, dirs_exist_ok=True)
        self.wasm = os.path.join(self.site, "kipinakisa-fixed-lights.wasm")
        self.kept = self.wasm + ".kept"
        os.rename(self.wasm, self.kept)
        self.server = kkweb.Server(self.site)
        self.browser = kkweb.Browser()

    def tearDown(self):
        self.browser.close()
        self.server.close()
        shutil.rmtree(self.site, ignore_errors=True)

    def test_a_plain_message_and_a_retry(self):
        self.browser.open(self.server.url + "?lights=1")
        self.browser.wait_for("!document.getElementById('failed').hidden")
        self.assertIn("The game stopped", self.browser.evaluate(
            "document.getElementById('failure').textContent"))
        self.assertTrue(self.browser.evaluate("document.getElementById('loading').hidden"))
        os.rename(self.kept, self.wasm)
        self.browser.mark_document()
        self.browser.evaluate("document.getElementById('retry').click()")
        self.browser.wait_for_new_document()
        self.browser.wait_for("KK.page.textShownAt")


class OfflineStart(kkweb.PageTest):
    SITE = kkweb.SITE
    QUERY = ""

    def test_the_page_starts_offline_with_its_table(self):
        self.page.open()
        # The worker takes over the page once it has kept the files.
        self.browser.wait_for("navigator.serviceWorker.controller !== null")
        self.server.close()
        # A visit, not a reload that bypasses every cache.
        self.assertGreater(self.page.open(), 0)
        self.assertEqual(self.page.table(), kkweb.FRESH_TABLE)
        self.browser.type(" ")
        self.browser.wait_for("!document.getElementById('screen').hidden")


class NewVersion(Player):
    """The test site in a folder of its own, where a new version replaces it."""

    WEB_SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform",
                               "web")
    PROGRAM = "kipinakisa-fixed-lights"

    def setUp(self):
        self.site = tempfile.mkdtemp(prefix="kk-web-site-")
        shutil.copytree(kkweb.TEST_SITE, self.site, dirs_exist_ok=True)
        self.SITE = self.site
        super().setUp()

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.site, ignore_errors=True)

    def put_version_b(self):
        """Another page, script and program on the site, with its worker,
        as a new build makes them: B in the title, and the program's title
        screen with "PAINA" for "Paina"."""
        def edit(name, old, new):
            path = os.path.join(self.site, name)
            with open(path, "rb") as f:
                data = f.read()
            self.assertEqual(data.count(old), 1, f"{name} has {old!r} once")
            with open(path, "wb") as f:
                f.write(data.replace(old, new))
        edit("index.html", "<title>Kipinäkisa</title>".encode(),
             "<title>Kipinäkisa B</title>".encode())
        edit("page.js", b"'use strict';", b"'use strict';\nwindow.kkVersion = 'B';")
        edit(self.PROGRAM + ".wasm", b"Paina nappia", b"PAINA nappia")
        subprocess.run(["cmake", f"-DSITE={self.site}", f"-DPROGRAM={self.PROGRAM}",
                        f"-DTEMPLATE={os.path.join(self.WEB_SOURCES, 'sw.js.in')}", "-P",
                        os.path.join(self.WEB_SOURCES, "make_worker.cmake")], check=True)

    def kept_versions(self):
        return self.browser.evaluate("caches.keys()")

    def test_a_new_version_replaces_the_old_one_on_the_next_visit(self):
        self.page.open()
        self.browser.wait_for("navigator.serviceWorker.controller !== null")
        old_versions = self.kept_versions()
        self.browser.type(" ")
        self.lose_with_score_1(self.key_press)
        self.browser.type("Ab\r")
        self.browser.wait_for("!document.getElementById('replay').hidden")
        self.assertEqual(self.wait_for_stored(table_with(ROW_A)), table_with(ROW_A))

        self.put_version_b()
        self.page.open()
        self.assertEqual(self.browser.evaluate("[document.title, window.kkVersion]"),
                         ["Kipinäkisa B", "B"], "version B's page and script")
        self.page.wait_for_text("PAINA nappia")
        self.assertEqual(self.page.table(), table_with(ROW_A), "the table kept")
        # B's worker keeps B's files in place of A's: the next start offline is B's.
        self.browser.wait_for(f"caches.keys().then(names => names.length === 1 && "
                              f"!{old_versions}.includes(names[0]))")
        self.assertEqual(self.browser.console_errors, [])
        self.server.close()
        self.page.open()
        self.assertEqual(self.browser.evaluate("window.kkVersion"), "B")
        self.page.wait_for_text("PAINA nappia")


if __name__ == "__main__":
    unittest.main()
