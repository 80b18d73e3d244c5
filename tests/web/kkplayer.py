"""The steps of a player's game in the page, for the tests of what a web
player meets: games lost with a score of 1, taps, screen sizes, tabs."""

import base64
import json
import os
import shutil
import tempfile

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
    """A page of the test site with a folder of its own for files."""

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
