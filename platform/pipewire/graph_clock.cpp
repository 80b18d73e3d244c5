/*
 * Turns a graph report into the delay until a buffer is heard, and that into the time to fill for.
 */
#include "platform/pipewire/graph_clock.h"

#include <algorithm>

namespace kk {
namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;

// count / rate seconds, in steps that keep the product small.
int64_t Nanoseconds(int64_t count, int64_t rate) {
  // Count 1500 at rate 1000 gives 1 s plus 500 ms.
  return count / rate * kNsPerSecond + count % rate * kNsPerSecond / rate;
}

}  // namespace

std::optional<int64_t> HeardAfterNs(const GraphClock& clock, int64_t fillNs, int streamRate) {
  if (clock.rateNum == 0 || clock.rateDenom == 0 || streamRate <= 0) return std::nullopt;
  const int64_t delayNs = Nanoseconds(clock.delay * clock.rateNum, clock.rateDenom);
  const int64_t aheadNs =
      Nanoseconds(static_cast<int64_t>(clock.queued + clock.buffered), streamRate);
  return clock.nowNs + delayNs + aheadNs - fillNs;
}

int64_t GraphTiming::FillTime(int64_t nowNs, int64_t heardAfterNs, int64_t frames) {
  if (!settling_.Settled()) return settling_.FillTime(nowNs, heardAfterNs, frames);
  const int64_t needNs = heardAfterNs + Nanoseconds(frames, rate_) + ToneStream::kMarginNs;
  // Needing 30 ms with 40 ms settled gives 10 ms before now; a need above the latency is capped at
  // now.
  return std::min(nowNs, nowNs + needNs - settling_.LatencyNs());
}

}  // namespace kk
