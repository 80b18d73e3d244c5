"""The table in the browser: an uploaded table goes through the load's own
reading and comes back the same by the download, a bad one is refused with
the load's report, and Ctrl+Pause ends
the program with "^C" and leaves the table as it was."""

import os
import shutil
import tempfile
import unittest

import kkweb

TABLE = b"12\r\nAino\r\n7\r\nP\x94ll\x94\r\n" + b"0\r\n\r\n" * 8


class TableInTheBrowser(kkweb.PageTest):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="kk-web-table-")

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.folder, ignore_errors=True)

    def upload(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        self.page.upload(path)

    def upload_and_restart(self, data):
        self.browser.mark_document()
        self.upload("enkat.enk", data)
        self.browser.wait_for_new_document()
        self.page.wait_for_title()

    def download(self):
        downloads = os.path.join(self.folder, "downloads")
        self.browser.call("Page.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        self.browser.evaluate("document.getElementById('download').click()")
        path = os.path.join(downloads, "enkat.enk")
        kkweb.wait_until(lambda: os.path.exists(path))
        with open(path, "rb") as f:
            return f.read()

    def test_a_table_taken_and_a_bad_one_refused(self):
        self.page.open()
        self.upload_and_restart(TABLE)
        self.assertEqual(self.page.table(), TABLE)
        self.assertEqual(self.page.stored_table(), TABLE)
        self.assertEqual(self.download(), TABLE)

        self.upload("bad.enk", b"12abc\r\nAino\r\n")
        report = self.browser.wait_for("document.getElementById('status').textContent")
        self.assertEqual(report, "Runtime error 106 at LoadScores: read a score from enkat.enk. "
                                 "The table was not taken.")
        self.assertEqual(self.page.table(), TABLE)
        self.assertEqual(self.page.stored_table(), TABLE)
        self.assertEqual(self.browser.console_errors, [])

    def test_ctrl_pause_after_a_placing_game_leaves_the_table(self):
        self.page.open()
        self.upload_and_restart(TABLE)
        # Lights 1: a right key, then a wrong one; the score 1 would earn row 3.
        self.browser.type(" ")
        self.page.wait_for_delay(350)
        self.browser.type("1")
        self.page.wait_for_delay(343)
        self.browser.type("2")
        self.page.wait_for_delay(500)  # the game-over signal
        self.browser.key("Pause", "Pause", vk=19, modifiers=2)
        self.page.wait_for_text("^C")
        self.assertEqual(self.page.exit_status(), 255)
        self.assertNotIn("MOI", self.page.text())
        self.assertEqual(self.page.table(), TABLE)
        self.page.reload()
        self.assertEqual(self.page.table(), TABLE)
        self.assertEqual(self.browser.console_errors, [])


if __name__ == "__main__":
    unittest.main()
