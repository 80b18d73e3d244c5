// The running game: counters, the light and press sequences, the interval.
#pragma once

#include <cstdint>

#include "text/one_based.h"
#include "text/short_text.h"

namespace kk {

inline constexpr int kMaxRounds = 300;

struct GameStateType {
  int32_t RoundCount = 0;
  int32_t PressCount = 0;
  int32_t Score = 0;
  int32_t GameOver = 0;
  OneBased<int16_t, kMaxRounds> Lights;
  OneBased<int16_t, kMaxRounds> Presses;
  double Interval = 0.0;
  int32_t WaitMs = 0;
  ShortText LastKey;
};

extern GameStateType GameState;

}  // namespace kk
