// Lights chosen in advance instead of at random, for replays and test builds:
// one list per game; a list repeats when it runs out and the last one serves
// the later games.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/random_source.h"

namespace kk::replay {

using LightLists = std::vector<std::vector<uint8_t>>;

// "1234,4321": the digits 1-4 of each game's lights, games separated by
// commas; nothing when the text is not of that form.
std::optional<LightLists> ParseLights(std::string_view text);
// The text ParseLights reads back as the lists, none of which may be empty.
std::string FormatLights(const LightLists& games);

class FixedLights final : public RandomSource {
 public:
  explicit FixedLights(LightLists games) : games_(std::move(games)) {}

  // A game starts at each Randomize.
  void Randomize() override;
  // The next light of the game less 1, as the game asks for 0-3 and adds 1.
  int Random(int range) override;

 private:
  LightLists games_;
  std::size_t gamesStarted_ = 0;
  std::size_t given_ = 0;  // in the current game
};

}  // namespace kk::replay
