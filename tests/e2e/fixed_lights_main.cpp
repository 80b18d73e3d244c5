// The game as the player starts it, built from the same sources, with one
// difference for the end-to-end tests: the lights are taken from
// KK_E2E_LIGHTS instead of the clock. The form is the replay tool's --lights:
// "1234,4321" gives each game's lights, a list repeats when it runs out and
// the last one serves the later games.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "game/program.h"
#include "platform/desktop.h"

namespace kk {
namespace {

constexpr int kUsageStatus = 64;

using GameLights = std::vector<std::vector<int>>;

std::optional<GameLights> ParseLights(std::string_view text) {
  GameLights games(1);
  for (const char ch : text) {
    if (ch == ',') {
      if (games.back().empty()) return std::nullopt;
      games.emplace_back();
    } else if (ch >= '1' && ch <= '4') {
      games.back().push_back(ch - '0');
    } else {
      return std::nullopt;
    }
  }
  if (games.back().empty()) return std::nullopt;
  return games;
}

class FixedLights final : public RandomSource {
 public:
  explicit FixedLights(GameLights games) : games_(std::move(games)) {}

  void Randomize() override {
    game_ = std::min(gamesStarted_++, games_.size() - 1);
    given_ = 0;
  }

  // The game asks for 0-3 and adds 1.
  int Random(int /*range*/) override {
    const std::vector<int>& lights = games_[game_];
    return lights[given_++ % lights.size()] - 1;
  }

 private:
  GameLights games_;
  std::size_t gamesStarted_ = 0;
  std::size_t game_ = 0;
  std::size_t given_ = 0;  // in the current game
};

}  // namespace
}  // namespace kk

int main() {
  const char* text = std::getenv("KK_E2E_LIGHTS");
  std::optional<kk::GameLights> lights = kk::ParseLights(text != nullptr ? text : "");
  if (!lights) {
    std::fprintf(stderr, "KK_E2E_LIGHTS must be digits 1-4, games separated by commas\n");
    return kk::kUsageStatus;
  }
  kk::FixedLights random(std::move(*lights));
  return kk::RunDesktop(kk::Kipinakisa, random);
}
