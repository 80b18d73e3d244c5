// The board: four palette-switched lights with their tones, the running
// score and the end-of-game signal.
#pragma once

#include <cstdint>

#include "platform/graph.h"

namespace kk {

void DrawBoard();
void DrawScore(int32_t score);
void LightOn(int n);
void LightOff(int n);
void Tone(int n);
void GameOverSignal();

}  // namespace kk
