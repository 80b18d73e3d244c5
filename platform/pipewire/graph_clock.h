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

}  // namespace kk
