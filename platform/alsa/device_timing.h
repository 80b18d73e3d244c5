// For a sound card that says, at a moment of the steady clock, how long
// until the next frame written is heard (ALSA's status: its time stamp and
// delay): the moment to hand ToneStream::Fill so that every change is heard
// one fixed latency after it was made, from the first tone on, however late
// the thread comes round.
//
// Each report gives the moment the stream's first frame was heard, had the
// card played everything since at its rate. A card whose pointer moves a
// period at a time reports late between its steps, never early, so the
// earliest report counts; it may rise by one part in kFloorRise of the time
// since, to follow a card that runs slower than the clock. The latency is the
// most the first buffers needed, with some room, and then stays.
#pragma once

#include <cstdint>

namespace kk {

class DeviceTiming {
 public:
  static constexpr int kStartBuffers = 10;
  static constexpr int64_t kRoomNs = 500'000;
  // A card's crystal strays from the clock by far less than 0.1 %.
  static constexpr int64_t kFloorRise = 1000;

  explicit DeviceTiming(int sampleRate) : rate_(sampleRate) {}

  // heardNs: when the next frame written is heard, by the card's report at
  // nowNs; `frames` are about to be written.
  int64_t FillTime(int64_t nowNs, int64_t heardNs, int64_t frames);
  // The card lost its place (it ran dry, or starts only now): its next
  // report stands as it is.
  void Restart() { restarted_ = true; }
  // 0 before the first buffer.
  int64_t LatencyNs() const { return latencyNs_; }

 private:
  int64_t DurationNs(int64_t frames) const;

  int rate_;
  int buffers_ = 0;
  bool restarted_ = true;
  int64_t written_ = 0;
  int64_t originNs_ = 0;  // when frame 0 was heard, by the earliest report
  int64_t lastNs_ = 0;
  int64_t latencyNs_ = 0;
};

}  // namespace kk
