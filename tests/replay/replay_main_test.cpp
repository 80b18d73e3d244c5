/*
 * Tests the replay tool from its command line to its exit status, with small fake programs in
 * place of the game. Runs that end the process happen in the child of a death test, which leaves
 * its standard output and trace in files; the parent then reads those and compares them. Refused
 * command lines return a status instead, so they run inside the test process. The script and
 * output files of a test share one folder, so a second run in the same test replaces the output of
 * the first.
 */
#include "tools/replay/replay_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/graph.h"
#include "platform/system.h"

namespace kk::replay {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

int Main(std::vector<std::string> args, void (*program)()) {
  // The name goes in before the pointers are taken, since argv points into the strings of args and
  // a later insertion could move them.
  args.insert(args.begin(), "kipinakisa-replay");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  return ReplayMain(static_cast<int>(argv.size()), argv.data(), program);
}

// Fake programs: each calls the platform operations the way the game does.
void ReadTwice() {
  ReadKey();
  DelayMs(50);
  ReadKey();
}

void WriteAndReturn() {
  WriteLine("P\x8e\x8eSIT");
  WriteStdoutLine("Runtime error 002 at enkat.enk.");
}

// Two writes, to show which of them a Break during the delay lets through: the first is completed
// and the second is not reached.
void DelayThenWrite() {
  DelayMs(100);
  WriteLine("after");
  WriteLine("never");
}

void QuitOnRequest() {
  RegisterBGIdriver(BgiDriver::EgaVga);
  InitGraph(kDetect, "");
  try {
    DelayMs(100);
    WriteLine("not reached");
  } catch (const QuitRequest&) {
    WriteLine("quit");
  }
}

void DelayThenRead() {
  DelayMs(100);
  ReadKey();
}

// Writes one line of five digits from 1 to 4 for each game. The delay gives the next Randomize a
// later clock, which matters when lights are random; listed lights do not depend on it.
void PrintLightsOfThreeGames() {
  for (int game = 0; game < 3; ++game) {
    Randomize();
    std::string lights;
    for (int round = 0; round < 5; ++round) lights += static_cast<char>('1' + Random(4));
    WriteLine(lights);
    DelayMs(1000);
  }
}

// Given where the tool should finish without starting a program; abort then ends the process by a
// signal, which no expected exit status matches.
[[noreturn]] void MustNotRun() { std::abort(); }

// Runs the tool in a directory of its own, with the script in "script.txt";
// standard output goes to "stdout.txt".
class ReplayMainTest : public testing::Test {
 protected:
  void SetUp() override {
    // A parameterised case's name holds a slash, which would make a folder
    // inside one that is never removed.
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '-');
    dir_ = fs::temp_directory_path() / ("kk-replay-main-" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Script(const std::string& text) {
    WriteFile(dir_ / "script.txt", text);
    return (dir_ / "script.txt").string();
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // For the child of a death test: the tool's standard output into a file.
  void RunTool(std::vector<std::string> args, void (*program)()) const {
    // Replaces standard output for the rest of the process, hence the child. Mode "w" empties the
    // file, so a test that runs the tool twice must read the first output before the second run.
    // The result of Main is dropped: tests see a status only through the process's exit.
    if (std::freopen(Path("stdout.txt").c_str(), "w", stdout) == nullptr) std::abort();
    Main(std::move(args), program);
  }
  std::string Stdout() const { return ReadFile(dir_ / "stdout.txt"); }
  std::string Trace() const { return ReadFile(dir_ / "trace.jsonl"); }

  fs::path dir_;
};

using ReplayMainDeathTest = ReplayMainTest;

// The first key comes at 100 and the delay ends at 150, where the second read starts to wait. The
// clock still runs on to the shot at 400, so the message says 150 while the exit line says 400.
TEST_F(ReplayMainDeathTest, OutOfKeysEndsWithStatus124AndTheTimeTheReadBeganToWait) {
  // The last shot still comes at its time; without --shots it writes nothing.
  const std::string script = Script("100 a\n400 Shot\n");
  EXPECT_EXIT(RunTool({"--trace", Path("trace.jsonl"), script}, ReadTwice),
              testing::ExitedWithCode(124), "^kipinakisa-replay: out of keys at 150 ms\n$");
  EXPECT_EQ(Trace(),
            "{\"t\":100,\"op\":\"key\",\"code\":97}\n"
            "{\"t\":100,\"op\":\"delay\",\"ms\":50}\n"
            "{\"t\":400,\"op\":\"exit\",\"status\":124}\n");
}

TEST_F(ReplayMainDeathTest, LinesGoToStandardOutputAsUtf8AndAReturnExitsWithZero) {
  const std::string script = Script("");
  EXPECT_EXIT(RunTool({script}, WriteAndReturn), testing::ExitedWithCode(0), "^$");
  EXPECT_EQ(Stdout(), "PÄÄSIT\nRuntime error 002 at enkat.enk.\n");
}

// The Break at 50 does not cut the delay short. At 100 the program's write is completed, then ^C
// follows as a write of its own and the process exits with 255.
TEST_F(ReplayMainDeathTest, BreakEndsTheProgramAtTheNextWrite) {
  const std::string script = Script("50 Break\n");
  EXPECT_EXIT(RunTool({"--trace", Path("trace.jsonl"), script}, DelayThenWrite),
              testing::ExitedWithCode(255), "");
  EXPECT_EQ(Stdout(), "after\n^C\n");
  EXPECT_EQ(Trace(),
            "{\"t\":0,\"op\":\"delay\",\"ms\":100}\n"
            "{\"t\":100,\"op\":\"write\",\"text\":\"after\"}\n"
            "{\"t\":100,\"op\":\"write\",\"text\":\"^C\"}\n"
            "{\"t\":100,\"op\":\"exit\",\"status\":255}\n");
}

// The Break at 80 comes before the key at 200, so the first read never returns.
TEST_F(ReplayMainDeathTest, BreakEndsAWaitingRead) {
  const std::string script = Script("80 Break\n200 a\n");
  EXPECT_EXIT(RunTool({script}, ReadTwice), testing::ExitedWithCode(255), "");
  EXPECT_EQ(Stdout(), "^C\n");
}

// The request reaches the program as a QuitRequest thrown out of DelayMs, so "not reached" is not
// written. The clock has still moved the full delay: "quit" is traced at 100, not at 50. The
// program then returns normally, which gives status 0.
TEST_F(ReplayMainDeathTest, CloseEndsTheDelayInProgressWhileTheWindowIsOpen) {
  const std::string script = Script("50 Close\n");
  EXPECT_EXIT(RunTool({"--trace", Path("trace.jsonl"), script}, QuitOnRequest),
              testing::ExitedWithCode(0), "");
  EXPECT_EQ(Stdout(), "quit\n");
  EXPECT_EQ(Trace(),
            "{\"t\":0,\"op\":\"graph\",\"on\":true}\n"
            "{\"t\":0,\"op\":\"delay\",\"ms\":100}\n"
            "{\"t\":100,\"op\":\"write\",\"text\":\"quit\"}\n"
            "{\"t\":100,\"op\":\"exit\",\"status\":0}\n");
}

// This program never calls InitGraph. The delay therefore runs to 100 and the read starts to wait
// there, with no key left in the script.
TEST_F(ReplayMainDeathTest, CloseIsIgnoredWithoutAWindow) {
  const std::string script = Script("50 Close\n");
  EXPECT_EXIT(RunTool({script}, DelayThenRead), testing::ExitedWithCode(124),
              "out of keys at 100 ms");
}

// A comma separates games and each digit is one light. The first game repeats 1, 2 as 12121; the
// second uses 3, and so does the third, which has no list of its own.
TEST_F(ReplayMainDeathTest, LightsListsServeOneGameEachAndTheLastServesTheRest) {
  const std::string script = Script("");
  EXPECT_EXIT(RunTool({"--lights", "12,3", script}, PrintLightsOfThreeGames),
              testing::ExitedWithCode(0), "");
  EXPECT_EQ(Stdout(), "12121\n33333\n33333\n");
}

// The option replaces the script's lists as a whole: no game falls back to 12 or 3.
TEST_F(ReplayMainDeathTest, TheScriptsLightsLineServesAndTheOptionWinsOverIt) {
  const std::string script = Script("# a demo\nlights 12,3\n");
  EXPECT_EXIT(RunTool({script}, PrintLightsOfThreeGames), testing::ExitedWithCode(0), "");
  EXPECT_EQ(Stdout(), "12121\n33333\n33333\n");
  EXPECT_EXIT(RunTool({"--lights", "4", script}, PrintLightsOfThreeGames),
              testing::ExitedWithCode(0), "");
  EXPECT_EQ(Stdout(), "44444\n44444\n44444\n");
}

// A waiting read ends at the moment of the request, so "quit" is traced at 50. No window is opened
// here, unlike in the Close test with a delay.
TEST_F(ReplayMainDeathTest, QuitEndsAWaitWithOrWithoutAWindow) {
  const std::string script = Script("50 Quit\n");
  EXPECT_EXIT(RunTool({"--trace", Path("trace.jsonl"), script},
                      [] {
                        try {
                          ReadKey();
                        } catch (const QuitRequest&) {
                          WriteLine("quit");
                        }
                      }),
              testing::ExitedWithCode(0), "");
  EXPECT_EQ(Stdout(), "quit\n");
  EXPECT_EQ(Trace(),
            "{\"t\":50,\"op\":\"write\",\"text\":\"quit\"}\n"
            "{\"t\":50,\"op\":\"exit\",\"status\":0}\n");
}

// Each run is a process of its own, so nothing carries over between them. The size is three games
// of five digits and a newline: 3 * 6 = 18.
TEST_F(ReplayMainDeathTest, RandomLightsRepeatFromRunToRun) {
  const std::string script = Script("");
  EXPECT_EXIT(RunTool({script}, PrintLightsOfThreeGames), testing::ExitedWithCode(0), "");
  const std::string first = Stdout();
  EXPECT_EXIT(RunTool({script}, PrintLightsOfThreeGames), testing::ExitedWithCode(0), "");
  EXPECT_EQ(Stdout(), first);
  EXPECT_EQ(first.size(), 18u);
  EXPECT_EQ(first.find_first_not_of("1234\n"), std::string::npos) << first;
}

// InitGraph itself returns; the error comes from ClearDevice, on standard output and with status
// 1.
TEST_F(ReplayMainDeathTest, NoGraphicsMakesTheFirstDrawingFail) {
  const std::string script = Script("");
  EXPECT_EXIT(RunTool({"--no-graphics", script},
                      [] {
                        RegisterBGIdriver(BgiDriver::EgaVga);
                        InitGraph(kDetect, "");
                        ClearDevice();
                      }),
              testing::ExitedWithCode(1), "");
  EXPECT_EQ(Stdout(), "BGI Error: Graphics not initialized (use InitGraph)\n");
}

// The tool may return here instead of exiting. The comma expression then passes 0 to std::exit,
// which ends the child as EXPECT_EXIT needs and flushes stdout.txt.
TEST_F(ReplayMainDeathTest, HelpAndVersionGoToStandardOutput) {
  EXPECT_EXIT(std::exit((RunTool({"--help"}, MustNotRun), 0)), testing::ExitedWithCode(0), "^$");
  EXPECT_TRUE(Stdout().starts_with("usage: kipinakisa-replay ")) << Stdout();
  EXPECT_NE(Stdout().find("--verify"), std::string::npos) << Stdout();
  EXPECT_EXIT(std::exit((RunTool({"--version"}, MustNotRun), 0)), testing::ExitedWithCode(0), "^$");
  EXPECT_TRUE(Stdout().starts_with("kipinakisa-replay 1.")) << Stdout();
}

// On Linux, /dev/full can be opened but fails writes with "No space left on device", so the tool
// gets past opening the trace and fails later.
TEST_F(ReplayMainDeathTest, OutputLostEndsWithStatus74AndSaysWhere) {
  const std::string script = Script("");
  EXPECT_EXIT(RunTool({"--trace", "/dev/full", script}, WriteAndReturn),
              testing::ExitedWithCode(74),
              "^kipinakisa-replay: cannot write the trace: No space left on device\n$");
  // Calls Main directly, because RunTool would point standard output back at stdout.txt.
  EXPECT_EXIT(
      {
        if (std::freopen("/dev/full", "w", stdout) == nullptr) std::abort();
        Main({script}, WriteAndReturn);
      },
      testing::ExitedWithCode(74),
      "^kipinakisa-replay: cannot write standard output: No space left on device\n$");
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;  // "SCRIPT" stands for a good script, "DIR" for the test's folder
  std::string message;
  // True when the command line itself is wrong, so the usage text must follow the message; false
  // when a file, a folder or the script's content is at fault.
  bool usage;
};

// GoogleTest finds this overload by argument type and shows the case's name instead of its raw
// bytes.
void PrintTo(const UsageCase& each, std::ostream* out) { *out << each.name; }

class ReplayUsageTest : public ReplayMainTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(ReplayUsageTest, RefusesWithStatus64) {
  const std::string script = Script("0 a\n");
  // The time falls from 100 to 50 on the second line, which is why the expected message points at
  // bad.txt:2.
  WriteFile(dir_ / "bad.txt", "100 a\n50 b\n");
  // A plain file, so that no folder can be created beneath it.
  WriteFile(dir_ / "file", "");
  std::vector<std::string> args = GetParam().args;
  for (std::string& arg : args) {
    // Needs an exact match, so "SCRIPT2" stays as it is and can be quoted in the message about a
    // second script. "DIR" is replaced as a prefix, which keeps the rest of the path.
    if (arg == "SCRIPT") arg = script;
    if (arg.starts_with("DIR")) arg.replace(0, 3, dir_.string());
  }
  std::string message = GetParam().message;
  if (const std::size_t at = message.find("DIR"); at != std::string::npos)
    message.replace(at, 3, dir_.string());

  testing::internal::CaptureStderr();
  EXPECT_EQ(Main(args, MustNotRun), 64);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("replay: " + message + "\n"), std::string::npos) << errors;
  // Checks both ways: the usage line must be there when the case asks for it and absent when it
  // does not.
  EXPECT_EQ(errors.find("usage: kipinakisa-replay [--lights L] [--trace FILE] [--shots DIR] "
                        "[--no-graphics] SCRIPT") != std::string::npos,
            GetParam().usage)
      << errors;
}

// "1250" is refused because 5 and 0 are outside the lights 1 to 4, and "12,,3" and "12," because a
// game would have no lights. PathEscaped puts control bytes in a file name and expects them
// printed as \x1b and \x07 text, so that a terminal does not act on them. The last argument turns
// each name into part of the test's name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ReplayUsageTest,
    testing::Values(
        UsageCase{"NoScript", {}, "no script given", true},
        UsageCase{"OnlyOptions", {"--no-graphics"}, "no script given", true},
        UsageCase{"UnknownOption", {"--fast", "SCRIPT"}, "unexpected argument \"--fast\"", true},
        UsageCase{"TwoScripts", {"SCRIPT", "SCRIPT2"}, "unexpected argument \"SCRIPT2\"", true},
        UsageCase{"LightsWithoutValue", {"SCRIPT", "--lights"}, "--lights needs a value", true},
        UsageCase{"TraceWithoutValue", {"SCRIPT", "--trace"}, "--trace needs a value", true},
        UsageCase{"LightFive", {"--lights", "1250", "SCRIPT"}, "bad --lights \"1250\"", true},
        UsageCase{"EmptyGame", {"--lights", "12,,3", "SCRIPT"}, "bad --lights \"12,,3\"", true},
        UsageCase{"TrailingComma", {"--lights", "12,", "SCRIPT"}, "bad --lights \"12,\"", true},
        UsageCase{"EmptyLights", {"--lights", "", "SCRIPT"}, "bad --lights \"\"", true},
        UsageCase{"MissingScript", {"DIR/none.txt"}, "cannot read DIR/none.txt", false},
        UsageCase{"ScriptIsAFolder", {"DIR"}, "cannot read DIR", false},
        UsageCase{"ScriptError", {"DIR/bad.txt"}, "DIR/bad.txt:2: time goes back", false},
        UsageCase{"TraceNotWritable",
                  {"--trace", "DIR/no/trace.jsonl", "SCRIPT"},
                  "cannot write DIR/no/trace.jsonl",
                  false},
        UsageCase{"VerifyWithoutATable",
                  {"--verify", "SCRIPT"},
                  "DIR/script.txt: no starting table: not a demo to verify",
                  false},
        UsageCase{"VerifyWithLights",
                  {"--verify", "--lights", "1", "SCRIPT"},
                  "--verify takes the demo alone (and --trace)",
                  true},
        UsageCase{"PathEscaped", {"DIR/\x1b]0;x\x07"}, "cannot read DIR/\\x1b]0;x\\x07", false},
        UsageCase{"ShotsUnderAFile",
                  {"--shots", "DIR/file/shots", "SCRIPT"},
                  "cannot create DIR/file/shots",
                  false}),
    [](const testing::TestParamInfo<UsageCase>& each) { return each.param.name; });

}  // namespace
}  // namespace kk::replay
