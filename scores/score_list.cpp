/*
 * Draws the score table's rows down to the first without points, then a frame of fixed size.
 */
#include "scores/score_list.h"

#include <string_view>

#include "platform/graph.h"
#include "scores/score_table.h"
#include "text/decimal_text.h"

namespace kk {

void DrawHighScores() {
  SetColor(kRed);
  for (int row = 1; row <= kScoreRows && ScoreTable[row].Score > 0; ++row) {
    // Row 1 lands at y 139 and row 10 at 355, inside the frame's 130 to 390.
    const int y = 24 * row + 115;
    OutTextXY(70, y, ScoreTable[row].Name);
    OutTextXY(210, y, DecimalText(ScoreTable[row].Score));
  }
  SetColor(kYellow);
  MoveTo(60, 130);
  LineTo(260, 130);
  LineTo(260, 390);
  LineTo(60, 390);
  LineTo(60, 130);
}

}  // namespace kk
