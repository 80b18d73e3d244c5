#include "scores/score_list.h"

#include <charconv>
#include <string_view>

#include "platform/graph.h"
#include "scores/score_table.h"

namespace kk {

void DrawHighScores() {
  SetColor(4);
  for (int row = 1; row <= kScoreRows && ScoreTable[row].Score > 0; ++row) {
    const int y = 24 * row + 115;
    char number[8];
    const auto end = std::to_chars(number, number + sizeof number, ScoreTable[row].Score).ptr;
    OutTextXY(70, y, ScoreTable[row].Name);
    OutTextXY(210, y, std::string_view(number, static_cast<std::size_t>(end - number)));
  }
  SetColor(14);
  MoveTo(60, 130);
  LineTo(260, 130);
  LineTo(260, 390);
  LineTo(60, 390);
  LineTo(60, 130);
}

}  // namespace kk
