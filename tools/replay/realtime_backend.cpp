#include "tools/replay/realtime_backend.h"

#include <SDL.h>

#include <utility>

namespace kk::replay {
namespace {

using real_clock::kKeyWaitSlice;
using real_clock::kRoomForAFrame;

constexpr std::size_t kTraceBufferSize = 1 << 20;

}  // namespace

RealtimeBackend::RealtimeBackend(std::vector<ScriptEvent> script, ReplayOptions options,
                                 AllocationCounter allocations)
    : ScriptedBackend(std::move(script), std::move(options)),
      allocations_(allocations),
      start_(RealClock::now()) {
  if (Options().trace != nullptr) {
    traceBuffer_.resize(kTraceBufferSize);
    std::setvbuf(Options().trace, traceBuffer_.data(), _IOFBF, traceBuffer_.size());
  }
}

void RealtimeBackend::Start() {
  UseFineTimerSlack();
  // Ctrl+C in the terminal ends the run as a signal does, not as a quit.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_Init(0);
  speaker_.KeepEvents();
  speaker_.Open();
  start_ = RealClock::now();
  Record(
      Event("audio")
          .Text("driver", SDL_GetCurrentAudioDriver() != nullptr ? SDL_GetCurrentAudioDriver() : "")
          .Int("rate", speaker_.SampleRate())
          .Int("frames", speaker_.BufferFrames()));
}

TraceEvent RealtimeBackend::EventAt(RealClock::time_point time, std::string_view op) const {
  TraceEvent event(Since(time), op);
  if (allocations_ != nullptr) event.Int("allocs", static_cast<int64_t>(allocations_()));
  return event;
}

int64_t RealtimeBackend::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(RealClock::now() - start_).count();
}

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
  if (windowOpen_) Shoot();
  display_.Close();
  windowOpen_ = false;
}

void RealtimeBackend::ScreenChanged() { display_.ScreenChanged(); }

void RealtimeBackend::Delay(uint16_t ms) {
  const RealClock::time_point start = RealClock::now();
  Record(EventAt(start, "delay").Int("ms", ms));
  CatchUp();
  WaitUntil(start + std::chrono::milliseconds(ms), [this](RealClock::duration left) {
    Pump();
    if (left > kRoomForAFrame) CatchUp();
  });
  Record(Event("delay_end").Int("ms", ms));
}

void RealtimeBackend::WaitForKey() {
  CatchUp();
  Pump();
  if (KeyOrRequestPending()) return;
  const int64_t waitStart = NowMs();
  if (windowOpen_) Shoot();
  for (;;) {
    Pump();
    if (KeyOrRequestPending()) return;
    const ScriptEvent* next = NextLine();
    if (next == nullptr) OutOfKeys(waitStart);
    const auto nextTime = start_ + std::chrono::milliseconds(next->time);
    SleepFor(std::min<RealClock::duration>(nextTime - RealClock::now(), kKeyWaitSlice));
    CatchUp();
  }
}

void RealtimeBackend::Poll() { Pump(); }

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
  RecordAudio();
  speaker_.ToneOff();
  speaker_.Close();
  display_.Close();
  // As in the game's own backend: a lost window is left alone.
  if (!display_.Lost()) SDL_Quit();
  if (Options().trace != nullptr) std::fflush(Options().trace);
  std::fflush(stdout);
}

void RealtimeBackend::Pump() {
  while (const ScriptEvent* next = NextLine()) {
    if (next->time > NowMs()) break;
    ApplyNextLine();
  }
  input_.Pump();
}

void RealtimeBackend::CatchUp() {
  PresentFrame();
  RecordAudio();
  if (Options().trace != nullptr) std::fflush(Options().trace);
}

void RealtimeBackend::PresentFrame() {
  const uint64_t allocationsBefore = allocations_ != nullptr ? allocations_() : 0;
  if (!display_.Present()) return;
  const SdlDisplay::PresentTiming& frame = display_.LastPresent();
  TraceEvent event = EventAt(frame.shown, "present");
  event.Time("changed", Since(frame.changed)).Int("pixels", frame.windowPixels);
  // What the window system's client library took for itself.
  if (allocations_ != nullptr) {
    event.Int("present_allocs", static_cast<int64_t>(allocations_() - allocationsBefore));
  }
  Record(event);
}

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
