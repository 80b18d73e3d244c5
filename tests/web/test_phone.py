"""A phone's taps, keyboard and screen sizes, a window smaller than the board,
sound that a key may not start, and a keyboard user and a screen reader."""

import unittest

from kkplayer import Player, box, table_with, visible


class OnAPhoneAndForEveryReader(Player):
    def test_a_game_on_a_phone_by_taps_and_its_keyboard(self):
        self.use_phone(390, 844)
        self.page.open()
        self.assert_fits("#text", 390, 844)
        self.shot("phone-title-portrait")
        self.tap_element("#stage")
        self.browser.wait_for("!document.getElementById('screen').hidden")
        # The tap starts the sound (once the audio context has taken it up).
        self.browser.wait_for("KK.page.audioState() === 'running'")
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
        # The board shows with its first picture, once that picture's tone time comes.
        self.browser.wait_for("!document.getElementById('screen').hidden")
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


if __name__ == "__main__":
    unittest.main()
