"""Whole games through the replay tool: the round loop's timing, the ends of
a game, the type-ahead buffer, the board's palette and the replay prompt."""

import unittest

from kkreplay import BUZZER_MS, ega_rgb, read_png, round_starts, run, scored_game

LAG_NOTICE = "PAINAPA VÄLILLÄ NAPPEJA"
WRONG_NOTICE = "VÄÄRÄ NAPPI"
LIGHT_CENTRES = [(90, 100), (245, 100), (400, 100), (555, 100)]


def light_delays(result):
    """The (tone, lit wait, dark pause) of each round of the first game."""
    delays = [e["ms"] for e in result.ops("delay")]
    assert delays[0] == 2000
    rounds = []
    for i in range(1, len(delays) - 5, 3):
        if delays[i:i + 6] == [100, 20, 100, 40, 500, 1000]:
            break
        rounds.append(tuple(delays[i:i + 3]))
    return rounds


def notices(result):
    return [t for t in result.texts() if (t[0], t[1]) == (20, 290)]


def light_tones(result):
    return [e["hz"] for e in result.ops("tone") if e["hz"] in (420, 540, 660, 780)]


class RoundTiming(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        starts = round_starts(0, 300)
        keys = [(0, "Space")] + [(t, "1") for t in starts[:300]]
        end = starts[300] + BUZZER_MS
        cls.result = run(keys + [(end + 100, "Enter"), (end + 200, "e")], lights="1")

    def test_delays_of_the_rounds(self):
        rounds = light_delays(self.result)
        golden = {1: (220, 350, 110), 2: (216, 343, 108), 10: (187, 295, 93), 50: (92, 137, 46),
                  97: (43, 55, 22), 100: (41, 52, 21), 200: (15, 8, 7), 300: (11, 1, 5)}
        for n, expected in golden.items():
            self.assertEqual(rounds[n - 1], expected, f"round {n}")

    def test_a_game_ends_after_its_300th_round(self):
        self.assertEqual(len(light_delays(self.result)), 300)
        self.assertEqual(notices(self.result), [])
        self.assertIn((10, 35, 4, "EI PYSTY... EI PYSTY... Ei Pysty... ei voi..."), self.result.texts())
        self.assertIn((60, 10, 1, "300"), self.result.texts())
        self.assertEqual(self.result.status, 0)


class GameEnds(unittest.TestCase):
    def test_no_key_ends_the_game_in_round_10(self):
        result = run([(0, "Space"), (60000, "e")], lights="2")
        self.assertEqual(len(light_tones(result)), 10)
        self.assertEqual(notices(result), [(20, 290, 4, LAG_NOTICE)])
        self.assertIn((10, 10, 1, "EI PISTEITÄ TÄLLÄ KERTAA, VAIHDA ALAA !!"), result.texts())
        self.assertEqual(result.status, 0)
        self.assertTrue(result.stdout.endswith("MOI\n"))

    def test_wrong_key_ends_the_game_in_its_round(self):
        starts = round_starts(0, 3)
        result = run([(0, "Space"), (starts[0], "1"), (starts[1], "1"), (starts[2], "3"),
                      (60000, "Enter"), (60100, "e")], lights="1")
        self.assertEqual(len(light_tones(result)), 3)
        self.assertEqual(notices(result), [(20, 290, 4, WRONG_NOTICE)])
        self.assertIn((60, 10, 1, "2"), result.texts())

    def test_rounds_without_a_key_add_up_to_the_end(self):
        starts = round_starts(0, 20)
        keys = [(0, "Space")] + [(starts[n], "1") for n in range(0, 20, 2)]
        result = run(keys + [(60000, "Enter"), (60100, "e")], lights="1")
        self.assertEqual(len(light_tones(result)), 20)
        self.assertEqual(notices(result), [(20, 290, 4, LAG_NOTICE)])
        self.assertIn((60, 10, 1, "10"), result.texts())

    def test_keys_after_keyless_rounds_answer_earlier_lights(self):
        # Lights 1 2 3 4 1 2 3 4 1 ...; rounds 1-3 pass without a key, then each
        # key names the light of three rounds before.
        starts = round_starts(0, 9)
        answers = ["1", "2", "3", "4", "1", "1"]  # the last one is round 9's own light
        keys = [(0, "Space")] + [(starts[3 + i], k) for i, k in enumerate(answers)]
        result = run(keys + [(60000, "Enter"), (60100, "e")], lights="1234")
        self.assertEqual(len(light_tones(result)), 9)
        self.assertEqual(notices(result), [(20, 290, 4, WRONG_NOTICE)])
        self.assertIn((60, 10, 1, "5"), result.texts())

    def test_a_key_other_than_1_to_4_is_wrong(self):
        result = run([(0, "Space"), (2000, "a"), (60000, "e")], lights="1")
        self.assertEqual(len(light_tones(result)), 1)
        self.assertEqual(notices(result), [(20, 290, 4, WRONG_NOTICE)])

    def test_an_extended_key_is_two_presses(self):
        starts = round_starts(0, 2)
        result = run([(0, "Space"), (starts[0], "1"), (starts[1], "Up"), (60000, "Enter"),
                      (60100, "e")], lights="1")
        self.assertEqual(len(light_tones(result)), 2)
        self.assertEqual(notices(result), [(20, 290, 4, WRONG_NOTICE)])
        codes = [e["code"] for e in result.ops("key")]
        # title, round 1, round 2 (the 0), then the flush at the name entry takes 72
        self.assertEqual(codes[:5], [32, ord("1"), 0, 72, 13])

    def test_extended_key_at_the_title_screen_ends_the_first_round(self):
        result = run([(0, "F1"), (60000, "e")], lights="1")
        self.assertEqual([e["code"] for e in result.ops("key")][:2], [0, 59])
        self.assertEqual(len(light_tones(result)), 1)
        self.assertEqual(notices(result), [(20, 290, 4, WRONG_NOTICE)])

    def test_keys_typed_before_the_first_light_are_read_in_the_first_rounds(self):
        result = run([(0, "Space"), (500, "1"), (501, "1"), (60000, "Enter"), (60100, "e")],
                     lights="1")
        # rounds 1 and 2 read the keys; rounds 3-12 are the ten without a key
        self.assertEqual(len(light_tones(result)), 12)
        self.assertEqual(notices(result), [(20, 290, 4, LAG_NOTICE)])
        self.assertIn((60, 10, 1, "2"), result.texts())


class Board(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        starts = round_starts(0, 2)
        # a shot while light 2 is lit in round 2, a wrong key, a shot in the silence
        # that ends the signal
        cls.result = run([(0, "Space"), (starts[0], "1"), (starts[1] + 100, "Shot"),
                          (starts[1] + 200, "1"), (starts[2] + BUZZER_MS - 500, "Shot"),
                          (60000, "Enter"), (60100, "e")], lights="12", shots=True)

    def pixel(self, shot, xy):
        _, _, rows = read_png(self.result.shots[shot])
        return rows[xy[1]][xy[0]]

    def test_only_the_lit_light_shows_during_a_round(self):
        lit = [self.pixel(0, c) for c in LIGHT_CENTRES]
        self.assertEqual(lit, [(0, 0, 0), ega_rgb(1), (0, 0, 0), (0, 0, 0)])
        self.assertEqual(self.pixel(0, (90, 40)), (255, 255, 255))  # the ring

    def test_the_signal_restores_the_palette_and_shows_every_light_and_the_notice(self):
        lit = [self.pixel(1, c) for c in LIGHT_CENTRES]
        self.assertEqual(lit, [ega_rgb(2), ega_rgb(1), ega_rgb(4), ega_rgb(62)])
        restored = self.result.ops("palette_all")
        self.assertEqual(restored[0]["colors"], [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63])
        _, _, rows = read_png(self.result.shots[1])
        notice_area = {rows[y][x] for y in range(290, 330) for x in range(20, 300)}
        self.assertIn(ega_rgb(4), notice_area)

    def test_lights_switch_by_palette_alone(self):
        changes = [(e["index"], e["color"]) for e in self.result.ops("palette")]
        self.assertEqual(changes[:4], [(2, 0), (3, 0), (4, 0), (5, 0)])
        self.assertEqual(changes[4:8], [(2, 2), (2, 0), (3, 1), (3, 0)])


class ReplayPrompt(unittest.TestCase):
    def test_enter_and_k_play_again_and_capitals_are_ignored(self):
        # each game runs without a key and is over well within 20 s
        keys = [(0, "Space"), (30000, "K"), (30001, "E"), (30002, "x"), (30003, "Enter"),
                (50000, "k"), (70000, "e")]
        result = run(keys, lights="1")
        boards = [t for t in result.texts() if t[3] == "PISTEET:"]
        self.assertEqual(len(boards), 3)
        self.assertEqual(result.status, 0)
        self.assertTrue(result.stdout.endswith("MOI\n"))


if __name__ == "__main__":
    unittest.main()
