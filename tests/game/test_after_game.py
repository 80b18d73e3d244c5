"""The screens after a game through the replay tool: the result messages,
the placement with the name editor, the list and its frame, the save."""

import unittest

from kkreplay import FRESH_TABLE, ega_rgb, read_png, run, scored_game, table_bytes


def play(score, after, **options):
    """A game that ends with `score`, then the keys `after` it."""
    return run(scored_game(score, after=after), lights="1", **options)


def result_texts(result):
    """The texts drawn on the result screen, before the replay prompt."""
    after = result.after_last("clear_device")
    return [(e["x"], e["y"], e["color"], e["text"]) for e in after if e["op"] == "text"]


ANSWER_AND_QUIT = [(1, "Enter"), (2, "e")]


class ResultMessages(unittest.TestCase):
    CASES = [
        (0, [(10, 10, 1, "EI PISTEITÄ TÄLLÄ KERTAA, VAIHDA ALAA !!")]),
        (1, [(10, 10, 1, "KATO PERKELE !! YKSI PISTE !!"),
             (10, 30, 1, "KAVERI TAITAA OLLA AMMATTILAINEN !!")]),
        (2, [(10, 35, 1, "VAIN DORKA PELAA DOKUSSA !!")]),
        (7, [(10, 35, 1, "VAIN DORKA PELAA DOKUSSA !!")]),
        (8, [(10, 35, 1, "Joko olet KÄNNISSÄ tai KÄDETÖN !!")]),
        (59, [(10, 35, 1, "VEMPA !!")]),
        (60, [(10, 35, 4, "JUMANKAUTA MITKÄ PISTEET !!")]),
        (68, [(10, 35, 4, "JUMANKAUTA MITKÄ PISTEET !!")]),
        (69, [(10, 35, 4, "69 !?!? SIKA JÄTKÄ !!! 69 ?!?!")]),
        (70, [(10, 35, 4, "SAATANAN SILAKKASORMI !!!")]),
        (129, [(10, 35, 4, "BEWARE... THE DEMON EYE IS HERE !!")]),
        (130, [(10, 35, 4, "EI PYSTY... EI PYSTY... Ei Pysty... ei voi...")]),
    ]

    def test_band_edges(self):
        for score, expected in self.CASES:
            with self.subTest(score=score):
                result = play(score, ANSWER_AND_QUIT)
                texts = result_texts(result)
                head = [t for t in texts if t[1] in (10, 30, 35)]
                if score >= 2:
                    expected = [(10, 10, 1, "Sait "), (60, 10, 1, str(score)),
                                (100, 10, 1, "pistettä.")] + expected
                self.assertEqual(head, expected)
                # the name entry and list are red after the result screen
                prompt = [t for t in texts if t[1] == 80]
                self.assertEqual(prompt, [(10, 80, 4, "PÄÄSIT LISTALLE, ANNA NIMESI.")] if score else [])


class Placement(unittest.TestCase):
    TABLE = table_bytes([(50, b"AAA"), (40, b"BBB"), (40, b"CCC"), (30, b"DDD")])

    def saved_rows(self, result):
        lines = result.table_file().split(b"\r\n")
        self.assertEqual(len(lines), 21)
        return [(int(lines[2 * i]), lines[2 * i + 1]) for i in range(10)]

    def test_new_scores_go_below_equal_ones(self):
        cases = [(40, 3), (41, 1), (1, 4)]
        for score, above in cases:
            with self.subTest(score=score):
                keys = scored_game(score, after=[(1, "X"), (2, "Enter"), (3, "e")])
                rows = self.saved_rows(run(keys, lights="1", table=self.TABLE))
                self.assertEqual(rows[above], (score, b"X"))
                self.assertEqual(len([r for r in rows if r[0] > 0]), 5)

    def test_no_row_no_prompt(self):
        full = table_bytes([(100 - i, b"N%d" % i) for i in range(10)])
        for table, score in [(full, 5), (FRESH_TABLE, 0)]:
            with self.subTest(score=score):
                result = play(score, [(1, "e")], table=table)
                self.assertNotIn("PÄÄSIT LISTALLE, ANNA NIMESI.", [t[3] for t in result.texts()])
                self.assertEqual(result.table_file(), table)

    def test_editor_key_sequences(self):
        cases = [
            (["A", "B", "C", "Enter"], b"ABC"),
            (["Enter"], b""),
            (["Backspace", "A", "Enter"], b"A"),
            (["A", "Backspace", "Backspace", "B", "Enter"], b"B"),
            (["A", "B", "Backspace", "C", "Enter"], b"AC"),
            (["A", "B", "C", "D", "E", "F", "G"], b"ABCDEFG "),
            (["A", "B", "C", "D", "E", "F", "Enter"], b"ABCDEF"),
            (["ä", "Ö", "Escape", "Up", "Enter"], b"\x84\x99\x1b\x00H"),
            (["A", "Ctrl+Z", "B", "Enter"], b"AB"),
        ]
        for typed, name in cases:
            with self.subTest(typed=typed):
                after = [(i + 1, k) for i, k in enumerate(typed)] + [(100, "e")]
                rows = self.saved_rows(play(3, after))
                self.assertEqual(rows[0], (3, name))

    def test_keys_during_the_signal_are_flushed(self):
        keys = scored_game(3, after=[(-500, "Q"), (-400, "W"), (1, "Z"), (2, "Enter"), (3, "e")])
        rows = self.saved_rows(run(keys, lights="1"))
        self.assertEqual(rows[0], (3, b"Z"))

    def test_backspace_erases_in_black_where_the_letter_was(self):
        result = play(3, [(1, "A"), (2, "B"), (3, "Backspace"), (4, "C"), (5, "Enter"), (6, "e")])
        name_texts = [t for t in result.texts() if t[1] == 100]
        a, b, erase, c = name_texts[:4]
        self.assertEqual((a[0], a[2], a[3]), (10, 4, "A"))
        self.assertEqual((b[2], b[3]), (4, "B"))
        self.assertEqual(erase, (b[0], 100, 0, "B"))
        self.assertEqual(c, (b[0], 100, 4, "C"))
        self.assertGreater(b[0], 10)


class ScoreList(unittest.TestCase):
    def test_rows_up_to_the_first_non_positive_score_in_a_yellow_frame(self):
        table = table_bytes([(50, b"AAA"), (7, b""), (0, b"ZERO"), (9, b"HIDDEN")])
        result = play(0, [(1, "Shot"), (2, "e")], table=table,
                     shots=True)
        listed = [t for t in result.texts() if t[0] in (70, 210)]
        self.assertEqual(listed, [(70, 139, 4, "AAA"), (210, 139, 4, "50"), (70, 163, 4, ""),
                                  (210, 163, 4, "7")])
        _, _, rows = read_png(result.shots[0])
        yellow = ega_rgb(62)
        frame = [(x, 130) for x in range(60, 261, 20)] + [(260, y) for y in range(130, 391, 20)] + \
                [(x, 390) for x in range(60, 261, 20)] + [(60, y) for y in range(130, 391, 20)]
        self.assertEqual({rows[y][x] for x, y in frame}, {yellow})
        self.assertNotEqual(rows[131][61], yellow)
        self.assertNotEqual(rows[129][60], yellow)

    def test_empty_table_shows_an_empty_frame(self):
        result = play(0, [(1, "Shot"), (2, "e")], shots=True)
        self.assertEqual([t for t in result.texts() if t[0] in (70, 210)], [])
        _, _, rows = read_png(result.shots[0])
        self.assertEqual(rows[130][160], ega_rgb(62))


class Save(unittest.TestCase):
    def test_quitting_writes_the_table_and_a_new_run_reads_it(self):
        first = play(3, [(1, "ä"), (2, "N"), (3, "Enter"), (4, "e")])
        self.assertEqual(first.table_file(), table_bytes([(3, b"\x84N")]))
        second = play(0, [(1, "e")], table=None, workdir=first.dir)
        self.assertIn((70, 139, 4, "äN"), second.texts())

    def test_break_saves_nothing_and_ends_with_255(self):
        result = play(3, [(1, "A"), (2, "Break"), (3, "B")])
        self.assertEqual(result.status, 255)
        self.assertTrue(result.stdout.endswith("^C\n"))
        self.assertEqual(result.table_file(), FRESH_TABLE)

    def test_closing_the_window_at_the_name_entry_keeps_the_name_typed_so_far(self):
        result = play(3, [(1, "A"), (2, "B"), (3, "Close")])
        self.assertEqual(result.status, 0)
        self.assertTrue(result.stdout.endswith("MOI\n"))
        self.assertEqual(result.table_file(), table_bytes([(3, b"AB")]))

    def test_closing_the_window_during_a_game_drops_it(self):
        result = run([(0, "Space"), (2500, "1"), (2600, "Close")], lights="1")
        self.assertEqual(result.status, 0)
        self.assertEqual(result.table_file(), FRESH_TABLE)

    def test_missing_file_stops_after_the_title_screen(self):
        result = run([(0, "Space")], table=None)
        self.assertEqual(result.status, 2)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[-2], "Paina nappia päästäksesi peliin.")
        self.assertRegex(lines[-1], r"^Runtime error 002 at .+\.$")
        self.assertEqual(result.ops("graph"), [])

    def test_no_graphics_adapter(self):
        result = run([(0, "Space")], no_graphics=True)
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stdout.splitlines()[-1],
                         "BGI Error: Graphics not initialized (use InitGraph)")


class TitleScreen(unittest.TestCase):
    def test_thirteen_lines_then_one_key(self):
        result = run([(0, "Escape")], no_graphics=True)
        lines = result.stdout.splitlines()[:13]
        self.assertEqual(lines[1], " " * 31 + "KIPINÄKISA")
        self.assertEqual(lines[2], " " * 25 + "Tekijä: NAPPI PAINAJA")
        self.assertEqual(lines[9], "valoa on ehtinyt syttyä ennen napin painallusta, peli loppuu. Jokaisesta ")
        self.assertEqual([lines[0], lines[3], lines[11]], ["", "", ""])
        self.assertEqual(lines[12], "Paina nappia päästäksesi peliin.")
        self.assertEqual(result.ops("clear_screen")[0]["t"], 0)


if __name__ == "__main__":
    unittest.main()
