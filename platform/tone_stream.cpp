#include "platform/tone_stream.h"

#include <algorithm>
#include <cmath>

namespace kk {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
// A step beyond the sample rate wraps round, which is what sampling such a
// wave gives.
uint32_t PhaseStep(uint16_t hz, int rate) {
  if (hz == 0) return 0;
  const double step = std::round(SpeakerFrequency(hz) / rate * 4294967296.0);
  return static_cast<uint32_t>(static_cast<uint64_t>(step));
}

}  // namespace

void ToneQueue::Push(ToneChange change) {
  latestHz_.store(change.hz, std::memory_order_relaxed);
  if (!ring_.Push(change)) overflowed_.store(true, std::memory_order_release);
}

bool ToneQueue::TakeOverflow(uint16_t& hz) {
  if (!overflowed_.exchange(false, std::memory_order_acquire)) return false;
  hz = latestHz_.load(std::memory_order_relaxed);
  return true;
}

int64_t ToneStream::SampleAt(int64_t ns) const {
  const int64_t since = ns - originNs_;
  if (since < 0) return -1;
  const int64_t seconds = since / kNsPerSecond;
  const int64_t rest = since % kNsPerSecond;
  return seconds * rate_ + rest * rate_ / kNsPerSecond;
}

int64_t ToneStream::DurationNs(int64_t samples) const {
  return samples / rate_ * kNsPerSecond + samples % rate_ * kNsPerSecond / rate_;
}

void ToneStream::WatchDrift(int64_t nowNs, int64_t leadNs) {
  // A server's report wavers by a fraction of a millisecond from buffer to
  // buffer; the average over a few tens of milliseconds does not.
  if (timing_ == Timing::FromServer) {
    const int64_t change = leadNs - leadFloorNs_;
    leadFloorNs_ =
        std::llabs(change) > kServerJumpNs ? leadNs : leadFloorNs_ + change / kServerSmoothing;
  } else {
    leadFloorNs_ = std::min(leadNs, leadFloorNs_ + (nowNs - lastFillNs_) / kFloorRise);
  }
  lastFillNs_ = nowNs;
}

std::size_t ToneStream::Fill(std::span<int16_t> samples, int64_t nowNs, ToneQueue& changes,
                             std::span<AudioEvent> events) {
  const auto count = static_cast<int64_t>(samples.size());
  std::size_t eventCount = 0;
  auto report = [&](const AudioEvent& event) {
    if (eventCount < events.size()) events[eventCount++] = event;
  };

  if (!anchored_) {
    anchored_ = true;
    originNs_ = nowNs - kMarginNs - DurationNs(count);
    lastFillNs_ = nowNs;
    leadFloorNs_ = kMarginNs;
  }
  // How long before now the newest sample of this buffer stands for.
  WatchDrift(nowNs, nowNs - originNs_ - DurationNs(position_ + count));
  const int64_t strayNs = leadFloorNs_ - kMarginNs;
  if (std::llabs(strayNs) > kToleranceNs && hz_ == 0 && changes.Peek() == nullptr) {
    originNs_ += strayNs;
    leadFloorNs_ -= strayNs;
    report({.kind = AudioEvent::Kind::Shift, .sample = position_, .shiftNs = strayNs});
  }

  int64_t filled = 0;
  while (const ToneChange* change = changes.Peek()) {
    const int64_t at = SampleAt(change->calledNs) - position_;
    if (at >= count) break;
    const bool late = at < filled;
    const int64_t start = std::max(at, filled);
    Play(samples, static_cast<std::size_t>(filled), static_cast<std::size_t>(start));
    filled = start;
    SetTone(change->hz);
    report({.kind = AudioEvent::Kind::Change,
            .hz = change->hz,
            .late = late,
            .calledNs = change->calledNs,
            .sample = position_ + start});
    changes.Drop();
  }
  uint16_t overflowHz = 0;
  if (changes.TakeOverflow(overflowHz)) {
    SetTone(overflowHz);
    report({.kind = AudioEvent::Kind::Change,
            .hz = overflowHz,
            .late = true,
            .calledNs = nowNs,
            .sample = position_ + filled});
  }
  Play(samples, static_cast<std::size_t>(filled), samples.size());
  position_ += count;
  return eventCount;
}

void ToneStream::SetTone(uint16_t hz) {
  hz_ = hz;
  phaseStep_ = PhaseStep(hz, rate_);
}

void ToneStream::Play(std::span<int16_t> samples, std::size_t from, std::size_t to) {
  if (phaseStep_ == 0) {
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(from),
              samples.begin() + static_cast<std::ptrdiff_t>(to), int16_t{0});
    return;
  }
  for (std::size_t i = from; i < to; ++i) {
    samples[i] = (phase_ & 0x80000000u) != 0 ? static_cast<int16_t>(-kAmplitude) : kAmplitude;
    phase_ += phaseStep_;
  }
}

int64_t ServerTiming::FillTime(int64_t nowNs, int64_t queuedNs, int64_t frames) {
  const int64_t bufferNs = frames / rate_ * kNsPerSecond + frames % rate_ * kNsPerSecond / rate_;
  // The newest sample of the buffer, heard at nowNs + queuedNs + bufferNs,
  // stands for the moment a latency before; the stream puts it at the
  // moment it is handed less its margin, which must not be after nowNs.
  const int64_t needNs = queuedNs + bufferNs + ToneStream::kMarginNs;
  // The requests that asked the most while settling stand at the margin.
  if (Settled()) return nowNs - kRoomNs;
  if (buffers_ < kStartBuffers) {
    latencyNs_ = std::max(latencyNs_, needNs);
  } else if (buffers_ < kSettleBuffers) {
    settledNs_ = std::max(settledNs_, needNs);
    latencyNs_ = settledNs_ + kRoomNs;
  }
  buffers_ = std::min(buffers_ + 1, kSettleBuffers);
  return std::min(nowNs, nowNs + needNs - latencyNs_);
}

}  // namespace kk
