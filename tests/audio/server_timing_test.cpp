// The speaker's stream on a simulated sound server that reports how long
// until what is written is heard: every change is heard one fixed latency
// after its call, from the first tone on, whatever the server did while it
// started and however late it asks for the next buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/tone_stream.h"
#include "tests/audio/game_changes.h"

namespace kk {
namespace {

constexpr int kRate = 48000;
constexpr int64_t kMs = 1'000'000;

// The server plays from `startNs` on at `speed` times the steady clock,
// with `outputNs` between its reading a sample and the sample's being
// heard; it asks for `request` samples whenever it holds less than
// `target`, each ask up to `lateNs` late; its reports waver by up to
// `jitterNs`.
struct Server {
  const char* name;
  int64_t startNs;
  double speed;
  int64_t outputNs;
  int64_t target;
  int64_t request;
  int64_t lateNs;
  int64_t jitterNs;
};

void PrintTo(const Server& each, std::ostream* out) { *out << each.name; }

std::vector<Heard> Play(const Server& server, const std::vector<ToneChange>& changes) {
  ToneStream stream(kRate, ToneStream::Timing::FromServer);
  ServerTiming timing(kRate);
  ToneQueue queue;
  std::vector<AudioEvent> events(16);
  std::vector<Heard> heard;
  std::size_t pushed = 0;
  int64_t written = 0;
  uint32_t noise = 4242;
  const int64_t openNs = 5 * kMs;
  auto random = [&noise](int64_t range) {
    noise = noise * 1103515245u + 12345u;
    return static_cast<int64_t>(noise >> 8) % (range + 1);
  };
  // The sample the server reads at a moment, and when a sample is heard.
  const int64_t playsNs = std::max(server.startNs, openNs);
  auto readAt = [&](int64_t ns) {
    return ns < playsNs ? int64_t{0}
                        : static_cast<int64_t>(static_cast<double>(ns - playsNs) * server.speed *
                                               kRate / 1e9);
  };
  auto heardAt = [&](int64_t sample) {
    return playsNs +
           static_cast<int64_t>(static_cast<double>(sample) * 1e9 / kRate / server.speed) +
           server.outputNs;
  };
  const int64_t endNs = changes.back().calledNs + 200 * kMs;
  for (int64_t now = openNs; now < endNs;) {
    const int64_t held = written - readAt(now);
    if (held >= server.target) {
      now +=
          static_cast<int64_t>(static_cast<double>(server.request) * 1e9 / kRate / server.speed) /
          4;
      continue;
    }
    const int64_t asked = now + random(server.lateNs);
    while (pushed < changes.size() && changes[pushed].calledNs <= asked)
      queue.Push(changes[pushed++]);
    const int64_t frames = std::max(server.request, server.target - held);
    const int64_t queuedNs =
        heardAt(written) - asked + random(2 * server.jitterNs) - server.jitterNs;
    std::vector<int16_t> buffer(static_cast<std::size_t>(frames));
    const int64_t fillNs = timing.FillTime(asked, queuedNs, frames);
    // As the speaker's client does.
    if (timing.Settled()) stream.SetTiming(ToneStream::Timing::FromCallbacks);
    const std::size_t count = stream.Fill(buffer, fillNs, queue, events);
    for (std::size_t i = 0; i < count; ++i) {
      if (events[i].kind != AudioEvent::Kind::Change) continue;
      heard.push_back(
          {events[i].hz, events[i].calledNs, heardAt(events[i].sample), events[i].late});
    }
    written += frames;
    now = asked;
  }
  return heard;
}

class ServerTimingOnServers : public testing::TestWithParam<Server> {};

TEST_P(ServerTimingOnServers, EveryChangeIsHeardOneLatencyAfterItsCallFromTheFirstTone) {
  const std::vector<ToneChange> changes = GameChanges();
  const std::vector<Heard> heard = Play(GetParam(), changes);
  ASSERT_EQ(heard.size(), changes.size());
  // Within the spread of a millisecond that the benchmark asks for: what the
  // stream lets stray before it moves in a silence, a drift through a long
  // tone, and what the lower edge of the requests' times leaves of their
  // coming up to a millisecond late.
  const int64_t latencyNs = ExpectOneLatency(heard, kMs * 8 / 10);
  // No more than the server needs: what it holds and plays out, a request
  // that came late, and the room kept.
  const Server& server = GetParam();
  EXPECT_LE(latencyNs, (server.target + server.request) * 1'000'000'000 / kRate + server.outputNs +
                           server.lateNs + server.jitterNs + ToneStream::kMarginNs +
                           ServerTiming::kRoomNs);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerTimingOnServers,
    testing::Values(
        Server{"Exact", 0, 1.0, 1 * kMs, 288, 96, 0, 0},
        // Classic PulseAudio: starts playing two seconds after the stream
        // opened, and its reports waver.
        Server{"StartsLateAndWavers", 1975 * kMs, 1.0, 2 * kMs, 288, 96, 300'000, 150'000},
        // PipeWire's PulseAudio server: a quantum of 256 samples.
        Server{"LargeQuantumSlightlyFast", 0, 1.0003, 5 * kMs, 512, 256, 1 * kMs, 100'000},
        Server{"SlowBy500Ppm", 30 * kMs, 0.9995, 1 * kMs, 288, 96, 200'000, 50'000}),
    [](const testing::TestParamInfo<Server>& param) { return param.param.name; });

TEST(ServerTimingTest, TheLatencyStaysOnceSettledAndTheRequestsTakeOver) {
  ServerTiming timing(kRate);
  int64_t now = 0;
  for (int i = 0; i < ServerTiming::kSettleBuffers; ++i, now += 2 * kMs) {
    EXPECT_FALSE(timing.Settled());
    // Never a moment after the request.
    EXPECT_LE(timing.FillTime(now, (i % 3 == 0 ? 5 : 4) * kMs, 96), now);
  }
  ASSERT_TRUE(timing.Settled());
  const int64_t settled = timing.LatencyNs();
  EXPECT_EQ(settled, 5 * kMs + 2 * kMs + ToneStream::kMarginNs + ServerTiming::kRoomNs);
  // A report far off changes nothing: the requests' own times count.
  EXPECT_EQ(timing.FillTime(now, 30 * kMs, 96), now - ServerTiming::kRoomNs);
  EXPECT_EQ(timing.LatencyNs(), settled);
}

}  // namespace
}  // namespace kk
