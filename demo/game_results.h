// What each game of a run gave, read from the game's own state: the score
// of a game that ended, and the row its placement took with the name typed
// there. A demo carries them, and the replay of the demo must give the same.
#pragma once

#include <cstddef>
#include <vector>

#include "demo/script.h"
#include "scores/score_table.h"

namespace kk::replay {

class GameResults {
 public:
  // At the program's Randomize, which starts each game: the game before has
  // ended, and the table it left is the one the next starts from.
  void GameStarts();
  // At every call of the program into its backend: a name typed into the
  // table is noted before the save at the exit takes this run's rows.
  void Look();
  // At the program's exit: the last game, if it ended.
  void RunEnds();

  // The table the first game started from; empty before a game.
  const std::vector<TableRow>& StartTable() const { return startTable_; }
  const std::vector<GameResult>& Results() const { return results_; }

 private:
  // The game that started last, when it came to its end; a game left
  // before its last light (the window closed, a break) gives nothing.
  void NoteLastGame();

  bool gameStarted_ = false;
  ScoreTableType tableAtGameStart_;
  std::size_t placedAtGameStart_ = 0;
  GameResult placed_;  // the row and name of the game's placement, when made
  std::vector<TableRow> startTable_;
  std::vector<GameResult> results_;
};

}  // namespace kk::replay
