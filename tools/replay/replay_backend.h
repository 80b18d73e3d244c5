// The backend of the replay tool: a virtual clock that moves only in delays
// and in key reads that must wait, keys from a script, the memory screen
// saved as PNG files on request, an optional trace, text lines on standard
// output; no window, no sound, no terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/backend.h"
#include "tools/replay/script.h"
#include "tools/replay/trace.h"

namespace kk::replay {

struct ReplayOptions {
  // The lights 1-4 to give, one list per game; a list repeats when it runs
  // out and the last one serves the later games. Empty: random lights.
  std::vector<std::vector<uint8_t>> lights;
  bool graphics = true;
  std::filesystem::path shotsDir;  // empty: no screenshots
  std::FILE* trace = nullptr;      // JSON Lines, or no trace
};

class ReplayBackend final : public Backend {
 public:
  ReplayBackend(std::vector<ScriptEvent> script, ReplayOptions options);

  bool OpenGraphics() override;
  void CloseGraphics() override;
  void ScreenChanged(bool urgent) override;

  void ClearText() override;
  void WriteTextLine(std::string_view cp437) override;
  void WriteStdoutLine(std::string_view text) override;

  void Delay(uint16_t ms) override;
  void WaitForKey() override;
  void Poll() override;

  void ToneOn(uint16_t hz) override;
  void ToneOff() override;

  void Randomize() override;
  int Random(int range) override;

  void Shutdown(int status) override;

  void OnKeyRead(uint8_t code) override;
  void OnPalette(int index, int color) override;
  void OnPaletteAll(const uint8_t (&colors)[16]) override;
  void OnText(int x, int y, int color, int size, std::string_view text) override;
  void OnClearDevice() override;
  void OnGraph(bool on) override;

 private:
  // Moves the clock to `time`, applying on the way every script line whose
  // time has come, each at its own time.
  void AdvanceTo(int64_t time);
  void Apply(const ScriptEvent& event);
  void Shoot();
  void Print(std::string_view cp437);
  void Record(const TraceEvent& event);
  const std::vector<uint8_t>& GameLights() const;

  std::vector<ScriptEvent> script_;
  ReplayOptions options_;
  std::size_t nextEvent_ = 0;
  int64_t now_ = 0;
  bool windowOpen_ = false;
  int shotCount_ = 0;
  std::size_t gamesStarted_ = 0;
  std::size_t lightsGiven_ = 0;  // in the current game
  uint64_t randomState_ = 0;
};

}  // namespace kk::replay
