/*
 * Plays a script against the real window and speaker while keeping a separate program clock in
 * whole milliseconds. Delays and key waits note their real start in waitBegan_, then alternate
 * between taking due script lines, catching up on frames and trace, and sleeping until the next
 * wake time. The program clock moves only there, so time the program spends working never shifts a
 * script line against it. Start has to run before the game does, as it opens the speaker and sets
 * time 0 of the trace.
 */
#include "tools/replay/realtime_backend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/sdl/core.h"

namespace kk::replay {
namespace {

using real_clock::kLookInterval;

constexpr std::size_t kTraceBufferSize = 1 << 20;

}  // namespace

RealtimeBackend::RealtimeBackend(std::vector<ScriptEvent> script, ReplayOptions options,
                                 AllocationCounter allocations)
    : ScriptedBackend(std::move(script), std::move(options)),
      allocations_(allocations),
      start_(RealClock::now()) {
  // The C library wants setvbuf before any other operation on the stream, hence the constructor.
  // The buffer is a member because the stream goes on using it after this returns.
  if (Options().trace != nullptr) {
    traceBuffer_.resize(kTraceBufferSize);
    std::setvbuf(Options().trace, traceBuffer_.data(), _IOFBF, traceBuffer_.size());
  }
}

void RealtimeBackend::Start() {
  UseFineTimerSlack();
  StartSdl();
  speaker_.KeepEvents();
  speaker_.Open([](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  });
  // As the game does: the window is ready before the title screen.
  if (Options().graphics) display_.Prepare();
  // Set again after the devices are open, so that their start-up time does not count in the trace.
  start_ = RealClock::now();
  Record(Event("audio")
             .Text("driver", speaker_.DriverName())
             .Int("rate", speaker_.SampleRate())
             .Int("frames", speaker_.BufferFrames())
             // The steady clock's own reading at time 0, to line the trace up
             // with what was measured outside the program.
             .Int("clock_ns",
                  std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch())
                      .count()));
}

TraceEvent RealtimeBackend::EventAt(RealClock::time_point time, std::string_view op) const {
  TraceEvent event(Since(time), op);
  if (allocations_ != nullptr) event.Int("allocs", static_cast<int64_t>(allocations_()));
  return event;
}

// Fractions of a microsecond are dropped: 1,234,567 ns after the start gives 1234. A moment before
// the start comes out negative.
RealTime RealtimeBackend::Since(RealClock::time_point time) const {
  return RealTime{std::chrono::duration_cast<std::chrono::microseconds>(time - start_).count()};
}

bool RealtimeBackend::OpenGraphics() {
  windowOpen_ = Options().graphics && display_.Open();
  if (windowOpen_) {
    Record(Event("window")
               .Int("width", display_.WindowWidth())
               .Int("height", display_.WindowHeight()));
  }
  return windowOpen_;
}

void RealtimeBackend::CloseGraphics() {
  // The shot has to be taken while the window still counts as open; without a window there is
  // none.
  if (windowOpen_) Shoot();
  display_.Close();
  windowOpen_ = false;
}

void RealtimeBackend::ScreenChanged() { display_.ScreenChanged(); }

// With the clock at 1000, a delay of 50 ends at 1050, and a script line for 1020 is taken once 20
// ms have really passed. waitBegan_ must be set before the first wake time is worked out, since
// ClockSince and NextWake both count from it.
void RealtimeBackend::Delay(uint16_t ms) {
  const RealClock::time_point start = RealClock::now();
  waitBegan_ = start;
  Record(EventAt(start, "delay").Int("ms", ms));
  const int64_t begin = clock_;
  const int64_t end = clock_ + ms;
  TakeInput(begin);
  CatchUp();
  WaitOutDelay(
      start + std::chrono::milliseconds(ms), Watched(),
      [this, begin, end] { return NextWake(begin, end); },
      [this, begin, end] { TakeInput(ClockSince(begin, end)); }, [this] { CatchUp(); });
  // Every line up to the delay's end is in by its end, however late it came.
  TakeInput(end);
  // The clock gets the nominal end and not the measured one, so a late wake-up never adds up over
  // many delays.
  clock_ = end;
  Record(Event("delay_end").Int("ms", ms));
}

void RealtimeBackend::WaitForKey() {
  TakeInput(clock_);
  CatchUp();
  if (KeyOrRequestPending()) return;
  const int64_t waitStart = clock_;
  if (windowOpen_) Shoot();
  waitBegan_ = RealClock::now();
  for (;;) {
    // As the virtual replay does, the clock goes to the next line's time
    // once that comes, and no further.
    const ScriptEvent* next = NextLine();
    // ClockSince is capped at the line's time, so equality means that the time has come. From 1000
    // with a line at 1200, 150 ms give 1150 and the clock stays; 203 ms give 1200 and it moves.
    // Lines up to the clock were taken before, so this never sets it back.
    if (next != nullptr && ClockSince(waitStart, next->time) == next->time) {
      clock_ = next->time;
    }
    TakeInput(clock_);
    CatchUp();
    if (KeyOrRequestPending()) return;
    if (next == nullptr) OutOfKeys(waitStart);
    SleepUntilInput(Watched(), NextWake(waitStart, next->time));
  }
}

void RealtimeBackend::Poll() { TakeInput(clock_); }

// The trace gives the very moment the speaker was handed, so that tone
// lengths in the stream can be checked against it to the sample.
void RealtimeBackend::ToneOn(uint16_t hz) {
  const RealClock::time_point now = RealClock::now();
  speaker_.ToneOn(hz, now);
  Record(EventAt(now, "tone").Int("hz", hz));
}

void RealtimeBackend::ToneOff() {
  const RealClock::time_point now = RealClock::now();
  speaker_.ToneOff(now);
  Record(EventAt(now, "tone_off"));
}

void RealtimeBackend::Shutdown(int status) {
  Record(Event("exit").Int("status", status));
  // Drains the tone reports still queued, and the figures below are read too, before EndSdl ends
  // the speaker.
  RecordAudio();
  // What a sound server granted, and the latency the stream kept.
  Record(Event("audio_end")
             .Int("frames", speaker_.BufferFrames())
             .Int("target_frames", speaker_.TargetFrames())
             .Int("latency_ns", speaker_.LatencyNs())
             .Text("priority", speaker_.AudioThreadPriority()));
  EndSdl(speaker_, display_);
  FinishOutput();
}

// Rounds down to whole milliseconds, so a line is not due early: begun at 1000 with limit 1050,
// 20.7 ms give 1020 and 80 ms give 1050.
int64_t RealtimeBackend::ClockSince(int64_t begin, int64_t limit) const {
  const auto ran = std::chrono::floor<std::chrono::milliseconds>(RealClock::now() - waitBegan_);
  return std::min(limit, begin + ran.count());
}

// Lines are applied in script order up to and including the given time; the first later one stops
// the loop.
void RealtimeBackend::TakeInput(int64_t time) {
  while (const ScriptEvent* next = NextLine()) {
    if (next->time > time) break;
    ApplyNextLine();
  }
  if (display_.EventsMayBeUnseen() || InputWaiting(Watched())) input_.Pump();
}

// The span points at the member watched_, so it stays valid after the return. The descriptor is
// asked for afresh on each call.
std::span<const int> RealtimeBackend::Watched() {
  watched_ = display_.ConnectionDescriptor();
  return std::span<const int>(&watched_, 1);
}

std::optional<RealClock::time_point> RealtimeBackend::NextWake(int64_t begin, int64_t limit) const {
  const std::optional<RealClock::time_point> look = display_.LookTime(kLookInterval);
  const ScriptEvent* next = NextLine();
  if (next == nullptr || next->time > limit) return look;
  // The line's distance from the wait's beginning is laid onto the real clock: begun at 1000, a
  // line for 1020 wakes 20 ms after waitBegan_.
  return Earliest(look, waitBegan_ + std::chrono::milliseconds(next->time - begin));
}

void RealtimeBackend::CatchUp() {
  PresentAndPump(display_, input_, [this] { return PresentFrame(); });
  RecordAudio();
  // Flushed here, during waits, so that disk writes stay out of the program's working time unless
  // the buffer fills.
  if (Options().trace != nullptr) std::fflush(Options().trace);
}

bool RealtimeBackend::PresentFrame() {
  // Read before Present, so that the difference afterwards covers that call alone and not the
  // trace line built after it.
  const uint64_t allocationsBefore = allocations_ != nullptr ? allocations_() : 0;
  if (!display_.Present()) return false;
  const SdlDisplay::PresentTiming& frame = display_.LastPresent();
  TraceEvent event = EventAt(frame.shown, "present");
  event.Time("changed", Since(frame.changed)).Int("pixels", frame.windowPixels);
  // What the window system's client library took for itself.
  if (allocations_ != nullptr) {
    event.Int("present_allocs", static_cast<int64_t>(allocations_() - allocationsBefore));
  }
  Record(event);
  return true;
}

// Reports carry the time the sound left but are written when drained, so these lines can stand
// after trace lines with later times. The nanosecond counts are taken as readings of the real
// clock since its epoch.
void RealtimeBackend::RecordAudio() {
  AudioEvent audio;
  while (speaker_.TakeEvent(audio)) {
    const auto left = RealClock::time_point(std::chrono::nanoseconds(audio.leftNs));
    if (audio.kind == AudioEvent::Kind::Shift) {
      Record(EventAt(left, "audio_shift").Int("sample", audio.sample).Int("ns", audio.shiftNs));
      continue;
    }
    const auto called = RealClock::time_point(std::chrono::nanoseconds(audio.calledNs));
    Record(EventAt(left, "tone_out")
               .Int("hz", audio.hz)
               .Time("called", Since(called))
               .Int("sample", audio.sample)
               .Bool("late", audio.late));
  }
}

}  // namespace kk::replay
