#include "demo/demo_recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "platform/console.h"
#include "platform/system.h"
#include "scores/score_table.h"
#include "tools/replay/replay_main.h"

namespace kk::replay {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;

// The machine's clock, moved by the fake machine and the program's work.
constexpr RealClock::time_point kStart{};
RealClock::time_point machineNow = kStart;
RealClock::time_point MachineNow() { return machineNow; }

// A key, or a request to end, that reaches the machine at `us` microseconds
// from the start.
struct Arrival {
  int64_t us;
  char key;  // 'B' a break, 'Q' a quit
};

bool IsRequest(const Arrival& arrival) { return arrival.key == 'B' || arrival.key == 'Q'; }

// The machine under the recorder. A delay lasts its length and 0.1 ms more, a
// key test 5 us; keys that have arrived enter the buffer at the end of the
// delay, wait or test they arrive in, with the moment they arrived. A request
// is made as it arrives, as a signal's is.
class FakeMachine final : public Backend {
 public:
  explicit FakeMachine(std::vector<Arrival> arrivals) : arrivals_(std::move(arrivals)) {}

  bool OpenGraphics() override { return false; }
  void CloseGraphics() override {}
  void ScreenChanged() override {}
  void ClearText() override {}
  void WriteTextLine(std::string_view) override {}
  void WriteStdoutLine(std::string_view) override {}

  void Delay(uint16_t ms) override {
    machineNow += std::chrono::milliseconds(ms) + microseconds(100);
    TakeIn(true);
  }
  void WaitForKey() override {
    while (!KeyOrRequestPending()) {
      if (next_ == arrivals_.size()) std::abort();
      machineNow = std::max(machineNow, kStart + microseconds(arrivals_[next_].us));
      TakeIn(true);
    }
  }
  void Poll() override {
    machineNow += microseconds(5);
    TakeIn(true);
  }

  void ToneOn(uint16_t) override {}
  void ToneOff() override {}

  // The lights 3, 1, 4, 3, 1, 4, ...
  void Randomize() override { drawn_ = 0; }
  int Random(int) override {
    constexpr int kDrawn[] = {2, 0, 3};
    return kDrawn[drawn_++ % 3];
  }

  void Shutdown(int) override {}

  // The program's own work between calls: requests arriving meanwhile are
  // made, keys wait for the next call.
  void Work() {
    machineNow += std::chrono::milliseconds(2);
    TakeIn(false);
  }

 private:
  void TakeIn(bool keys) {
    for (; next_ < arrivals_.size(); ++next_) {
      const Arrival& arrival = arrivals_[next_];
      const RealClock::time_point at = kStart + microseconds(arrival.us);
      if (at > machineNow || (!keys && !IsRequest(arrival))) return;
      if (arrival.key == 'B') {
        RequestBreak();
      } else if (arrival.key == 'Q') {
        RequestQuit();
      } else {
        Keyboard().Push(KeyStroke{static_cast<uint8_t>(arrival.key), 0}, at);
      }
    }
  }

  std::vector<Arrival> arrivals_;
  std::size_t next_ = 0;
  int drawn_ = 0;
};

FakeMachine* machine = nullptr;

// What the program saw, written out as the process exits however it ends.
std::string seen;
void See(char what) { seen += what; }
void PrintSeen() { std::fprintf(stderr, "seen:%s.\n", seen.c_str()); }

// Three rounds the way the game plays them: a light drawn, its tone, the wait
// for the answer, the key test, some drawing, the gap; then, after some
// drawing, keys read up to a '.', each drawn, as a name is typed. Seen: each
// light, what each test found ('-' nothing), ':', the keys read; 'q' when a
// quit ended it.
void Rounds() {
  std::atexit(PrintSeen);
  try {
    Randomize();
    for (int round = 0; round < 3; ++round) {
      See(static_cast<char>('1' + Random(4)));
      DelayMs(220);
      DelayMs(350);
      See(KeyAvailable() ? ReadKey() : '-');
      if (machine != nullptr) machine->Work();
      DelayMs(110);
    }
    See(':');
    for (char key = 0; key != '.';) {
      if (machine != nullptr) machine->Work();
      key = ReadKey();
      See(key);
      ClearScreen();
    }
  } catch (const QuitRequest&) {
    See('q');
  }
  Halt(0);
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The demo's lines without its comment and its table (the table is
// DemoResultsTest's).
std::vector<std::string> DemoLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with('#') && !line.starts_with("table ")) lines.push_back(line);
  }
  return lines;
}

// Each case plays Rounds on the fake machine with the recorder over it, then
// replays the demo on the replay tool's virtual clock: both runs must see the
// same. On the program's clock the rounds' delays run 0-220-570 (test) -680,
// 680-900-1250 (test) -1360, 1360-1580-1930 (test) -2040, then the read
// waits from 2040. The machine's clock runs 0.1 ms late a delay and 2 ms a
// stretch of drawing: the first test is at 570.2 ms, its drawing ends at
// 572.205, the gap at 682.305, the second test at 1252.505 ... and the read
// waits from 2048.915.
struct DemoCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::vector<std::string> demo;  // the demo's lines but its comment
  std::string seen;
  int status = 0;
};

void PrintTo(const DemoCase& each, std::ostream* out) { *out << each.name; }

const Arrival kLateKey{3'000'000, '.'};

class DemoRecorderTest : public testing::TestWithParam<DemoCase> {
 protected:
  void SetUp() override {
    demo_ = fs::temp_directory_path() / ("kk-demo-" + std::string(GetParam().name));
  }
  void TearDown() override { fs::remove(demo_); }

  // For the child of a death test.
  void Record() const {
    Keyboard().Clear();
    FakeMachine below(GetParam().arrivals);
    machine = &below;
    DemoRecorder recorder(below, demo_.string(), MachineNow);
    SetBackend(recorder);
    Rounds();
  }
  void Replay() const {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
    Keyboard().Clear();
    machine = nullptr;
    std::string path = demo_.string();
    char tool[] = "kipinakisa-replay";
    char noGraphics[] = "--no-graphics";
    char* argv[] = {tool, noGraphics, path.data()};
    ReplayMain(3, argv, Rounds);
  }

  fs::path demo_;
};

using DemoRecorderDeathTest = DemoRecorderTest;

TEST_P(DemoRecorderDeathTest, TheReplayOfTheDemoSeesWhatTheRealRunSaw) {
  const DemoCase& each = GetParam();
  const std::string seenLine = "seen:" + each.seen + "\\.";
  EXPECT_EXIT(Record(), testing::ExitedWithCode(each.status), seenLine);
  EXPECT_EQ(DemoLines(ReadFile(demo_)), each.demo);
  EXPECT_EXIT(Replay(), testing::ExitedWithCode(each.status), seenLine);
}

INSTANTIATE_TEST_SUITE_P(
    KeyTimes, DemoRecorderDeathTest,
    testing::Values(DemoCase{"DuringTheTone",
                             {{100'300, '1'}, kLateKey},
                             {"lights 314", "101 1", "2992 ."},
                             "311-4-:."},
                    DemoCase{"InTheWaitsLastMillisecond",
                             {{569'950, '1'}, kLateKey},
                             {"lights 314", "570 1", "2992 ."},
                             "311-4-:."},
                    DemoCase{"AfterTheDelaysLengthInItsOverrun",
                             {{570'150, '1'}, kLateKey},
                             {"lights 314", "570 1", "2992 ."},
                             "311-4-:."},
                    DemoCase{"InTheKeyTest",
                             {{570'203, '1'}, kLateKey},
                             {"lights 314", "570 1", "2992 ."},
                             "311-4-:."},
                    DemoCase{"JustAfterTheKeyTest",
                             {{570'210, '1'}, kLateKey},
                             {"lights 314", "571 1", "2992 ."},
                             "3-114-:."},
                    DemoCase{"DuringTheGap",
                             {{600'000, '1'}, kLateKey},
                             {"lights 314", "598 1", "2992 ."},
                             "3-114-:."},
                    DemoCase{"TwoInOneRound",
                             {{300'000, '1'}, {400'000, '2'}, kLateKey},
                             {"lights 314", "300 1", "400 2", "2992 ."},
                             "31124-:."},
                    // The next read waits from 2502 after the key's drawing, on the
                    // program's clock from 2492.
                    DemoCase{"DuringTheWaitForAKey",
                             {{2'500'000, '1'}, kLateKey},
                             {"lights 314", "2492 1", "2990 ."},
                             "3-1-4-:1."},
                    DemoCase{"TwoAtOnceEndTheWait",
                             {{2'500'000, 'a'}, {2'500'000, 'b'}, kLateKey},
                             {"lights 314", "2492 a", "2492 b", "2988 ."},
                             "3-1-4-:ab."},
                    // 16 keys: the last finds the buffer full; one taken by the first
                    // test frees a place for the key in the gap.
                    DemoCase{"TypeAheadFull",
                             {{100'000, 'a'},
                              {100'010, 'b'},
                              {100'020, 'c'},
                              {100'030, 'd'},
                              {100'040, 'e'},
                              {100'050, 'f'},
                              {100'060, 'g'},
                              {100'070, 'h'},
                              {100'080, 'i'},
                              {100'090, 'j'},
                              {100'100, 'k'},
                              {100'110, 'l'},
                              {100'120, 'm'},
                              {100'130, 'n'},
                              {100'140, 'o'},
                              {100'150, 'p'},
                              {600'000, 'z'},
                              kLateKey},
                             // The thirteen keys left are read without a wait, each
                             // drawn: the wait for the '.' begins at 2074.915.
                             {"lights 314", "100 a", "101 b", "101 c", "101 d", "101 e", "101 f",
                              "101 g", "101 h", "101 i", "101 j", "101 k", "101 l", "101 m",
                              "101 n", "101 o", "598 z", "2966 ."},
                             "3a1b4c:defghijklmnoz."}),
    [](const testing::TestParamInfo<DemoCase>& each) { return each.param.name; });

INSTANTIATE_TEST_SUITE_P(
    RequestTimes, DemoRecorderDeathTest,
    testing::Values(
        DemoCase{"QuitDuringADelay", {{300'000, 'Q'}}, {"lights 3", "570 Quit"}, "3q"},
        DemoCase{"QuitWhileDrawingIsSeenAfterTheNextDelay",
                 {{100'000, '1'}, {571'000, 'Q'}},
                 {"lights 3", "100 1", "680 Quit"},
                 "31q"},
        DemoCase{"QuitInAKeyTestThatFindsAKey",
                 {{100'000, '1'}, {570'203, 'Q'}},
                 {"lights 3", "100 1", "570 Quit"},
                 "3q"},
        DemoCase{"QuitInAKeyTestThatFindsNone", {{570'203, 'Q'}}, {"lights 3", "680 Quit"}, "3-q"},
        DemoCase{
            "QuitWhileWaitingForAKey", {{2'500'000, 'Q'}}, {"lights 314", "2492 Quit"}, "3-1-4-:q"},
        DemoCase{"QuitWhileDrawingBeforeAKeyRead",
                 {{2'048'000, 'Q'}},
                 {"lights 314", "2041 Quit"},
                 "3-1-4-:q"},
        DemoCase{"BreakDuringADelay", {{300'000, 'B'}}, {"lights 3", "570 Break"}, "3", 255},
        DemoCase{"BreakInAKeyTest", {{570'203, 'B'}}, {"lights 3", "570 Break"}, "3", 255},
        DemoCase{"BreakWhileDrawingIsSeenAtTheNextTest",
                 {{100'000, '1'}, {571'000, 'B'}},
                 {"lights 31", "100 1", "680 Break"},
                 "311",
                 255},
        DemoCase{"BreakWhileWaitingForAKey",
                 {{2'500'000, 'B'}},
                 {"lights 314", "2492 Break"},
                 "3-1-4-:",
                 255},
        // Seen after the last delay, which the program does not look for a
        // break at: at its end.
        DemoCase{"BreakWhileDrawingBeforeAKeyRead",
                 {{2'048'000, 'B'}},
                 {"lights 314", "2040 Break"},
                 "3-1-4-:",
                 255},
        // Seen after the key that ended a wait, whose read looked for one
        // there: 1 ms later, where the next read's wait reaches it.
        DemoCase{"BreakWhileDrawingAfterAKeyRead",
                 {{2'500'000, '1'}, {2'501'000, 'B'}},
                 {"lights 314", "2492 1", "2493 Break"},
                 "3-1-4-:1",
                 255},
        DemoCase{"QuitWhileDrawingAfterAKeyRead",
                 {{2'500'000, '1'}, {2'501'000, 'Q'}},
                 {"lights 314", "2492 1", "2493 Quit"},
                 "3-1-4-:1q"}),
    [](const testing::TestParamInfo<DemoCase>& each) { return each.param.name; });

// Three games as the game ends them, scored 3, 1 and 2 from a table whose
// rows hold 2 and 0: the first takes row 1 under "Ab", the second none, the
// third is left before its end. A delay of 1 ms does the drawing. The
// program sets its own table: the fake loads none from the demo's.
void ThreeGamesFromATable() {
  ScoreTable[1] = {ShortText("Old"), 2};
  const int scores[] = {3, 1, 2};
  for (const int score : scores) {
    Randomize();
    GameState.GameOver = 0;
    Random(4);
    DelayMs(1);
    GameState.Score = score;
    GameState.GameOver = score == 2 ? 0 : 1;
    if (score == 3) {
      MakeRoomFor(ScoreTable, score);
      ScoreTable[1] = {ShortText("Ab"), 3};
      PlacedThisRun.push_back(ScoreTable[1]);
      NamedThisRun.push_back(ScoreTable[1]);
    }
    DelayMs(1);
  }
  Halt(0);
}

class DemoResultsDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / "kk-demo-results";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  void Record() const {
    FakeMachine below({});
    machine = &below;
    DemoRecorder recorder(below, Demo(), MachineNow);
    SetBackend(recorder);
    ThreeGamesFromATable();
  }
  void Verify(const std::string& demo) const {
    if (std::freopen((folder_ / "out.txt").c_str(), "w", stdout) == nullptr) std::abort();
    std::string path = demo;
    char tool[] = "kipinakisa-replay";
    char verify[] = "--verify";
    char* argv[] = {tool, verify, path.data()};
    ReplayMain(3, argv, ThreeGamesFromATable);
  }
  std::string Demo() const { return (folder_ / "demo.txt").string(); }

  fs::path folder_;
};

TEST_F(DemoResultsDeathTest, TheDemoCarriesItsTableAndResultsAndVerifyChecksThem) {
  EXPECT_EXIT(Record(), testing::ExitedWithCode(0), "");
  const std::string demo = ReadFile(Demo());
  EXPECT_NE(demo.find("\ntable 1 2 Old\ntable 2 0\n"), std::string::npos) << demo;
  EXPECT_TRUE(demo.ends_with("\nresult 1 3 1 Ab\nresult 2 1 0\n")) << demo;

  EXPECT_EXIT(Verify(Demo()), testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(ReadFile(folder_ / "out.txt"),
            "game 1: 3 points, row 1 \"Ab\"\ngame 2: 1 point, no row\n");

  struct Tampered {
    std::string from, to, message;
  };
  const Tampered cases[] = {
      {"result 2 1 0", "result 2 2 0",
       "the demo says game 2: 2 points, no row; the replay gives 1 point, no row"},
      {"result 1 3 1 Ab", "result 1 3 1 Xy",
       "the demo says game 1: 3 points, row 1 \"Xy\"; the replay gives 3 points, row 1 \"Ab\""},
      {"\nresult 2 1 0", "", "the demo has 1 games, the replay 2"},
  };
  for (const Tampered& each : cases) {
    std::string text = demo;
    text.replace(text.find(each.from), each.from.size(), each.to);
    std::ofstream(folder_ / "tampered.txt", std::ios::binary) << text;
    EXPECT_EXIT(Verify((folder_ / "tampered.txt").string()), testing::ExitedWithCode(65),
                "kipinakisa-replay: .*tampered.txt: " + each.message + "\n")
        << each.from;
  }
}

// --record FILE refused before the game starts: the table is left whole.
TEST(DemoLayerTest, RefusesTheScoreTableByAnyNameAndAFileItCannotMake) {
  const fs::path folder = fs::temp_directory_path() / "kk-demo-layer";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path table = folder / "enkat.enk";
  const std::string bytes = "3\r\nMin\x84\r\n";
  std::ofstream(table, std::ios::binary) << bytes;
  fs::create_symlink("enkat.enk", folder / "link.txt");

  EXPECT_FALSE(DemoLayer().Open(table.string(), table.string()));
  EXPECT_FALSE(DemoLayer().Open((folder / "link.txt").string(), table.string()));
  EXPECT_FALSE(DemoLayer().Open((folder / "no-folder" / "demo.txt").string(), table.string()));
  EXPECT_EQ(ReadFile(table), bytes);
  EXPECT_FALSE(fs::exists(folder / "no-folder"));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace kk::replay
