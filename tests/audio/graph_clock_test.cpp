// PipeWire's timing report read as the speaker's client reads it, and the
// speaker's stream on a simulated PipeWire graph that reports it: every
// change is heard one fixed latency after its call, from the first tone on,
// whatever the graph's cycle and delay and however late the data thread
// comes round in a cycle.
#include "platform/pipewire/graph_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include "platform/tone_stream.h"
#include "tests/audio/game_changes.h"

namespace kk {
namespace {

constexpr int kRate = 48000;
constexpr int64_t kMs = 1'000'000;

struct ReportCase {
  const char* name;
  GraphClock clock;
  int64_t fillNs;
  int streamRate;
  std::optional<int64_t> heardAfterNs;
};

TEST(HeardAfterNs, TheDelayInTheGraphsTicksAndWhatWaitsInTheStreamInItsFrames) {
  const ReportCase cases[] = {
      {"the cycle's start, no delay", {1000 * kMs, 1, kRate, 0, 0, 0}, 1000 * kMs, kRate, 0},
      {"a quantum's delay, filled 0.3 ms into the cycle",
       {1000 * kMs, 1, kRate, 128, 0, 0},
       1000 * kMs + 300'000,
       kRate,
       2'666'666 - 300'000},
      {"a graph at 44100 Hz", {5 * kMs, 1, 44100, 441, 0, 0}, 5 * kMs, kRate, 10 * kMs},
      {"queued and in the converter, in the stream's frames",
       {7 * kMs, 1, kRate, 96, 240, 48},
       7 * kMs,
       kRate,
       2 * kMs + 6 * kMs},
      {"a day on the clock and a day's ticks",
       {86'400'000 * kMs, 1, kRate, int64_t{1} << 40, 0, 0},
       86'400'000 * kMs,
       kRate,
       (int64_t{1} << 40) / kRate * 1'000'000'000 +
           (int64_t{1} << 40) % kRate * 1'000'000'000 / kRate},
      {"no graph rate before the first cycle", {0, 0, 0, 128, 0, 0}, 3 * kMs, kRate, std::nullopt},
  };
  for (const ReportCase& each : cases) {
    EXPECT_EQ(HeardAfterNs(each.clock, each.fillNs, each.streamRate), each.heardAfterNs)
        << each.name;
  }
}

// The graph runs cycles of `quantum` samples from `startNs` on, at `speed`
// times the steady clock; what the stream gives in a cycle is heard `delay`
// samples after the cycle's start, and the data thread comes round up to
// `lateNs` into the cycle. `reportedDelay` is what the report says of the
// delay: a sink may not know its own exactly. From `movedAtNs` on, every
// cycle comes `movedNs` later, as after a driver that woke late once.
struct Graph {
  const char* name;
  int64_t startNs;
  double speed;
  int64_t quantum;
  int64_t delay;
  int64_t reportedDelay;
  int64_t lateNs;
  int64_t movedAtNs = 0;
  int64_t movedNs = 0;
};

void PrintTo(const Graph& each, std::ostream* out) { *out << each.name; }

std::vector<Heard> Play(const Graph& graph, const std::vector<ToneChange>& changes) {
  ToneStream stream(kRate, ToneStream::Timing::FromServer);
  GraphTiming timing(kRate);
  ToneQueue queue;
  std::vector<AudioEvent> events(16);
  std::vector<Heard> heard;
  std::size_t pushed = 0;
  uint32_t noise = 4242;
  auto random = [&noise](int64_t range) {
    noise = noise * 1103515245u + 12345u;
    return static_cast<int64_t>(noise >> 8) % (range + 1);
  };
  const double cycleNs = static_cast<double>(graph.quantum) * 1e9 / kRate / graph.speed;
  const double sampleNs = 1e9 / kRate / graph.speed;
  // What the stream gave, as (sample of the stream, the cycle's start).
  std::vector<std::pair<int64_t, int64_t>> cycles;
  int64_t written = 0;
  const int64_t endNs = changes.back().calledNs + 200 * kMs;
  for (int64_t cycle = 0;; ++cycle) {
    int64_t startNs = graph.startNs + static_cast<int64_t>(static_cast<double>(cycle) * cycleNs);
    if (graph.movedNs != 0 && startNs >= graph.movedAtNs) startNs += graph.movedNs;
    if (startNs > endNs) break;
    const int64_t fillNs = startNs + random(graph.lateNs);
    while (pushed < changes.size() && changes[pushed].calledNs <= fillNs)
      queue.Push(changes[pushed++]);
    const GraphClock clock{startNs, 1, kRate, graph.reportedDelay, 0, 0};
    const int64_t heardAfterNs = HeardAfterNs(clock, fillNs, kRate).value_or(0);
    std::vector<int16_t> buffer(static_cast<std::size_t>(graph.quantum));
    // As the speaker's client does.
    const int64_t at = timing.FillTime(fillNs, std::max<int64_t>(heardAfterNs, 0), graph.quantum);
    const std::size_t count = stream.Fill(buffer, at, queue, events);
    for (std::size_t i = 0; i < count; ++i) {
      if (events[i].kind != AudioEvent::Kind::Change) continue;
      const int64_t within = events[i].sample - written;
      heard.push_back(
          {events[i].hz, events[i].calledNs,
           startNs + static_cast<int64_t>(static_cast<double>(graph.delay + within) * sampleNs),
           events[i].late});
    }
    written += graph.quantum;
  }
  return heard;
}

class GraphClockOnGraphs : public testing::TestWithParam<Graph> {};

TEST_P(GraphClockOnGraphs, EveryChangeIsHeardOneLatencyAfterItsCallFromTheFirstTone) {
  const std::vector<ToneChange> changes = GameChanges();
  const std::vector<Heard> heard = Play(GetParam(), changes);
  ASSERT_EQ(heard.size(), changes.size());
  const int64_t latencyNs = heard.front().heardNs - heard.front().calledNs;
  const Graph& graph = GetParam();
  bool moving = graph.movedNs != 0;
  for (const Heard& each : heard) {
    EXPECT_FALSE(each.late) << "called at " << each.calledNs;
    // The tone sounding as the graph moves ends that much later; the
    // silence after it takes the move up.
    if (moving && each.calledNs >= graph.movedAtNs) {
      moving = each.hz != 0;
      continue;
    }
    // Within the spread of a millisecond that the benchmark asks for.
    EXPECT_NEAR(static_cast<double>(each.heardNs - each.calledNs), static_cast<double>(latencyNs),
                0.8 * kMs)
        << "called at " << each.calledNs;
  }
  // No more than the graph needs: a cycle, the delay, the thread's coming
  // late into its cycle, the stream's margin and the room kept, and what
  // the report leaves out of the delay.
  EXPECT_LE(latencyNs,
            (graph.quantum + std::max(graph.delay, graph.reportedDelay)) * 1'000'000'000 / kRate +
                graph.lateNs + ToneStream::kMarginNs + ServerTiming::kRoomNs +
                std::max<int64_t>(graph.delay - graph.reportedDelay, 0) * 1'000'000'000 / kRate);
}

INSTANTIATE_TEST_SUITE_P(
    Graphs, GraphClockOnGraphs,
    testing::Values(Graph{"Exact", 0, 1.0, 128, 128, 128, 0},
                    Graph{"LateThreadSlightlyFast", 3 * kMs, 1.0004, 128, 256, 256, 600'000},
                    Graph{"DelayNotReported", 40 * kMs, 0.9995, 128, 192, 0, 200'000},
                    Graph{"QuantumOf1024", 0, 1.0, 1024, 1024, 1024, 300'000},
                    // The graph starts after the stream opened: the first
                    // cycles come late.
                    Graph{"StartsLate", 600 * kMs, 1.0, 256, 256, 256, 300'000},
                    // Within a tone that a silence of 20 ms follows.
                    Graph{"MovesLaterInAGame", 0, 1.0, 128, 128, 128, 300'000, 3200 * kMs,
                          5'333'333}),
    [](const testing::TestParamInfo<Graph>& param) { return param.param.name; });

}  // namespace
}  // namespace kk
