#include "game/game_state.h"

namespace kk {

GameStateType GameState;

}  // namespace kk
