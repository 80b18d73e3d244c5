// The replay tool on the real clock, with the real window and the real sound
// of the game: delays and waits for a key take real time, and the script's
// keys enter the type-ahead buffer at their times on the program's own clock,
// as in the virtual replay (replay_backend.h), a clock that here runs with the
// real one in delays and waits and stands while the program works, so that a
// demo plays the same game at its own pace. The screen
// shows in an SDL window and the tones sound on the audio device. The trace
// carries real times, milliseconds with three decimals, and what the
// platform measured: when each delay really ended (delay_end), when each
// frame went to the window system (present), when each tone change left the
// audio callback and at which sample (tone_out).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/real_clock.h"
#include "platform/sdl/display.h"
#include "platform/sdl/input.h"
#include "platform/sdl/speaker.h"
#include "tools/replay/replay_main.h"
#include "tools/replay/scripted_backend.h"

namespace kk::replay {

class RealtimeBackend final : public ScriptedBackend {
 public:
  // With a counter, every trace line carries the count as "allocs".
  RealtimeBackend(std::vector<ScriptEvent> script, ReplayOptions options,
                  AllocationCounter allocations);

  // Opens the audio device and starts the clock.
  void Start();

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
  TraceEvent Event(std::string_view op) const override { return EventAt(RealClock::now(), op); }
  TraceEvent EventAt(RealClock::time_point time, std::string_view op) const;
  // The program's clock: where the virtual replay's would be.
  int64_t NowMs() const override { return clock_; }
  RealTime Since(RealClock::time_point time) const;

  // The program's clock in the delay or wait under way, which began at its
  // time `begin`: that time plus the real time since, but never past `limit`.
  int64_t ClockSince(int64_t begin, int64_t limit) const;
  // Script lines due by the program's time `time`, and the window's events,
  // when there are any.
  void TakeInput(int64_t time);
  // What the waits watch: the window's connection.
  std::span<const int> Watched();
  // The earlier of the next look at a window whose input cannot be watched
  // and the real time at which the script's next line comes due in the delay
  // or wait under way, which began at the program's time `begin` and goes no
  // further than `limit`.
  std::optional<RealClock::time_point> NextWake(int64_t begin, int64_t limit) const;
  // The frame that is due, the audio thread's reports, and the trace onto
  // the disk: the work that is done while a wait runs. Handing a frame over
  // reads the window system's replies, and with them the events that came
  // meanwhile (an uncovered window among them): those are taken, and the
  // frame they make due shown, before the next sleep.
  void CatchUp();
  // True when a frame went out.
  bool PresentFrame();
  void RecordAudio();

  SdlDisplay display_;
  SdlInput input_{display_};
  SdlSpeaker speaker_;
  AllocationCounter allocations_;
  RealClock::time_point start_;
  int64_t clock_ = 0;
  // When the delay or wait under way began, on the real clock.
  RealClock::time_point waitBegan_;
  // The trace's buffer, large enough that lines are only written out in waits.
  std::vector<char> traceBuffer_;
  int watched_ = -1;
};

}  // namespace kk::replay
