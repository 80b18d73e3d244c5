// One game: the board, the rounds until a wrong key, too many rounds without
// a key or the last round, and the end-of-game signal.
#pragma once

namespace kk {

void RunGame();

}  // namespace kk
