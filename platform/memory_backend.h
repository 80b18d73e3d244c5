// A backend with no machine behind it: the screen stays in memory, text lines
// go to standard error, and nothing is shown, timed or heard. For the build's
// own tools and the tests, which override what they need.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "platform/backend.h"

namespace kk {

class MemoryBackend : public Backend {
 public:
  bool OpenGraphics() override { return true; }
  void CloseGraphics() override {}
  void ScreenChanged() override {}
  void ClearText() override {}
  void WriteTextLine(std::string_view text) override {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  void WriteStdoutLine(std::string_view text) override { WriteTextLine(text); }
  void Delay(uint16_t) override {}
  void WaitForKey() override {}
  void Poll() override {}
  void ToneOn(uint16_t) override {}
  void ToneOff() override {}
  void Randomize() override {}
  int Random(int) override { return 0; }
  void Shutdown(int) override {}
};

}  // namespace kk
