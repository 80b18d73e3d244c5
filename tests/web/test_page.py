"""The player's page: the site as any web host serves it, the title screen,
a key that starts the game, and nothing that fails on the way."""

import os
import unittest

import kkweb


class PlayersPage(kkweb.PageTest):
    SITE = kkweb.SITE
    QUERY = ""

    def test_title_screen_then_a_key_starts_the_game(self):
        loaded = self.page.open()
        reloaded = self.page.reload()
        print(f"load to the title screen: {loaded:.1f} ms in a fresh browser, "
              f"{reloaded:.1f} ms on a reload")
        text = self.page.text()
        self.assertIn("KIPINÄKISA", text)
        self.assertIn("Paina nappia päästäksesi peliin.", text)
        self.assertEqual(self.page.table(), kkweb.FRESH_TABLE, "a fresh table on the first visit")
        self.assertEqual(self.browser.evaluate("typeof kkProbe"), "undefined",
                         "the player's page has no test door")

        # Once loaded, the page needs nothing more from its host.
        self.server.close()
        self.browser.type(" ")
        self.browser.wait_for("!document.getElementById('screen').hidden")
        self.assertTrue(self.browser.evaluate("document.getElementById('text').hidden"))
        # The board's white outlines and labels.
        self.browser.wait_for("""KK.page.screen().then(
            data => data.some((v, i) => i % 4 === 0 && v === 255))""")
        self.assertEqual(self.browser.evaluate("KK.page.audioState()"), "running",
                         "the title key starts the sound")
        self.assertEqual(self.browser.console_errors, [])

    def test_keys_the_game_takes_are_not_the_browsers(self):
        self.page.open()
        taken = self.browser.evaluate("""[['F5', 'F5'], ['Tab', 'Tab'], ['Backspace', 'Backspace'],
            ['1', 'Digit1'], ['Shift', 'ShiftLeft']].map(([key, code]) => {
              const event = new KeyboardEvent('keydown', {key, code, cancelable: true});
              window.dispatchEvent(event);
              return event.defaultPrevented;
            })""")
        self.assertEqual(taken, [True, True, True, True, False])

    def test_alt_enter_switches_full_screen(self):
        self.page.open()
        alt = 1
        self.browser.key("Enter", "Enter", "\r", 13, modifiers=alt)
        self.browser.wait_for("document.fullscreenElement === document.body")
        self.browser.key("Enter", "Enter", "\r", 13, modifiers=alt)
        self.browser.wait_for("document.fullscreenElement === null")
        # Neither press was a key of the game: the title screen still waits.
        self.assertTrue(self.browser.evaluate("document.getElementById('screen').hidden"))

    def test_the_site_is_small(self):
        names = sorted(os.listdir(kkweb.SITE))
        self.assertEqual(names, ["hall.json", "icon.svg", "index.html", "kipinakisa.js",
                                 "kipinakisa.wasm", "manifest.webmanifest", "page.css", "page.js",
                                 "screen.js", "sw.js", "watch.js"])
        size = kkweb.site_size_gzipped(kkweb.SITE)
        print(f"the site gzipped: {size} bytes")
        self.assertLessEqual(size, 150 * 1024)


if __name__ == "__main__":
    unittest.main()
