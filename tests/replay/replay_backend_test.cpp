/*
 * Runs a ReplayBackend underneath the platform's free functions and checks how it handles time,
 * keys, lights, drawing and shots. Start parses a script and installs a backend for it, so it has
 * to come before the platform calls of a test. Those calls then move a virtual clock and leave
 * JSON lines in a temporary file, which TraceLines reads back for comparison.
 */
#include "tools/replay/replay_backend.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/console.h"
#include "platform/graph.h"
#include "platform/system.h"

namespace kk::replay {
namespace {

namespace fs = std::filesystem;

struct Png {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;
  // Pixels lie row by row, three bytes each without padding, and come back as 0xRRGGBB. With a
  // width of 640, (10, 9) starts at byte (9 * 640 + 10) * 3 = 17310. The caller keeps x and y
  // inside the picture.
  uint32_t At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 3;
    return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

std::optional<Png> ReadPng(const fs::path& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return std::nullopt;
  // Set between the two libpng calls: it makes libpng convert whatever the file holds to 8-bit
  // RGB, and PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGB;
  Png png{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) return std::nullopt;
  return png;
}

// A backend on a script, installed as the active one, tracing into a file.
class ReplayBackendTest : public testing::Test {
 protected:
  void SetUp() override {
    Keyboard().Clear();
    shots_ =
        fs::temp_directory_path() /
        ("kk-replay-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(shots_);
    fs::create_directories(shots_);
    trace_ = std::tmpfile();
    ASSERT_NE(trace_, nullptr);
  }

  void TearDown() override {
    std::fclose(trace_);
    fs::remove_all(shots_);
  }

  // May be called again within a test: emplace destroys the former backend, and the new one starts
  // at time 0. Only the script's events are used, so lights come from the options. A script that
  // does not parse makes std::get throw.
  ReplayBackend& Start(const std::string& script, ReplayOptions options = {}) {
    ScriptParse parsed = ParseScript(script);
    options.trace = trace_;
    backend_.emplace(std::move(std::get<Script>(parsed).events), std::move(options));
    SetBackend(*backend_);
    SetObserver(backend_->Trace());
    return *backend_;
  }

  std::vector<std::string> TraceLines() {
    // C requires a flush or a seek between writing and reading one stream. The rewind also makes
    // each call return the whole trace so far.
    std::fflush(trace_);
    std::rewind(trace_);
    std::vector<std::string> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, trace_) != nullptr) {
      std::string line = buffer;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // Asks before each read, so it never waits for a later key. A special key adds two characters,
  // the first of them NUL.
  std::string ReadAvailable() {
    std::string keys;
    while (KeyAvailable()) keys += ReadKey();
    return keys;
  }

  fs::path shots_;
  std::FILE* trace_ = nullptr;
  std::optional<ReplayBackend> backend_;
};

// A key due exactly when a delay ends is ready: 100 + 150 = 250 lets 'a' in. 'b' arrives at 300
// but is traced at 350, because a key line carries the time of the read.
TEST_F(ReplayBackendTest, DelaysMoveTheClockAndKeysArrivingMeanwhileWaitAfterThem) {
  Start("250 a\n300 b\n");
  DelayMs(100);
  EXPECT_FALSE(KeyAvailable());
  DelayMs(150);
  EXPECT_EQ(ReadAvailable(), "a");
  DelayMs(100);
  EXPECT_EQ(ReadKey(), 'b');
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                              R"({"t":0,"op":"delay","ms":100})",
                              R"({"t":100,"op":"delay","ms":150})",
                              R"({"t":250,"op":"key","code":97})",
                              R"({"t":250,"op":"delay","ms":100})",
                              R"({"t":350,"op":"key","code":98})",
                          }));
}

// The first read jumps from 0 to 500, and Up, due at the same moment, needs no further wait. Its
// two characters, 0 and 72, are traced separately.
TEST_F(ReplayBackendTest, AWaitingReadJumpsToTheNextKeyAndTakesItsWholeMoment) {
  Start("500 x\n500 Up\n700 z\n");
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(ReadAvailable(), std::string("\0H", 2));
  EXPECT_EQ(ReadKey(), 'z');
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                              R"({"t":500,"op":"key","code":120})",
                              R"({"t":500,"op":"key","code":0})",
                              R"({"t":500,"op":"key","code":72})",
                              R"({"t":700,"op":"key","code":122})",
                          }));
}

TEST_F(ReplayBackendTest, TheBufferHoldsFifteenKeystrokesAndDropsTheRest) {
  std::string script;
  for (char ch = 'a'; ch <= 'n'; ++ch) script += std::string("10 ") + ch + "\n";
  // Up is the fifteenth keystroke, though it makes 16 characters in all. 'o' at 10 and 'p' at 10 +
  // 5 = 15 find the buffer full; 'q' at 15 + 20 = 35 arrives after it has been emptied.
  script += "10 Up\n10 o\n+5 p\n+20 q\n";
  Start(script);
  DelayMs(20);
  EXPECT_EQ(ReadAvailable(), std::string("abcdefghijklmn\0H", 16));
  EXPECT_EQ(ReadKey(), 'q');
}

// Randomize moves on to the next game's list, and Random(4) gives the light less one. A list that
// runs out starts over, so the first game's fourth draw is 1 again.
TEST_F(ReplayBackendTest, EveryGameTakesItsListOfLightsAndTheLastListServesTheRest) {
  ReplayOptions options;
  options.lights = {{1, 2, 3}, {4, 3}};
  Start("", std::move(options));
  const auto draw = [](int count) {
    std::vector<int> lights;
    for (int i = 0; i < count; ++i) lights.push_back(Random(4) + 1);
    return lights;
  };
  Randomize();
  EXPECT_EQ(draw(4), (std::vector<int>{1, 2, 3, 1}));
  Randomize();
  EXPECT_EQ(draw(3), (std::vector<int>{4, 3, 4}));
  Randomize();
  EXPECT_EQ(draw(3), (std::vector<int>{4, 3, 4}));
}

// The lights depend on the clock at Randomize. Each game gets a new backend, so equal delays give
// equal lights and one millisecond more gives others.
TEST_F(ReplayBackendTest, RandomLightsRepeatForTheSameVirtualTime) {
  const auto game = [this](uint16_t startMs) {
    Start("");
    DelayMs(startMs);
    Randomize();
    std::vector<int> lights;
    for (int i = 0; i < 200; ++i) lights.push_back(Random(4));
    return lights;
  };
  const std::vector<int> first = game(2000);
  EXPECT_EQ(game(2000), first);
  EXPECT_NE(game(2001), first);
  for (int light = 0; light < 4; ++light) {
    EXPECT_NE(std::find(first.begin(), first.end(), light), first.end()) << light;
  }
  EXPECT_TRUE(
      std::all_of(first.begin(), first.end(), [](int light) { return light >= 0 && light < 4; }));
}

// Calls such as SetColor and SetTextStyle leave no line of their own; their values show in the
// text line as color 14 and size 3. ToneOn(18) and ToneOff together leave a single tone_off. Byte
// 0x01 reaches standard output raw but is escaped in the trace.
TEST_F(ReplayBackendTest, TracesEveryOperationInOrder) {
  Start("");
  testing::internal::CaptureStdout();
  ClearScreen();
  WriteLine("Hei \x84\x01");
  ToneOn(420);
  DelayMs(10);
  ToneOn(18);
  ToneOff();
  RegisterBGIdriver(BgiDriver::EgaVga);
  InitGraph(kDetect, "");
  RegisterBGIfont(BgiFont::Triplex);
  SetPalette(3, 20);
  PaletteType palette;
  // Read after SetPalette, so setting the full palette below keeps 20 at entry 3.
  GetPalette(palette);
  palette.Colors[15] = 9;
  SetAllPalette(palette);
  SetColor(14);
  SetTextStyle(kTriplexFont, kHorizDir, 3);
  OutTextXY(10, 20, "V\x8e\"\\");
  ClearDevice();
  CloseGraph();
  WriteStdoutLine("Runtime error 002 at X.");
  backend_->Shutdown(2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hei ä\x01\nRuntime error 002 at X.\n");
  EXPECT_EQ(
      TraceLines(),
      (std::vector<std::string>{
          R"({"t":0,"op":"clear_screen"})",
          R"({"t":0,"op":"write","text":"Hei ä\u0001"})",
          R"({"t":0,"op":"tone","hz":420})",
          R"({"t":0,"op":"delay","ms":10})",
          R"({"t":10,"op":"tone_off"})",
          R"({"t":10,"op":"graph","on":true})",
          R"({"t":10,"op":"palette","index":3,"color":20})",
          R"({"t":10,"op":"palette_all","colors":[0,1,2,20,4,5,20,7,56,57,58,59,60,61,62,9]})",
          R"({"t":10,"op":"text","x":10,"y":20,"color":14,"size":3,"text":"VÄ\"\\"})",
          R"({"t":10,"op":"clear_device"})",
          R"({"t":10,"op":"graph","on":false})",
          R"({"t":10,"op":"write","text":"Runtime error 002 at X."})",
          R"({"t":10,"op":"exit","status":2})",
      }));
}

// The delay from 0 to 300 takes the scripted shot at 150 on its way. The read takes the second as
// it starts waiting at 300, before the jump to 400, and closing the graphics takes the third.
TEST_F(ReplayBackendTest, ShotsAtScriptLinesInDelaysAtWaitingReadsAndAtClose) {
  ReplayOptions options;
  options.shotsDir = shots_;
  Start("150 Shot\n400 k\n", std::move(options));
  RegisterBGIdriver(BgiDriver::EgaVga);
  InitGraph(kDetect, "");
  SetFillStyle(kSolidFill, 1);
  // Both corners belong to the bar, so (9, 9) is painted and (10, 9) is not. It is drawn once; the
  // later SetPalette calls recolour it in place.
  Bar(0, 0, 9, 9);
  SetPalette(1, 62);
  DelayMs(300);
  EXPECT_EQ(ReadKey(), 'k');
  SetPalette(1, 4);
  CloseGraph();
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                              R"({"t":0,"op":"graph","on":true})",
                              R"({"t":0,"op":"palette","index":1,"color":62})",
                              R"({"t":0,"op":"delay","ms":300})",
                              R"({"t":150,"op":"shot","file":"001.png"})",
                              R"({"t":300,"op":"shot","file":"002.png"})",
                              R"({"t":400,"op":"key","code":107})",
                              R"({"t":400,"op":"palette","index":1,"color":4})",
                              R"({"t":400,"op":"graph","on":false})",
                              R"({"t":400,"op":"shot","file":"003.png"})",
                          }));
  const uint32_t black = ColorValueToRgb(0);
  for (const auto& [file, barColor] : {std::pair{"001.png", 62}, {"002.png", 62}, {"003.png", 4}}) {
    SCOPED_TRACE(file);
    const std::optional<Png> png = ReadPng(shots_ / file);
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, 640u);
    EXPECT_EQ(png->height, 480u);
    EXPECT_EQ(png->At(0, 0), ColorValueToRgb(static_cast<uint8_t>(barColor)));
    EXPECT_EQ(png->At(9, 9), ColorValueToRgb(static_cast<uint8_t>(barColor)));
    EXPECT_EQ(png->At(10, 9), black);
    EXPECT_EQ(png->At(639, 479), black);
  }
  EXPECT_NE(ColorValueToRgb(62), ColorValueToRgb(4));
  EXPECT_NE(ColorValueToRgb(4), black);
}

// A shots folder is given and the read does wait, from 0 to 100, yet without graphics no file
// appears.
TEST_F(ReplayBackendTest, NoShotOfAWaitWithoutAWindow) {
  ReplayOptions options;
  options.shotsDir = shots_;
  options.graphics = false;
  Start("100 a\n", std::move(options));
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_TRUE(fs::is_empty(shots_));
  EXPECT_EQ(TraceLines(), std::vector<std::string>{R"({"t":100,"op":"key","code":97})"});
}

}  // namespace
}  // namespace kk::replay
