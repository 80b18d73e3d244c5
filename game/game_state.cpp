#include "game/game_state.h"

#include <cmath>

namespace kk {

GameStateType GameState;

int32_t RoundMs(double ms) { return static_cast<int32_t>(std::floor(ms + 0.5)); }

}  // namespace kk
