// The ten-row high score table, best first, kept for the whole run.
#pragma once

#include <cstdint>
#include <vector>

#include "text/one_based.h"
#include "text/short_text.h"

namespace kk {

struct ScoreEntry {
  ShortText Name;
  int16_t Score = 0;
  bool operator==(const ScoreEntry& other) const {
    return Score == other.Score && Name.View() == other.Name.View();
  }
};

inline constexpr int kScoreRows = 10;

// Rows are numbered 1 to 10.
using ScoreTableType = OneBased<ScoreEntry, kScoreRows>;

extern ScoreTableType ScoreTable;

// The rows this run's games placed, in the order placed: a save that finds
// the file changed by another program places them again into what it found.
extern std::vector<ScoreEntry> PlacedThisRun;
// Every row placed in the run, also those a save has taken since: what a
// demo's recorder reads, where the browser saves after each placement.
extern std::vector<ScoreEntry> NamedThisRun;

// The placement rule: the row the score takes, below every row of an equal
// or higher score, with the rows from there down moved one row down (the
// last row is lost); 0, and nothing moved, when the score earns no row.
int MakeRoomFor(ScoreTableType& table, int32_t score);

}  // namespace kk
