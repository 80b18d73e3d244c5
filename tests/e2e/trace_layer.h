// The test build's trace: a backend laid over the game's that passes
// everything on and writes what the program does, as the replay tool's trace
// events (JSON Lines) on the real clock, each line out as soon as it is made.
// The end-to-end tests read it to learn where the program is (a light lit, a
// wait for a key, the end) instead of guessing from the screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/layered_backend.h"
#include "platform/observer.h"
#include "tools/replay/trace.h"

namespace kk::e2e {

class TraceLayer final : public LayeredBackend, public Observer {
 public:
  TraceLayer(Backend& below, std::FILE* file);

  bool OpenGraphics() override;

  void ClearText() override;
  void WriteTextLine(std::string_view cp437) override;
  void WriteStdoutLine(std::string_view text) override;

  void Delay(uint16_t ms) override;
  void WaitForKey() override;

  void ToneOn(uint16_t hz) override;
  void ToneOff() override;

  void Shutdown(int status) override;

  void OnKeyRead(uint8_t code) override;
  void OnPalette(int index, int color) override;
  void OnPaletteAll(const uint8_t (&colors)[16]) override;
  void OnText(int x, int y, int color, int size, std::string_view text) override;
  void OnClearDevice() override;
  void OnGraph(bool on) override;

 private:
  replay::TraceEvent Event(std::string_view op) const;
  void Record(const replay::TraceEvent& event);

  std::FILE* file_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The trace asked for by KIPINAKISA_TRACE, a file name: laid over the backend
// below, and made the observer, when the variable is set.
class TraceSwitch {
 public:
  // False, with the message on standard error, when the file cannot be made.
  bool Open();
  Backend& operator()(Backend& below);

 private:
  std::FILE* file_ = nullptr;
  std::optional<TraceLayer> layer_;
};

}  // namespace kk::e2e
