/*
 * Turns the replay of a demo into a pass or fail check. The game runs through a layer that gathers
 * results along the way; at shutdown the gathered list is printed, compared with the recorded one
 * in game order, and the process exits with a status that tells the outcome.
 */
#include "tools/replay/demo_check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/cp437.h"

namespace kk::replay {
namespace {

// The status the replay ends with when a key read would wait for ever.
constexpr int kOutOfKeysStatus = 124;

std::string DescribeScore(const GameResult& result) {
  std::string text = std::to_string(result.score) + (result.score == 1 ? " point, " : " points, ");
  if (result.row == 0) return text + "no row";
  return text + "row " + std::to_string(result.row) + " " +
         QuoteForMessage(Cp437ToUtf8(result.name));
}

}  // namespace

std::string DescribeResult(int game, const GameResult& result) {
  return "game " + std::to_string(game) + ": " + DescribeScore(result);
}

// Games are compared pair by pair first, so a differing game is reported before a differing count.
// With 3 games recorded and 2 replayed that both agree, the text is "the demo has 3 games, the
// replay 2".
std::string FirstDifference(const std::vector<GameResult>& recorded,
                            const std::vector<GameResult>& replayed) {
  const std::size_t common = std::min(recorded.size(), replayed.size());
  for (std::size_t n = 0; n < common; ++n) {
    if (recorded[n] == replayed[n]) continue;
    const int game = static_cast<int>(n) + 1;
    return "the demo says " + DescribeResult(game, recorded[n]) + "; the replay gives " +
           DescribeScore(replayed[n]);
  }
  if (recorded.size() == replayed.size()) return {};
  return "the demo has " + std::to_string(recorded.size()) + " games, the replay " +
         std::to_string(replayed.size());
}

DemoCheck::DemoCheck(Backend& below, std::vector<GameResult> recorded, std::string name)
    : LayeredBackend(below), recorded_(std::move(recorded)), name_(std::move(name)) {}

void DemoCheck::Randomize() {
  results_.GameStarts();
  below_.Randomize();
}

void DemoCheck::Shutdown(int status) {
  results_.RunEnds();
  const std::vector<GameResult>& replayed = results_.Results();
  for (std::size_t n = 0; n < replayed.size(); ++n) {
    std::printf("%s\n", DescribeResult(static_cast<int>(n) + 1, replayed[n]).c_str());
  }
  const std::string difference = FirstDifference(recorded_, replayed);
  // The layer below is shut down before the exits, since std::exit does not return here. Running
  // out of keys outranks a difference, which then goes unreported.
  below_.Shutdown(status);
  if (status == kOutOfKeysStatus) std::exit(status);
  if (!difference.empty()) {
    std::fprintf(stderr, "kipinakisa-replay: %s: %s\n", name_.c_str(), difference.c_str());
    std::exit(kResultsDifferStatus);
  }
  std::exit(0);
}

}  // namespace kk::replay
