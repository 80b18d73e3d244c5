#include "demo/game_results.h"

#include <string>

#include "game/game_state.h"

namespace kk::replay {

void GameResults::GameStarts() {
  Look();
  NoteLastGame();
  if (!gameStarted_) {
    for (int row = 1; row <= kScoreRows; ++row) {
      startTable_.push_back({ScoreTable[row].Score, std::string(ScoreTable[row].Name.View())});
    }
  }
  gameStarted_ = true;
  tableAtGameStart_ = ScoreTable;
  placedAtGameStart_ = NamedThisRun.size();
  placed_ = {};
}

void GameResults::Look() {
  if (!gameStarted_ || placed_.row != 0 || NamedThisRun.size() <= placedAtGameStart_) return;
  // The row is the one the game's own rule gave the score in the table the
  // game started from.
  ScoreTableType table = tableAtGameStart_;
  placed_.row = MakeRoomFor(table, GameState.Score);
  placed_.name = std::string(NamedThisRun.back().Name.View());
}

void GameResults::RunEnds() {
  Look();
  NoteLastGame();
  gameStarted_ = false;
}

void GameResults::NoteLastGame() {
  if (!gameStarted_ || GameState.GameOver != 1) return;
  // A row counts once its name was typed.
  results_.push_back({GameState.Score, placed_.row, placed_.name});
}

}  // namespace kk::replay
