// The speaker's stream on a simulated sound card that reports, with a time
// stamp, how many frames are queued before the next one written: every
// change is heard one fixed latency after its call, from the first tone on,
// whether the card's pointer moves a frame or a period at a time, runs a
// little slow, or the thread comes round late.
#include "platform/alsa/device_timing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/tone_stream.h"
#include "tests/audio/game_changes.h"

namespace kk {
namespace {

constexpr int kRate = 48000;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kBuffer = 288;
constexpr int64_t kPeriod = 96;

// The card plays at `speed` times the steady clock; its pointer moves
// `step` frames at a time; the thread wakes up to `lateNs` after the card
// has a period free.
struct Card {
  const char* name;
  double speed;
  int64_t step;
  int64_t lateNs;
};

void PrintTo(const Card& each, std::ostream* out) { *out << each.name; }

std::vector<Heard> Play(const Card& card, const std::vector<ToneChange>& changes) {
  ToneStream stream(kRate, ToneStream::Timing::FromServer);
  DeviceTiming timing(kRate);
  ToneQueue queue;
  std::vector<AudioEvent> events(16);
  std::vector<Heard> heard;
  std::size_t pushed = 0;
  uint32_t noise = 4242;
  auto random = [&noise](int64_t range) {
    noise = noise * 1103515245u + 12345u;
    return static_cast<int64_t>(noise >> 8) % (range + 1);
  };
  const double framesPerNs = card.speed * kRate / 1e9;
  const int64_t startNs = 7 * kMs;
  auto heardAt = [&](int64_t frame) {
    return startNs + static_cast<int64_t>(static_cast<double>(frame) / framesPerNs);
  };
  int64_t written = 0;
  const int64_t endNs = changes.back().calledNs + 200 * kMs;
  for (int64_t now = startNs; now < endNs;) {
    while (pushed < changes.size() && changes[pushed].calledNs <= now) {
      queue.Push(changes[pushed++]);
    }
    const bool running = written > 0;
    const int64_t played =
        running ? static_cast<int64_t>(static_cast<double>(now - startNs) * framesPerNs) /
                      card.step * card.step
                : 0;
    const int64_t delay = written - played;
    const int64_t frames = kBuffer - delay;
    std::vector<int16_t> buffer(static_cast<std::size_t>(frames));
    const int64_t fillNs = timing.FillTime(now, now + delay * 1'000'000'000 / kRate, frames);
    const std::size_t count = stream.Fill(buffer, fillNs, queue, events);
    for (std::size_t i = 0; i < count; ++i) {
      if (events[i].kind != AudioEvent::Kind::Change) continue;
      heard.push_back(
          {events[i].hz, events[i].calledNs, heardAt(events[i].sample), events[i].late});
    }
    // As the client does: a card that starts with this buffer reports its
    // real place from the next one on.
    if (!running) timing.Restart();
    written += frames;
    now = heardAt(written - kBuffer + kPeriod) + random(card.lateNs);
  }
  return heard;
}

class DeviceTimingOnCards : public testing::TestWithParam<Card> {};

TEST_P(DeviceTimingOnCards, EveryChangeIsHeardOneLatencyAfterItsCallFromTheFirstTone) {
  const std::vector<ToneChange> changes = GameChanges();
  const std::vector<Heard> heard = Play(GetParam(), changes);
  ASSERT_EQ(heard.size(), changes.size());
  // Within the spread of a millisecond that the benchmark asks for.
  const int64_t latencyNs = ExpectOneLatency(heard, kMs / 2);
  // No more than the card holds, a pointer's step, a late thread and the
  // stream's margin and room.
  const Card& card = GetParam();
  EXPECT_LE(latencyNs, (kBuffer + card.step) * 1'000'000'000 / kRate + card.lateNs +
                           ToneStream::kMarginNs + DeviceTiming::kRoomNs);
}

INSTANTIATE_TEST_SUITE_P(Cards, DeviceTimingOnCards,
                         testing::Values(Card{"Exact", 1.0, 1, 0},
                                         Card{"PointerMovesAPeriodAtATime", 1.0, kPeriod, 0},
                                         Card{"SlowBy200Ppm", 0.9998, 1, 100'000},
                                         Card{"FastBy200PpmInSteps", 1.0002, 32, 100'000},
                                         Card{"ThreadUpTo3MsLate", 1.0, 1, 3 * kMs}),
                         [](const testing::TestParamInfo<Card>& param) {
                           return param.param.name;
                         });

TEST(DeviceTimingTest, TheEarliestReportCountsAndARestartStandsAsItIs) {
  DeviceTiming timing(kRate);
  const int64_t room = DeviceTiming::kRoomNs;
  // 96 frames are 2 ms. A full buffer first, heard at once, then a period
  // every 2 ms with 4 ms still queued.
  int64_t now = 0;
  EXPECT_EQ(timing.FillTime(now, now, 288), now - room);
  for (int i = 1; i < DeviceTiming::kStartBuffers; ++i) {
    now += 2 * kMs;
    EXPECT_EQ(timing.FillTime(now, now + 4 * kMs, 96), now - room);
  }
  EXPECT_EQ(timing.LatencyNs(), 6 * kMs + ToneStream::kMarginNs + room);
  // A report 1 ms late, as between a pointer's steps, moves the stream only
  // by the slow rise.
  now += 2 * kMs;
  EXPECT_EQ(timing.FillTime(now, now + 5 * kMs, 96),
            now - room + 2 * kMs / DeviceTiming::kFloorRise);
  // One half a millisecond early moves it at once.
  now += 2 * kMs;
  EXPECT_EQ(timing.FillTime(now, now + 3 * kMs + kMs / 2, 96), now - kMs / 2 - room);
  // A card that ran dry starts again with a full buffer: its report stands,
  // 30 ms later than the earliest one.
  now += 30 * kMs;
  timing.Restart();
  EXPECT_EQ(timing.FillTime(now, now, 288), now - room);
  EXPECT_EQ(timing.LatencyNs(), 6 * kMs + ToneStream::kMarginNs + room);
}

}  // namespace
}  // namespace kk
