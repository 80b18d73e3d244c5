// The backend of the replay tool: a virtual clock that moves only in delays
// and in key reads that must wait, keys from a script, the memory screen
// saved as PNG files on request, an optional trace, text lines on standard
// output; no window, no sound, no terminal.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/replay/scripted_backend.h"

namespace kk::replay {

class ReplayBackend final : public ScriptedBackend {
 public:
  ReplayBackend(std::vector<ScriptEvent> script, ReplayOptions options);

  bool OpenGraphics() override;
  void CloseGraphics() override;
  void ScreenChanged() override;

  void Delay(uint16_t ms) override;
  void WaitForKey() override;
  void Poll() override;

  void ToneOn(uint16_t hz) override;
  void ToneOff() override;

  void Shutdown(int status) override;

 private:
  TraceEvent Event(std::string_view op) const override { return TraceEvent(now_, op); }
  int64_t NowMs() const override { return now_; }
  // Moves the clock to `time`, applying on the way every script line whose
  // time has come, each at its own time.
  void AdvanceTo(int64_t time);

  int64_t now_ = 0;
};

}  // namespace kk::replay
