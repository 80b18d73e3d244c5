#include "scores/score_table.h"

namespace kk {

ScoreTableType ScoreTable;
std::vector<ScoreEntry> PlacedThisRun;
std::vector<ScoreEntry> NamedThisRun;

int MakeRoomFor(ScoreTableType& table, int32_t score) {
  // The row above the new entry: equal scores stay above it.
  int above = kScoreRows;
  while (above >= 1 && table[above].Score < score) --above;
  if (above == kScoreRows) return 0;
  for (int row = kScoreRows - 1; row >= above + 1; --row) table[row + 1] = table[row];
  return above + 1;
}

}  // namespace kk
