"""The hall on 127.0.0.1, on SQLite in its data folder and on a real
PostgreSQL started in a temporary folder: demos kept once their replay gives
their scores, tampered and malformed ones refused with the reason, hostile
names shown as text, bodies past the limit and senders past the rate
refused, and two halls on one database losing and doubling nothing."""

import concurrent.futures
import os
import shutil
import subprocess
import tempfile
import unittest

import kkhall

# At most 6 characters: the 7th ends the name without its Enter.
HOSTILE = ["<b>'\";", "');--", "&amp;"]


def hostile_demo(name):
    """The name's characters as script keys."""
    return kkhall.demo(2, [{" ": "Space"}.get(ch, ch) for ch in name])


class HallCases:
    """Cases for a hall on any store: start_hall() gives one."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kk-hall-")
        self.halls = []

    def tearDown(self):
        for hall in self.halls:
            hall.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def hall(self, *args):
        hall = self.start_hall(*args)
        self.halls.append(hall)
        return hall

    def test_a_demo_is_kept_once_and_placed_by_its_score(self):
        hall = self.hall()
        three, five = kkhall.demo(3, "Ab"), kkhall.demo(5, ["Ä", "ö"])
        self.assertEqual(hall.submit(three),
                         (201, {"id": 1, "place": 1, "name": "Ab", "score": 3, "new": True}))
        status, five_entry = hall.submit(five)
        self.assertEqual((status, five_entry["place"], five_entry["name"]), (201, 1, "Äö"))
        self.assertEqual(hall.submit(three)[0:2], (200, {"id": 1, "place": 2, "name": "Ab",
                                                         "score": 3, "new": False}))
        top = hall.top()
        self.assertEqual([(e["place"], e["name"], e["score"]) for e in top],
                         [(1, "Äö", 5), (2, "Ab", 3)])
        self.assertEqual(len(hall.top(1)), 1)
        status, text, headers = hall.request("GET", f"api/demos/{five_entry['id']}")
        self.assertEqual((status, text.decode("utf-8")), (200, five))
        self.assertEqual(hall.request("GET", "api/demos/999")[0], 404)
        self.assertEqual(hall.request("GET", "api/top?n=0")[0], 400)
        self.assertEqual(hall.request("GET", "api/top?n=1e3")[0], 400)
        page = hall.request("GET", "")[1].decode("utf-8")
        self.assertIn("<td>Äö</td><td>5</td>", page)
        self.assertIn(f'<a href="/api/demos/{five_entry["id"]}">demo</a>', page)
        self.assertNotIn("watch", page)
        # With a browser game that watches demos, a link to it beside each.
        hall.stop()
        self.halls.remove(hall)
        page = self.hall("--site", "/play/").request("GET", "")[1].decode("utf-8")
        self.assertIn(f'<a href="/play/?demo=/api/demos/{five_entry["id"]}">watch</a>', page)

    def test_tampered_and_malformed_demos_are_refused_with_the_reason(self):
        hall = self.hall()
        good = kkhall.demo(3, "Ab")
        full_table = "".join(f"table {row} 50 X\n" for row in range(1, 11))
        cases = [
            ("score raised", good.replace("result 1 3 1 Ab", "result 1 4 1 Ab"), 422,
             "the demo's results are not what its keys give: the demo says game 1: 4 points"),
            ("name changed", good.replace("result 1 3 1 Ab", "result 1 3 1 Zz"), 422,
             'row 1 "Zz"; the replay gives 3 points, row 1 "Ab"'),
            ("a key moved", good.replace("\n2680 1\n", "\n2680 3\n"), 422,
             "the demo says game 1: 3 points, row 1 \"Ab\"; the replay gives 1 point"),
            ("keys cut", good.replace("8504 e\n", ""), 422, "keys end before its game does"),
            ("table changed", good.replace("table 1 0\n", "table 1 3 Q\n"), 422,
             "the replay gives 3 points, row 2"),
            ("binary", good.replace("lights 1", "lights \x01"), 400,
             "not a demo: line 11: binary data, not a script"),
            ("key after the results", good + "9000 e\n", 400, "key after the results"),
            ("no table", good.replace(kkhall.TABLE_LINES, ""), 400, "no starting table"),
            ("time going back", good.replace("\n2680 1\n", "\n1 1\n"), 400,
             "line 14: time goes back"),
            ("line too long", "#" * 70000 + "\n" + good, 400, "line 1: line longer than"),
            ("no row taken", kkhall.demo(3, "Ab", full_table), 422, "no name to keep"),
        ]
        for name, text, status, reason in cases:
            with self.subTest(name):
                got_status, body = hall.submit(text)
                self.assertEqual(got_status, status, body)
                self.assertIn(reason, body["error"])
        self.assertEqual(hall.top(), [])
        self.assertEqual(os.listdir(os.path.join(hall.data, "tmp")), [])

    def test_hostile_names_are_text_in_the_page_and_the_json(self):
        hall = self.hall()
        for name in HOSTILE:
            self.assertEqual(hall.submit(hostile_demo(name))[0], 201, name)
        self.assertEqual(sorted(e["name"] for e in hall.top()), sorted(HOSTILE))
        status, raw, headers = hall.request("GET", "api/top")
        self.assertNotIn(b"<", raw)
        self.assertEqual(headers["Content-Type"], "application/json")
        page = hall.request("GET", "")[1].decode("utf-8")
        self.assertIn("<td>&lt;b&gt;&#39;&quot;;</td>", page)
        self.assertIn("<td>&#39;);--</td>", page)
        self.assertIn("<td>&amp;amp;</td>", page)
        self.assertNotIn("<b>", page)

    def test_a_check_past_its_time_is_cut_and_leaves_nothing(self):
        # Thousands of games of one wrong key after a first that takes a row:
        # about 4 s of replay on this machine, a limit of 1 s.
        first = kkhall.demo(1, "A")
        keys_end = first.index("result ")
        lines = first[:keys_end].splitlines(keepends=True)
        t = int(lines.pop().split()[0])  # the e that ended the run
        starts = kkhall.kkreplay.round_starts(0, 2)
        for _ in range(8000):
            lines.append(f"{t} Enter\n{t + starts[0]} 2\n")
            t += starts[1] + kkhall.kkreplay.BUZZER_MS + 500
        text = "".join(lines) + f"{t} e\n" + first[keys_end:]
        self.assertLess(len(text), 256 * 1024)
        hall = self.hall("--verify-seconds", "1")
        status, body = hall.submit(text)
        self.assertEqual((status, body), (422, {"error": "the demo's check took longer than 1 s"}))
        self.assertEqual(os.listdir(os.path.join(hall.data, "tmp")), [])

    def test_a_body_past_256_kb_is_refused(self):
        hall = self.hall()
        status, _, _ = hall.request("POST", "api/demos", b"#" * (256 * 1024 + 1))
        self.assertEqual(status, 413)
        status, body = hall.submit("# x\n" * (256 * 1024 // 4))
        self.assertEqual((status, body["error"]), (400, "not a demo: no starting table"))

    def test_an_address_past_its_rate_waits(self):
        hall = self.hall("--rate", "3")
        statuses = [hall.submit("bad\n")[0] for _ in range(4)]
        self.assertEqual(statuses, [400, 400, 400, 429])
        status, body, headers = hall.request("POST", "api/demos", b"bad\n")
        self.assertEqual((status, headers["Retry-After"]), (429, "60"))
        self.assertEqual(hall.request("GET", "api/top")[0], 200)


class SqliteHall(HallCases, unittest.TestCase):
    def start_hall(self, *args):
        return kkhall.Hall(os.path.join(self.folder, "data"), *args)

    def test_the_hall_writes_only_into_its_data_folder(self):
        hall = self.hall()
        self.assertEqual(hall.submit(kkhall.demo(1, "A"))[0], 201)
        self.assertEqual(hall.submit(kkhall.demo(1, "A").replace(" 1 1 A", " 2 1 A"))[0], 422)
        self.assertEqual(sorted(os.listdir(self.folder)), ["data"])
        files = set(os.listdir(hall.data)) - {"hall.sqlite3-wal", "hall.sqlite3-shm"}
        self.assertEqual(files, {"hall.sqlite3", "tmp"})
        self.assertEqual(os.listdir(os.path.join(hall.data, "tmp")), [])

    def test_the_site_beside_the_hall_is_served_under_a_policy_of_its_own(self):
        site = os.path.join(self.folder, "site")
        os.mkdir(site)
        for name, text in (("index.html", "<!doctype html>"), ("game.wasm", "\0asm")):
            with open(os.path.join(site, name), "w", encoding="utf-8") as f:
                f.write(text)
        hall = self.hall("--site", "/play/", "--site-files", site)
        cases = [("/play/", 200, "text/html", "default-src 'self'"),
                 ("/play/game.wasm", 200, "application/wasm", "default-src 'self'"),
                 ("/", 200, "text/html", "default-src 'none'"),
                 ("/play/../data/hall.sqlite3", 404, None, "default-src 'none'")]
        for path, status, content_type, policy in cases:
            with self.subTest(path):
                got, _, headers = hall.request("GET", path)
                self.assertEqual(got, status)
                if content_type:
                    self.assertTrue(headers["Content-Type"].startswith(content_type), headers)
                self.assertTrue(headers["Content-Security-Policy"].startswith(policy), headers)
                if policy.endswith("'self'"):
                    self.assertIn("script-src 'self' 'wasm-unsafe-eval'",
                                  headers["Content-Security-Policy"])

    def test_site_files_need_a_folder_and_a_path_to_serve_it_at(self):
        data = os.path.join(self.folder, "data")
        for args, status, message in (
                (["--site", "http://game.example/", "--site-files", self.folder], 64,
                 "--site-files needs --site /PATH/"),
                (["--site", "/play/", "--site-files", os.path.join(self.folder, "none")], 69,
                 "no site folder")):
            with self.subTest(args[1]):
                proc = subprocess.run([kkhall.HALL, "--data", data, "--port", "0", *args],
                                      capture_output=True, text=True, timeout=kkhall.WAIT_S)
                self.assertEqual(proc.returncode, status, proc.stderr)
                self.assertIn(message, proc.stderr)

    def test_the_replay_tool_sends_a_demo_and_says_what_the_hall_answered(self):
        hall = self.hall()
        good = kkhall.demo(2, "Se")
        cases = [
            ("kept", good, 0, "Kept in the hall: place 1, 2 points under \"Se\" ("
             + hall.url + "api/demos/1)\n", ""),
            ("again", good, 0, "Already in the hall: place 1", ""),
            ("refused", good.replace(" 2 1 Se", " 3 1 Se"), 65, "",
             'the hall refused the demo: "the demo\'s results are not what its keys give: '
             'the demo says game 1: 3 points, row 1 "Se"; the replay gives 2 points'),
        ]
        path = os.path.join(self.folder, "demo.txt")
        for name, text, status, stdout, stderr in cases:
            with self.subTest(name):
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                proc = kkhall.send(hall.url, path)
                self.assertEqual(proc.returncode, status, proc.stderr)
                self.assertTrue(proc.stdout.startswith(stdout), proc.stdout)
                self.assertIn(stderr, proc.stderr)
        hall.stop()
        self.halls.remove(hall)
        proc = kkhall.send(hall.url, path)
        self.assertEqual(proc.returncode, 69, proc.stderr)
        self.assertIn("cannot reach the hall at", proc.stderr)


class PostgresHall(HallCases, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.postgres = kkhall.Postgres()

    @classmethod
    def tearDownClass(cls):
        cls.postgres.stop()

    def setUp(self):
        super().setUp()
        # A database for each case.
        self.database = self._testMethodName.lower()
        self.postgres.create_database(self.database)

    def start_hall(self, *args, data="data"):
        return kkhall.Hall(os.path.join(self.folder, data), "--database",
                           self.postgres.url(self.database), *args)

    def test_two_halls_on_one_database_lose_and_double_nothing(self):
        one = self.hall()
        two = self.start_hall(data="data2")
        self.halls.append(two)
        demos = [kkhall.demo(1 + n % 4, ["A", chr(ord("a") + n)]) for n in range(8)]
        # Every demo to both halls at once: each kept once.
        jobs = [(hall, demo) for demo in demos for hall in (one, two)]
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            results = list(pool.map(lambda job: job[0].submit(job[1]), jobs))
        self.assertEqual(sorted(status for status, _ in results), [200] * 8 + [201] * 8)
        ids = {body["id"] for _, body in results}
        self.assertEqual(len(ids), 8)
        top_one, top_two = one.top(), two.top()
        self.assertEqual(top_one, top_two)
        self.assertEqual(sorted(e["name"] for e in top_one), sorted("A" + chr(ord("a") + n)
                                                                     for n in range(8)))
        self.assertEqual([e["score"] for e in top_one], sorted((e["score"] for e in top_one),
                                                               reverse=True))


if __name__ == "__main__":
    unittest.main()
