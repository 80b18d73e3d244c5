// The speaker's sound as a stream of samples. Every tone change carries the
// steady-clock time it was made, and the stream puts it at the sample of
// that time plus one constant latency: a tone lasts in the stream exactly as
// long as between its calls, to within a sample, whatever the buffer size
// and however late the audio thread comes round.
//
// The relation between sample positions and the clock is set at the first
// buffer: the newest sample of a buffer stands for a moment kMargin before
// the buffer is filled, so every change made up to then is known. Devices
// drift from the steady clock (a file device by a per cent or so), and come
// round early or late. The lead of every buffer is watched through its lower
// edge, which follows an early buffer at once and a late one only slowly,
// but keeps up with a drift of up to kFloorRise. When that edge strays
// further than kTolerance from the margin, the relation is moved to fit
// again, but only while the speaker is silent with no change pending: a tone
// is never stretched or cut, only a silence is. Within a tone a slow device
// falls behind (the change that ends it comes out later), a fast one eats
// into the margin: up to 800 parts per million keeps a 500 ms tone in time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/spsc_ring.h"

namespace kk {

// The timer divides its 1193181 Hz clock by a whole number, so 420 Hz sounds
// at 1193181 / 2840 = 420.13 Hz. hz is above 0.
inline double SpeakerFrequency(uint16_t hz) {
  constexpr uint32_t kTimerClockHz = 1193181;
  return static_cast<double>(kTimerClockHz) / static_cast<double>(kTimerClockHz / hz);
}

// A tone change as the game made it: hz 0 is silence.
struct ToneChange {
  uint16_t hz = 0;
  int64_t calledNs = 0;  // steady clock
};

// What the stream did, for whoever measures it.
struct AudioEvent {
  enum class Kind : uint8_t { Change, Shift };
  Kind kind = Kind::Change;
  uint16_t hz = 0;
  bool late = false;     // came after its sample had gone: put at the buffer's start
  int64_t calledNs = 0;  // Change: when it was made
  int64_t sample = 0;    // Change: where it landed; Shift: the buffer it came in
  int64_t shiftNs = 0;   // Shift: how far the relation moved (later is positive)
  int64_t leftNs = 0;    // when the buffer holding it left the callback
};

// What the audio thread did, for whoever measures it.
using AudioEvents = SpscRing<AudioEvent, 1024>;

// A buffer's events to whoever measures, each stamped with the moment the
// buffer left the audio thread.
inline void PassEvents(std::span<AudioEvent> events, int64_t leftNs, AudioEvents& to) {
  for (AudioEvent& event : events) {
    event.leftNs = leftNs;
    to.Push(event);
  }
}

// The changes from the game's thread to the audio thread. If the ring is
// ever full, the newest tone is kept aside and comes as soon as there is
// room.
class ToneQueue {
 public:
  void Push(ToneChange change);
  const ToneChange* Peek() const { return ring_.Peek(); }
  void Drop() { ring_.Drop(); }
  // The tone kept aside when the ring was full, once.
  bool TakeOverflow(uint16_t& hz);

 private:
  SpscRing<ToneChange, 256> ring_;
  std::atomic<bool> overflowed_{false};
  std::atomic<uint16_t> latestHz_{0};
};

class ToneStream {
 public:
  static constexpr int64_t kMarginNs = 400'000;
  static constexpr int64_t kToleranceNs = 150'000;
  static constexpr int64_t kFloorRise = 50;            // one part in 50: 2 %
  static constexpr int64_t kServerSmoothing = 16;      // buffers
  static constexpr int64_t kServerJumpNs = 2'000'000;  // beyond any wavering
  static constexpr int16_t kAmplitude = 6554;  // a fifth of full scale: loud enough, not harsh

  // A device that only calls back is watched as above. A server's own
  // timing (ServerTiming) is taken as it is: the relation follows it in the
  // next silence, however far it strays, since a server that stops playing
  // for a while, as one does while it starts, moves its samples on by so
  // much.
  enum class Timing : uint8_t { FromCallbacks, FromServer };

  explicit ToneStream(int sampleRate, Timing timing = Timing::FromCallbacks)
      : rate_(sampleRate), timing_(timing) {}
  void SetTiming(Timing timing) { timing_ = timing; }

  // Fills the next buffer, at steady-clock time nowNs, taking the changes
  // that fall into it. Returns how many of its events went into `events`.
  std::size_t Fill(std::span<int16_t> samples, int64_t nowNs, ToneQueue& changes,
                   std::span<AudioEvent> events);

  int SampleRate() const { return rate_; }

 private:
  // The first sample at or after the moment; -1 before the stream began.
  int64_t SampleAt(int64_t ns) const;
  int64_t DurationNs(int64_t samples) const;
  void WatchDrift(int64_t nowNs, int64_t leadNs);
  void Play(std::span<int16_t> samples, std::size_t from, std::size_t to);
  void SetTone(uint16_t hz);

  int rate_;
  Timing timing_;
  bool anchored_ = false;
  int64_t originNs_ = 0;  // the moment sample 0 stands for
  int64_t position_ = 0;  // samples filled so far
  int64_t lastFillNs_ = 0;
  int64_t leadFloorNs_ = 0;
  uint16_t hz_ = 0;
  // A 32-bit phase whose top bit is the wave; it runs on through every
  // change, so a new tone joins the old one without a click.
  uint32_t phase_ = 0;
  uint32_t phaseStep_ = 0;
};

// For a sound server that says how long until the next sample written is
// heard: the moment to hand ToneStream::Fill so that every change is heard
// one fixed latency after it was made, from the first tone on, whenever the
// thread comes round. That latency is the longest the server needs while
// the stream settles (what it still holds, the buffer and the stream's
// margin), with some room, and then stays. While the stream settles the
// stream follows the reports (ToneStream::Timing::FromServer); once it has,
// the server's requests, which come at the pace of its output: a server's
// report may drift from what it plays (PipeWire's PulseAudio server's by a
// quantum and more in a game), its requests do not.
class ServerTiming {
 public:
  // Counted in buffers, since a server may ask for none for a while as it
  // starts; the first few come before it plays: not its steady state.
  static constexpr int kStartBuffers = 10;
  static constexpr int kSettleBuffers = 250;
  static constexpr int64_t kRoomNs = 500'000;

  explicit ServerTiming(int sampleRate) : rate_(sampleRate) {}

  // queuedNs: how long until the first sample of a buffer of `frames`
  // samples, filled at nowNs, is heard.
  int64_t FillTime(int64_t nowNs, int64_t queuedNs, int64_t frames);
  // 0 before the first buffer.
  int64_t LatencyNs() const { return latencyNs_; }
  // From then on the stream follows the requests (Timing::FromCallbacks).
  bool Settled() const { return buffers_ >= kSettleBuffers; }

 private:
  int rate_;
  int buffers_ = 0;
  int64_t latencyNs_ = 0;
  int64_t settledNs_ = 0;  // the longest need seen after the start
};

}  // namespace kk
