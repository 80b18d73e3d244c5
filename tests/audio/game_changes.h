// What the timing tests play on their simulated devices: a game's tone
// changes, the first after the 2000 ms wait before a game, and when each
// was heard.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/tone_stream.h"

namespace kk {

struct Heard {
  uint16_t hz;
  int64_t calledNs;
  int64_t heardNs;
  bool late;
};

inline std::vector<ToneChange> GameChanges() {
  constexpr int64_t kMs = 1'000'000;
  std::vector<ToneChange> changes;
  int64_t at = 2100 * kMs + 123'457;
  for (int i = 0; i < 40; ++i) {
    changes.push_back({static_cast<uint16_t>(420 + 120 * (i % 4)), at});
    at += (11 + 37 * (i % 7)) * kMs + 4'321 * i;
    changes.push_back({0, at});
    at += (20 + 53 * (i % 5)) * kMs;
  }
  return changes;
}

// Expects every change on time and heard within the tolerance of the first
// one's latency; gives that latency.
inline int64_t ExpectOneLatency(const std::vector<Heard>& heard, int64_t toleranceNs) {
  const int64_t latencyNs = heard.front().heardNs - heard.front().calledNs;
  for (const Heard& each : heard) {
    EXPECT_FALSE(each.late) << "called at " << each.calledNs;
    EXPECT_NEAR(static_cast<double>(each.heardNs - each.calledNs), static_cast<double>(latencyNs),
                static_cast<double>(toleranceNs))
        << "called at " << each.calledNs;
  }
  return latencyNs;
}

}  // namespace kk
