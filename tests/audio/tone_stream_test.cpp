/*
 * Runs a ToneStream without a sound device and checks the samples and events it gives. Play turns
 * tones into on and off changes, queues those already made at each simulated callback, and joins
 * the filled buffers into one run. Sounding cuts that run into stretches of non-zero samples,
 * which the tests on devices compare with the tones' call times and with the places of the
 * stream's events. Two more tests call Fill by hand, for a change that comes too late and for the
 * square wave's frequency.
 */
#include "platform/tone_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace kk {
namespace {

constexpr int kRate = 48000;
constexpr int64_t kMs = 1'000'000;

struct Tone {
  uint16_t hz;
  int64_t onNs;
  int64_t offNs;
};

// Tones of every length the game plays, 11 ms to half a second, with
// silences of 20 ms and more between them.
std::vector<Tone> Tones() {
  const int64_t lengths[] = {220, 11, 500, 100, 41, 15, 187, 100, 92, 13};
  const int64_t gaps[] = {20, 40, 350, 25, 100, 21, 1000, 60, 33, 200};
  std::vector<Tone> tones;
  int64_t at = 50 * kMs;
  for (int i = 0; i < 10; ++i) {
    const auto hz = static_cast<uint16_t>(420 + 120 * (i % 4));
    // The odd nanoseconds keep the calls off whole milliseconds and samples. For i = 1, at is 50 +
    // 220 + 20 = 290 ms, so the tone goes on at 290.037123 ms and off at 301.042678 ms.
    tones.push_back({hz, at + 37'123 * i, at + 37'123 * i + lengths[i] * kMs + 5'555 * i});
    at += (lengths[i] + gaps[i]) * kMs;
  }
  return tones;
}

// A device that asks for a buffer every `frames` samples of its own clock,
// which runs at `speed` times the steady clock, each call up to `lateNs`
// after its time.
struct Device {
  const char* name;
  int frames;
  double speed;
  int64_t lateNs;
};

void PrintTo(const Device& each, std::ostream* out) { *out << each.name; }

// An event's sample counts from the start of the stream, so it is also an index into samples as
// long as every buffer is kept in order.
struct Played {
  std::vector<int16_t> samples;
  std::vector<AudioEvent> events;
};

Played Play(const Device& device, const std::vector<Tone>& tones) {
  std::vector<ToneChange> changes;
  for (const Tone& tone : tones) {
    changes.push_back({tone.hz, tone.onNs});
    changes.push_back({0, tone.offNs});
  }
  ToneStream stream(kRate);
  ToneQueue queue;
  Played run;
  std::vector<int16_t> buffer(static_cast<std::size_t>(device.frames));
  std::vector<AudioEvent> events(16);
  std::size_t pushed = 0;
  // The fixed seed gives the same late calls on every run.
  uint32_t noise = 12345;
  const double period = device.frames * 1e9 / kRate / device.speed;
  const int64_t end = tones.back().offNs + 100 * kMs;
  for (int64_t call = 0;; ++call) {
    noise = noise * 1103515245u + 12345u;
    // Lateness is added to the call's own due time, so it does not add up from call to call. The
    // remainder lies between 0 and lateNs, both included, and is 0 for a device that is never
    // late.
    const int64_t now = static_cast<int64_t>(static_cast<double>(call) * period) +
                        static_cast<int64_t>(noise >> 8) % (device.lateNs + 1);
    if (now > end) break;
    // The game's thread has made every change up to now.
    while (pushed < changes.size() && changes[pushed].calledNs <= now)
      queue.Push(changes[pushed++]);
    const std::size_t count = stream.Fill(buffer, now, queue, events);
    run.samples.insert(run.samples.end(), buffer.begin(), buffer.end());
    // The events vector is reused, so entries from count on may be left from an earlier call.
    run.events.insert(run.events.end(), events.begin(),
                      events.begin() + static_cast<std::ptrdiff_t>(count));
  }
  return run;
}

struct Stretch {
  std::size_t first;
  std::size_t end;
};

std::vector<Stretch> Sounding(const std::vector<int16_t>& samples) {
  std::vector<Stretch> stretches;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    // A stretch is half open and grows while samples adjoin: 0, 5, 5, 0, -5 gives {1, 3} and {4,
    // 5}. A wave that flips sign without a zero stays one stretch.
    if (stretches.empty() || stretches.back().end != i) stretches.push_back({i, i});
    stretches.back().end = i + 1;
  }
  return stretches;
}

class ToneStreamOnDevices : public testing::TestWithParam<Device> {};

TEST_P(ToneStreamOnDevices, EveryToneLastsAsLongAsBetweenItsCallsToTheSample) {
  const std::vector<Tone> tones = Tones();
  const Played run = Play(GetParam(), tones);
  const std::vector<Stretch> stretches = Sounding(run.samples);
  ASSERT_EQ(stretches.size(), tones.size());
  for (std::size_t i = 0; i < tones.size(); ++i) {
    // Counted at the nominal rate, whatever the device's speed. The tone of 11.005555 ms makes
    // 528.27 samples, so 528 or 529 pass.
    const double calls = static_cast<double>(tones[i].offNs - tones[i].onNs) * kRate / 1e9;
    EXPECT_LE(std::abs(static_cast<double>(stretches[i].end - stretches[i].first) - calls), 1.0)
        << "tone " << i;
  }
}

TEST_P(ToneStreamOnDevices, NoChangeComesLateAndTheClockMovesOnlyInSilence) {
  const std::vector<Tone> tones = Tones();
  const Played run = Play(GetParam(), tones);
  const std::vector<Stretch> stretches = Sounding(run.samples);
  int changes = 0;
  for (const AudioEvent& event : run.events) {
    if (event.kind == AudioEvent::Kind::Change) {
      ++changes;
      EXPECT_FALSE(event.late) << "change made at " << event.calledNs;
      continue;
    }
    for (const Stretch& stretch : stretches) {
      const auto sample = static_cast<std::size_t>(event.sample);
      // Both bounds are strict: the clock may move right at a tone's first sample or at the first
      // silent one after it.
      EXPECT_FALSE(sample > stretch.first && sample < stretch.end) << "moved at " << sample;
    }
  }
  EXPECT_EQ(changes, 2 * static_cast<int>(tones.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Devices, ToneStreamOnDevices,
    testing::Values(Device{"Exact", 144, 1.0, 0},
                    Device{"FileDeviceOnePerCentSlow", 144, 0.99, 60'000},
                    Device{"FastBy500PpmLargeBuffer", 512, 1.0005, 0},
                    Device{"SmallBufferLateByAMillisecond", 64, 1.0, 1'000'000},
                    Device{"OddSizeSlightlyFast", 441, 1.0002, 200'000}),
    [](const testing::TestParamInfo<Device>& param) { return param.param.name; });

TEST(ToneStreamTest, AChangeWhoseSampleHasGoneStartsTheNextBufferAndIsMarkedLate) {
  ToneStream stream(kRate);
  ToneQueue queue;
  std::vector<int16_t> buffer(144);
  std::vector<AudioEvent> events(16);
  // Ten buffers of 3 ms use up samples 0 to 1439 before the change called at 1 ms is queued, so it
  // can sound at sample 1440 at the earliest.
  for (int64_t call = 0; call < 10; ++call) stream.Fill(buffer, call * 3 * kMs, queue, events);
  queue.Push({660, 1 * kMs});
  ASSERT_EQ(stream.Fill(buffer, 30 * kMs, queue, events), 1u);
  EXPECT_TRUE(events[0].late);
  EXPECT_EQ(events[0].sample, 10 * 144);
  EXPECT_NE(buffer[0], 0);
}

TEST(ToneStreamTest, TheSquareWaveHasTheTimersFrequency) {
  ToneStream stream(kRate);
  ToneQueue queue;
  std::vector<int16_t> buffer(2 * kRate);
  std::vector<AudioEvent> events(16);
  stream.Fill(buffer, 0, queue, events);
  queue.Push({420, kMs});
  stream.Fill(buffer, 2000 * kMs, queue, events);
  std::size_t first = 0;
  while (buffer[first] == 0) ++first;
  int flips = 0;
  for (std::size_t i = first; i < buffer.size(); ++i) {
    EXPECT_EQ(std::abs(buffer[i]), ToneStream::kAmplitude);
    // The first sounding sample has no neighbour within the tone to flip from.
    if (i > first) flips += (buffer[i] > 0) != (buffer[i - 1] > 0);
  }
  // 1193181 / 2840 = 420.13 Hz, not 420.
  const double seconds = static_cast<double>(buffer.size() - first) / kRate;
  // A period has two flips, about 840.27 a second; the tolerance of one covers the half wave cut
  // off at the buffer's end.
  EXPECT_NEAR(flips, 2 * 1193181.0 / 2840 * seconds, 1.0);
}

}  // namespace
}  // namespace kk
