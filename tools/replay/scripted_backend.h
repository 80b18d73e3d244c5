// What the two replay backends share: the script and its keys, the fixed
// lights, the text lines on standard output, the screenshots and the trace.
// The virtual-clock backend (replay_backend.h) and the real-clock one
// (realtime_backend.h) differ in time, screen and sound.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "demo/fixed_lights.h"
#include "demo/script.h"
#include "platform/backend.h"
#include "platform/observer.h"
#include "tools/replay/trace.h"

namespace kk::replay {

struct ReplayOptions {
  // The lights 1-4 to give, one list per game; a list repeats when it runs
  // out and the last one serves the later games. Empty: random lights.
  LightLists lights;
  bool graphics = true;
  std::filesystem::path shotsDir;  // empty: no screenshots
  std::FILE* trace = nullptr;      // JSON Lines, or no trace
};

class ScriptedBackend : public Backend {
 public:
  void ClearText() override;
  void WriteTextLine(std::string_view cp437) override;
  void WriteStdoutLine(std::string_view text) override;

  void Randomize() override;
  int Random(int range) override;

  // What the trace records of the program's operations, to be set as the
  // observer beside the backend.
  Observer& Trace() { return trace_; }

 protected:
  ScriptedBackend(std::vector<ScriptEvent> script, ReplayOptions options);

  // A trace event stamped with the backend's time now.
  virtual TraceEvent Event(std::string_view op) const = 0;
  // Whole milliseconds since the start.
  virtual int64_t NowMs() const = 0;

  void Record(const TraceEvent& event);
  // The next script line not yet applied, or null.
  const ScriptEvent* NextLine() const;
  // Applies the next script line.
  void ApplyNextLine();
  void Shoot();
  // A key read that would wait for ever, begun at waitStart, ends the run.
  [[noreturn]] static void OutOfKeys(int64_t waitStart);
  // Flushes the trace and standard output; output lost ends the run with a
  // message and status 74 instead of the program's.
  void FinishOutput() const;

  const ReplayOptions& Options() const { return options_; }
  bool windowOpen_ = false;

 private:
  class TraceObserver final : public Observer {
   public:
    explicit TraceObserver(ScriptedBackend& backend) : backend_(backend) {}

    void OnKeyRead(uint8_t code) override;
    void OnPalette(int index, int color) override;
    void OnPaletteAll(const uint8_t (&colors)[16]) override;
    void OnText(int x, int y, int color, int size, std::string_view text) override;
    void OnClearDevice() override;
    void OnGraph(bool on) override;

   private:
    ScriptedBackend& backend_;
  };

  void Print(std::string_view cp437);

  std::vector<ScriptEvent> script_;
  ReplayOptions options_;
  std::size_t nextLine_ = 0;
  int shotCount_ = 0;
  FixedLights fixedLights_;
  uint64_t randomState_ = 0;
  TraceObserver trace_{*this};
};

}  // namespace kk::replay
