"""The test page's canvas against the replay tool's screenshots of the same
moments, on the board, at the name entry and at the replay prompt; the name
typed with ä and ö stored as code page 437 and still there after a reload."""

import unittest

import kkweb

# Lights 1: a right key in round 1, a wrong one in round 2, a score of 1,
# which earns the first row; the name "Äö"; then "e".
KEYS = [(0, "Space"), (1000, "Shot"), (2400, "1"), (3000, "2"), (12000, "Ä"), "+100 ö",
        "+100 Enter", (20000, "e")]
BOARD_AT = 1000
NAME_ENTRY_AT = 5107  # the name entry's first key wait, after the result screen


class SameScreensAsTheReplay(kkweb.PageTest):
    @classmethod
    def setUpClass(cls):
        cls.shots, cls.table = kkweb.replay_screens(KEYS, lights="1")

    def shot_at(self, t):
        return next(rgb for when, rgb in self.shots if when == t)

    def last_shot_before(self, t):
        return [rgb for when, rgb in self.shots if when < t][-1]

    def test_board_name_entry_and_prompt_then_the_table_after_a_reload(self):
        self.page.open()
        self.browser.type(" ")
        self.page.wait_for_delay(2000)
        self.assertEqual(self.page.wait_for_screen(self.shot_at(BOARD_AT)), 0, "the board")

        self.page.wait_for_delay(350)  # round 1's lit wait
        self.browser.type("1")
        self.page.wait_for_delay(343)  # round 2's
        self.browser.type("2")
        self.assertEqual(self.page.wait_for_screen(self.shot_at(NAME_ENTRY_AT)), 0,
                         "the result and the name entry")
        self.browser.type("Äö\r")
        self.assertEqual(self.page.wait_for_screen(self.last_shot_before(20000)), 0,
                         "the list and the replay prompt")
        # Written right after the placement, before the player quits.
        self.assertEqual(self.page.table(), self.table)
        self.assertIn(b"1\r\n\x8e\x94\r\n", self.table)

        self.browser.type("e")
        self.page.wait_for_text("MOI")
        self.assertEqual(self.page.exit_status(), 0)
        self.assertEqual(self.page.stored_table(), self.table)

        self.page.reload()
        self.assertEqual(self.page.table(), self.table, "the table after a reload")
        self.assertEqual(self.browser.console_errors, [])


if __name__ == "__main__":
    unittest.main()
