// The ten-row high score table, best first, kept for the whole run.
#pragma once

#include <cstdint>

#include "game/one_based.h"
#include "game/short_text.h"

namespace kk {

struct ScoreEntry {
  ShortText Name;
  int16_t Score = 0;
};

inline constexpr int kScoreRows = 10;

// Rows are numbered 1 to 10.
using ScoreTableType = OneBased<ScoreEntry, kScoreRows>;

extern ScoreTableType ScoreTable;

}  // namespace kk
