// The running game: counters, the light and press sequences, the interval.
#pragma once

#include <array>
#include <cstdint>

#include "game/short_text.h"

namespace kk {

// An array indexed from 1, as the rounds and presses are counted.
template <typename T, int N>
struct OneBased {
  std::array<T, N> items{};
  T& operator[](int n) { return items[n - 1]; }
  const T& operator[](int n) const { return items[n - 1]; }
};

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
