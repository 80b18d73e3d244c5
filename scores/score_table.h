// The ten-row high score table, best first, kept for the whole run.
#pragma once

#include <array>
#include <cstdint>

#include "game/short_text.h"

namespace kk {

struct ScoreEntry {
  ShortText Name;
  int16_t Score = 0;
};

inline constexpr int kScoreRows = 10;

// Rows are numbered 1 to 10.
struct ScoreTableType {
  std::array<ScoreEntry, kScoreRows> rows{};
  ScoreEntry& operator[](int row) { return rows[row - 1]; }
  const ScoreEntry& operator[](int row) const { return rows[row - 1]; }
};

extern ScoreTableType ScoreTable;

}  // namespace kk
