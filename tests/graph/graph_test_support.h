// A backend with no machine behind it, which records what the graphics layer
// tells it, and a fixture that opens graphics on it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <compare>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/graph.h"
#include "platform/observer.h"

namespace kk::test {

// The text is kept as a std::string because OnText receives a view, which need not outlive the
// call. The defaulted equality lets a test compare a whole vector of calls at once.
struct TextCall {
  int x = 0;
  int y = 0;
  int color = 0;
  int size = 0;
  std::string text;
  bool operator==(const TextCall&) const = default;
};

struct PaletteCall {
  int index = 0;
  int color = 0;
  bool operator==(const PaletteCall&) const = default;
};

class RecordingBackend : public Backend, public Observer {
 public:
  bool opens = true;  // what OpenGraphics answers

  int openCount = 0;
  int closeCount = 0;
  int changes = 0;
  int clearDeviceCount = 0;
  std::vector<bool> graphEvents;
  std::vector<PaletteCall> paletteCalls;
  std::vector<std::array<uint8_t, 16>> paletteAllCalls;
  std::vector<TextCall> textCalls;

  bool OpenGraphics() override {
    // The attempt is counted before the answer is given, so openCount rises even when opens is
    // false.
    ++openCount;
    return opens;
  }
  void CloseGraphics() override { ++closeCount; }
  void ScreenChanged() override { ++changes; }

  void ClearText() override {}
  // On stderr, where a death test looks for the program's last words.
  void WriteTextLine(std::string_view cp437) override {
    // A string_view need not end in a zero byte, so the precision bounds what is printed; printf
    // takes that precision as an int.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(cp437.size()), cp437.data());
  }
  void WriteStdoutLine(std::string_view text) override {
    std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  }

  void Delay(uint16_t /*ms*/) override {}
  void WaitForKey() override {}
  void Poll() override {}
  void ToneOn(uint16_t /*hz*/) override {}
  void ToneOff() override {}
  void Randomize() override {}
  // With 0 for every range, whatever is drawn from this backend is the same in each run.
  int Random(int /*range*/) override { return 0; }
  // Prints the status and returns, so the process goes on after this call.
  void Shutdown(int status) override { std::fprintf(stderr, "shutdown %d\n", status); }

  void OnPalette(int index, int color) override { paletteCalls.push_back({index, color}); }
  void OnPaletteAll(const uint8_t (&colors)[16]) override {
    // A built-in array cannot be a vector's element, so the sixteen colours are copied into a
    // std::array.
    std::array<uint8_t, 16> copy{};
    for (int i = 0; i < 16; ++i) copy[i] = colors[i];
    paletteAllCalls.push_back(copy);
  }
  void OnText(int x, int y, int color, int size, std::string_view text) override {
    textCalls.push_back({x, y, color, size, std::string(text)});
  }
  void OnClearDevice() override { ++clearDeviceCount; }
  void OnGraph(bool on) override { graphEvents.push_back(on); }
};

// Members compare in the order x, y, so a std::set<Pixel> runs column by column, whereas PixelsOf
// gives its pixels row by row.
struct Pixel {
  int x = 0;
  int y = 0;
  bool operator==(const Pixel&) const = default;
  auto operator<=>(const Pixel&) const = default;
};

// There is no range check: x must lie in 0 to kScreenWidth - 1 and y in 0 to kScreenHeight - 1.
inline uint8_t PixelAt(int x, int y) { return Screen().pixels[y * kScreenWidth + x]; }

// Every pixel of the colour, row by row.
inline std::vector<Pixel> PixelsOf(uint8_t color) {
  std::vector<Pixel> found;
  // Keeping y in the outer loop sorts the result by y and then x, which TopRow, BottomRow and the
  // std::includes check in text_test.cpp depend on.
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (PixelAt(x, y) == color) found.push_back({x, y});
    }
  }
  return found;
}

inline std::vector<uint8_t> PixelSnapshot() {
  return {std::begin(Screen().pixels), std::end(Screen().pixels)};
}

// Graphics opened on a fresh recording backend, closed again afterwards.
class GraphTest : public ::testing::Test {
 protected:
  // The backend is set before InitGraph, which asks it to open. The driver has to be registered by
  // then too, or OpenGraphics is not called, as unregistered_test.cpp shows.
  void SetUp() override {
    SetBackend(backend);
    SetObserver(backend);
    RegisterBGIdriver(BgiDriver::EgaVga);
    RegisterBGIfont(BgiFont::Triplex);
    InitGraph(kDetect, "");
  }
  void TearDown() override { CloseGraph(); }

  RecordingBackend backend;
};

}  // namespace kk::test
