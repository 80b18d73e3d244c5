#include "game/round.h"

#include <cmath>
#include <cstdint>

#include "game/board.h"
#include "game/game_state.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/system.h"
#include "text/cp437_text.h"

namespace kk {
namespace {

// Marks a round in which no key was read; no one-key text can equal it.
constexpr std::string_view kNoKey = "perse";
constexpr Cp437Literal kLagNotice{u8"PAINAPA VÄLILLÄ NAPPEJA"};
constexpr Cp437Literal kWrongKeyNotice{u8"VÄÄRÄ NAPPI"};
constexpr int kNoticeX = 20;
constexpr int kNoticeY = 290;
constexpr int kRoundsWithoutKeyAllowed = 9;
constexpr double kSpeedUp = 0.981;

void ResetSequences() {
  // Only the first 200 entries are reset; the rest keep what earlier games left.
  for (int n = 1; n <= 200; ++n) {
    GameState.Lights[n] = 0;
    GameState.Presses[n] = 0;
  }
}

uint16_t Ms(int32_t ms) { return static_cast<uint16_t>(ms); }

// Rounds a millisecond value to the nearest whole number, halves up.
int32_t RoundMs(double ms) { return static_cast<int32_t>(std::floor(ms + 0.5)); }

void ReadButton() {
  GameStateType& g = GameState;
  g.LastKey = ShortText(ReadKey());
  g.PressCount += 1;
  const char key = g.LastKey.View()[0];
  if (key >= '1' && key <= '4') g.Presses[g.PressCount] = static_cast<int16_t>(key - '0');
  if (g.Presses[g.PressCount] == g.Lights[g.PressCount]) g.Score += 1;
}

void PlayRound() {
  GameStateType& g = GameState;
  g.RoundCount += 1;
  DrawScore(g.Score);
  g.Lights[g.RoundCount] = static_cast<int16_t>(Random(4) + 1);
  LightOn(g.Lights[g.RoundCount]);
  Tone(g.Lights[g.RoundCount]);
  DelayMs(Ms(RoundMs(0.6 * g.Interval + 10)));
  ToneOff();
  g.LastKey = kNoKey;
  DelayMs(Ms(g.WaitMs));
  if (KeyAvailable()) ReadButton();
  SetColor(kRed);
  if (g.LastKey == kNoKey && g.RoundCount - g.PressCount > kRoundsWithoutKeyAllowed) {
    g.GameOver = 1;
    OutTextXY(kNoticeX, kNoticeY, kLagNotice);
  }
  if (!(g.LastKey == kNoKey) && g.Presses[g.PressCount] != g.Lights[g.PressCount]) {
    g.GameOver = 1;
    OutTextXY(kNoticeX, kNoticeY, kWrongKeyNotice);
  }
  // The sequences hold 300 rounds: a game still running then ends there.
  if (g.RoundCount == kMaxRounds) g.GameOver = 1;
  LightOff(g.Lights[g.RoundCount]);
  DelayMs(Ms(RoundMs(0.3 * g.Interval + 5)));
  if (g.GameOver != 1) g.Interval = g.Interval * kSpeedUp;
  g.WaitMs = RoundMs(g.Interval);
}

}  // namespace

void RunGame() {
  ResetSequences();
  DrawBoard();
  Randomize();
  DelayMs(2000);
  GameState.GameOver = 0;
  GameState.PressCount = 0;
  GameState.RoundCount = 0;
  GameState.Score = 0;
  GameState.Interval = 350.0;
  GameState.WaitMs = 350;
  SetFillStyle(kSolidFill, kBlack);  // DrawScore erases the old number with it
  do {
    PlayRound();
  } while (GameState.GameOver != 1);
  GameOverSignal();
}

}  // namespace kk
