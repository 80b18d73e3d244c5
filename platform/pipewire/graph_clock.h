// PipeWire's timing report of a stream, as plain numbers, and what it says
// of the buffer being filled: when its first sample is heard. The report
// was taken at the graph cycle's start (`nowNs`, the monotonic clock, the
// steady clock's own); `delay` is how long, in the graph's ticks, until a
// sample handed over in that cycle reaches the device; `queued` (in the
// stream's frames, as this client counts its buffers) and `buffered` (the
// converter's frames) come before it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/tone_stream.h"

namespace kk {

struct GraphClock {
  int64_t nowNs = 0;
  uint32_t rateNum = 0;  // a tick is rateNum / rateDenom seconds
  uint32_t rateDenom = 0;
  int64_t delay = 0;
  uint64_t queued = 0;
  uint64_t buffered = 0;
};

// How long after fillNs the first sample of the buffer filled then is
// heard, for a stream of streamRate frames a second; none while the report
// has no graph rate (before the stream's first cycle).
std::optional<int64_t> HeardAfterNs(const GraphClock& clock, int64_t fillNs, int streamRate);

// ServerTiming for the graph's report: the latency settles as there, but
// the report is followed all along (ToneStream::Timing::FromServer), since
// it is the graph's own clock, the cycle's start as its driver had it: a
// driver that comes late and plays everything later from then on says so
// there, and the stream follows it in the next silence.
class GraphTiming {
 public:
  explicit GraphTiming(int sampleRate) : rate_(sampleRate), settling_(sampleRate) {}

  // As ServerTiming::FillTime, with heardAfterNs from HeardAfterNs.
  int64_t FillTime(int64_t nowNs, int64_t heardAfterNs, int64_t frames);
  int64_t LatencyNs() const { return settling_.LatencyNs(); }

 private:
  int rate_;
  ServerTiming settling_;
};

}  // namespace kk
