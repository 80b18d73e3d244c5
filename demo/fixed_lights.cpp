/*
 * Reads and writes light lists as text and deals them out as random numbers, one list for each
 * Randomize.
 */
#include "demo/fixed_lights.h"

#include <algorithm>

namespace kk::replay {

std::optional<LightLists> ParseLights(std::string_view text) {
  LightLists games(1);
  for (const char ch : text) {
    if (ch == ',') {
      if (games.back().empty()) return std::nullopt;
      games.emplace_back();
    } else if (ch >= '1' && ch <= '4') {
      games.back().push_back(static_cast<uint8_t>(ch - '0'));
    } else {
      return std::nullopt;
    }
  }
  if (games.back().empty()) return std::nullopt;
  return games;
}

std::string FormatLights(const LightLists& games) {
  std::string text;
  for (const std::vector<uint8_t>& lights : games) {
    if (!text.empty()) text += ',';
    for (const uint8_t light : lights) text += static_cast<char>('0' + light);
  }
  return text;
}

void FixedLights::Randomize() {
  ++gamesStarted_;
  given_ = 0;
}

int FixedLights::Random(int /*range*/) {
  // With two lists, game 5 gives min(4, 1) = 1, the last list. There must be at least one list and
  // none may be empty, as the step below divides by the list's length.
  const std::size_t game = std::min(gamesStarted_ == 0 ? 0 : gamesStarted_ - 1, games_.size() - 1);
  const std::vector<uint8_t>& lights = games_[game];
  return lights[given_++ % lights.size()] - 1;
}

}  // namespace kk::replay
