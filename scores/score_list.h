// The framed list of the high score table on the result screen.
#pragma once

namespace kk {

void DrawHighScores();

}  // namespace kk
