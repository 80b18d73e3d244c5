"""What a web player meets: a phone's taps, keyboard and screen sizes, a
window smaller than the board, sound that a key may not start, a hidden tab,
two tabs saving, a page closed at the name entry, a browser without storage,
an oversized upload, a program that cannot load, a keyboard user and a
screen reader, and a start without the network."""

import base64
import json
import os
import shutil
import tempfile
import unittest

import kkweb

# Lights 1: a right key in round 1 and a wrong one in round 2 give a score of
# 1, which earns row 1 of a fresh table.
ROW_A = b"1\r\nAb\r\n"
SHOTS = os.path.join(kkweb.BINARY_DIR, "shots")

LIGHT_X = [90, 245, 400, 555]
LIGHT_Y = 100


def table_with(*rows):
    return b"".join(rows) + b"0\r\n\r\n" * (10 - len(rows))


def visible(browser, selector):
    return browser.evaluate(f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
                            " return !!e && !e.hidden && e.getClientRects().length > 0; })()")


def box(browser, selector):
    return browser.evaluate(f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
                            ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height];"
                            " })()")


class Player(kkweb.PageTest):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="kk-web-player-")

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.folder, ignore_errors=True)

    # --- Steps of a game

    def lose_with_score_1(self, press):
        """Round 1's right key, round 2's wrong one, each pressed in its lit wait."""
        self.page.wait_for_delay(350)
        press(1)
        self.page.wait_for_delay(343)
        press(2)
        self.browser.wait_for("!document.getElementById('name-entry').hidden")

    def key_press(self, light):
        self.browser.type(str(light))

    def wait_for_stored(self, expected):
        """The stored table once it is the expected one, or at the time-out."""
        stored = []

        def came():
            try:
                stored[:] = [self.page.stored_table()]
            except kkweb.ProtocolError:
                return False
            return stored[0] == expected

        try:
            kkweb.wait_until(came)
        except AssertionError:
            pass
        return stored[0] if stored else None

    # --- Touch

    def use_phone(self, width, height):
        self.browser.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                          deviceScaleFactor=3, mobile=True)
        self.browser.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def tap(self, x, y):
        self.browser.call("Input.dispatchTouchEvent", type="touchStart",
                          touchPoints=[{"x": x, "y": y}])
        self.browser.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def tap_element(self, selector):
        left, top, width, height = box(self.browser, selector)
        self.tap(left + width / 2, top + height / 2)

    def tap_light(self, light):
        left, top, width, height = box(self.browser, "#screen")
        self.tap(left + LIGHT_X[light - 1] * width / 640, top + LIGHT_Y * height / 480)

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        data = self.browser.call("Page.captureScreenshot", format="png")["data"]
        with open(os.path.join(SHOTS, name + ".png"), "wb") as f:
            f.write(base64.b64decode(data))

    def assert_fits(self, selector, width, height):
        left, top, w, h = box(self.browser, selector)
        self.assertTrue(left >= -0.5 and top >= -0.5 and left + w <= width + 0.5
                        and top + h <= height + 0.5,
                        f"{selector} at {left:.1f},{top:.1f} {w:.1f}x{h:.1f} is cut by a "
                        f"{width}x{height} screen")

    def test_a_game_on_a_phone_by_taps_and_its_keyboard(self):
        self.use_phone(390, 844)
        self.page.open()
        self.assert_fits("#text", 390, 844)
        self.shot("phone-title-portrait")
        self.tap_element("#stage")
        self.browser.wait_for("!document.getElementById('screen').hidden")
        self.assertEqual(self.browser.evaluate("KK.page.audioState()"), "running",
                         "the tap starts the sound")
        self.page.wait_for_delay(2000)
        self.assert_fits("#screen", 390, 844)
        self.assertGreater(box(self.browser, "#screen")[2], 0.9 * 390, "the board fills the width")
        self.shot("phone-board-portrait")
        self.lose_with_score_1(self.tap_light)
        self.assert_fits("#name", 390, 844)
        self.shot("phone-name-entry-portrait")
        # The phone's keyboard types into the field; its Enter ends the name.
        self.tap_element("#name")
        self.browser.wait_for("document.activeElement === document.getElementById('name')")
        self.browser.call("Input.insertText", text="Äx")
        self.browser.key("Backspace", "Backspace", vk=8)
        self.browser.call("Input.insertText", text="ö")
        self.browser.key("Enter", "Enter", "\r", 13)
        self.browser.wait_for("!document.getElementById('replay').hidden")
        self.assertEqual(self.page.table(), table_with(b"1\r\n\x8e\x94\r\n"))

        self.use_phone(844, 390)
        self.browser.wait_for("(() => { const r = document.getElementById('screen')"
                              ".getBoundingClientRect(); return r.bottom <= 390; })()")
        self.assert_fits("#screen", 844, 390)
        self.assert_fits("#quit", 844, 390)
        self.shot("phone-prompt-landscape")
        self.tap_element("#quit")
        self.page.wait_for_text("MOI")
        self.assertEqual(self.page.exit_status(), 0)
        self.assertEqual(self.browser.console_errors, [])

    def test_a_window_smaller_than_the_board_shows_it_smaller(self):
        self.browser.call("Emulation.setDeviceMetricsOverride", width=400, height=360,
                          deviceScaleFactor=1, mobile=False)
        self.page.open()
        self.browser.type(" ")
        self.page.wait_for_delay(2000)
        left, top, width, height = box(self.browser, "#screen")
        self.assertLess(width, 640)
        self.assertAlmostEqual(width / height, 640 / 480, places=2)
        self.assert_fits("#screen", 400, 360)
        self.shot("small-window-board")

    # --- Sound

    def test_escape_at_the_title_plays_silent_and_says_so_until_a_key(self):
        self.page.open()
        self.browser.key("Escape", "Escape", vk=27)
        self.browser.wait_for("!document.getElementById('screen').hidden")
        self.assertEqual(self.browser.evaluate("KK.page.audioState()"), "suspended")
        self.assertTrue(visible(self.browser, "#sound-off"), "the page says the sound is off")
        self.page.wait_for_delay(350)
        self.browser.type("1")
        self.browser.wait_for("KK.page.audioState() === 'running'")
        self.browser.wait_for("document.getElementById('sound-off').hidden")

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

    # --- Keyboard users, screen readers, readers of English

    def test_buttons_reachable_texts_said_and_languages(self):
        self.page.open()
        self.browser.key("Tab", "Tab", vk=9, modifiers=8)  # Shift+Tab
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "full-screen")
        self.browser.key("Tab", "Tab", vk=9)
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "download")
        self.browser.key("Tab", "Tab", vk=9)
        self.assertEqual(self.browser.evaluate("document.activeElement.id"), "upload-button")
        self.browser.type(" ")  # the button's own key, not the game's
        self.assertTrue(self.browser.evaluate("document.getElementById('screen').hidden"))
        left, top, width, height = box(self.browser, "#stage")
        self.browser.call("Input.dispatchMouseEvent", type="mousePressed", x=left + 10,
                          y=top + 10, button="left", clickCount=1)
        self.browser.call("Input.dispatchMouseEvent", type="mouseReleased", x=left + 10,
                          y=top + 10, button="left", clickCount=1)
        self.browser.wait_for("!document.getElementById('screen').hidden")
        self.lose_with_score_1(self.key_press)
        said = self.browser.wait_for("document.getElementById('said').textContent")
        self.assertIn("PÄÄSIT LISTALLE, ANNA NIMESI.", said)
        self.browser.type("Ab\r")
        self.browser.wait_for("document.getElementById('said').textContent.includes('Haluatkos')")
        said = self.browser.evaluate("document.getElementById('said').textContent")
        self.assertIn("Ab 1\n", said)
        self.assertIn("Haluatkos yritellä\nuudemman kerran ?? (K/e)\n", said)
        self.assertEqual(self.browser.evaluate(
            "['html', '#text', '#said', '#name', '#how'].map(s => document.querySelector(s).lang)"),
            ["en", "fi", "fi", "fi", ""])
        self.assertTrue(self.browser.evaluate(
            "document.getElementById('screen').getAttribute('aria-label').length > 0"))
        self.assertEqual(self.browser.evaluate("document.getElementById('said')"
                                               ".getAttribute('aria-live')"), "polite")
        self.assertIn("How to play", self.browser.evaluate("document.getElementById('how')"
                                                            ".textContent"))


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


def target_of(browser, session):
    return browser.tabs[session]


def open_second_tab(browser, url):
    """A second tab of the same browser, its storage shared: its session."""
    if not hasattr(browser, "tabs"):
        browser.tabs = {browser.session: next(
            t["targetId"] for t in browser.call("Target.getTargets")["targetInfos"]
            if t["type"] == "page" and t.get("attached"))}
    first = browser.session
    browser.session = None
    target = browser.call("Target.createTarget", url="about:blank")["targetId"]
    session = browser.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    browser.session = session
    browser.tabs[session] = target
    for domain in ("Page", "Runtime"):
        browser.call(f"{domain}.enable")
    if url != "about:blank":
        browser.open(url)
        browser.wait_for("KK.page.textShownAt")
    browser.session = first
    return session


if __name__ == "__main__":
    unittest.main()
