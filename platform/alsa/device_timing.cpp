#include "platform/alsa/device_timing.h"

#include <algorithm>

#include "platform/tone_stream.h"

namespace kk {

int64_t DeviceTiming::DurationNs(int64_t frames) const {
  constexpr int64_t kNsPerSecond = 1'000'000'000;
  return frames / rate_ * kNsPerSecond + frames % rate_ * kNsPerSecond / rate_;
}

int64_t DeviceTiming::FillTime(int64_t nowNs, int64_t heardNs, int64_t frames) {
  const int64_t reportedNs = heardNs - DurationNs(written_);
  if (restarted_) {
    originNs_ = reportedNs;
    restarted_ = false;
  } else {
    originNs_ = std::min(reportedNs, originNs_ + (nowNs - lastNs_) / kFloorRise);
  }
  lastNs_ = nowNs;
  written_ += frames;
  // The buffer's newest frame is heard at endNs and stands for the moment a
  // latency before; the stream puts that at the moment it is handed less
  // its margin, which must not be after nowNs.
  const int64_t endNs = originNs_ + DurationNs(written_);
  const int64_t needNs = endNs - nowNs + ToneStream::kMarginNs;
  if (buffers_ < kStartBuffers) {
    latencyNs_ = std::max(latencyNs_, needNs + kRoomNs);
    ++buffers_;
  }
  return std::min(nowNs, endNs + ToneStream::kMarginNs - latencyNs_);
}

}  // namespace kk
