/*
 * Paints four circles, each filled with a palette index of its own, and then lights or darkens
 * them by changing that palette entry, so no light is redrawn during play. DrawBoard has to run
 * first: it saves the palette that GameOverSignal puts back.
 */
#include "game/board.h"

#include "platform/console.h"
#include "text/decimal_text.h"

namespace kk {
namespace {

// The palette as it was when the board was drawn.
PaletteType SavedPalette;

constexpr int kLightRadius = 60;
constexpr int kLightY = 100;
// The colour of each light when lit, as the default palette shows it.
constexpr int kLightColor[5] = {kBlack, kGreen, kBlue, kRed, kYellow};

// Centres at 90, 245, 400 and 555: 155 apart, so circles of radius 60 leave 35 pixels between
// them.
int LightX(int n) { return 155 * n - 65; }
int LightIndex(int n) { return n + 1; }

void Buzz(uint16_t hz, uint16_t soundMs, uint16_t silenceMs) {
  ToneOn(hz);
  DelayMs(soundMs);
  ToneOff();
  DelayMs(silenceMs);
}

}  // namespace

void DrawBoard() {
  ClearDevice();
  GetPalette(SavedPalette);
  SetColor(kWhite);
  for (int n = 1; n <= 4; ++n) {
    SetPalette(LightIndex(n), kDefaultPalette[kBlack]);
    Circle(LightX(n), kLightY, kLightRadius);
    SetFillStyle(kSolidFill, LightIndex(n));
    FloodFill(LightX(n), kLightY, kWhite);
  }
  SetTextStyle(kTriplexFont, kHorizDir, 4);
  const char digits[] = "1234";
  for (int n = 1; n <= 4; ++n) OutTextXY(LightX(n) - 5, 170, std::string_view(&digits[n - 1], 1));
  SetColor(kBlue);
  OutTextXY(20, 250, "PISTEET:");
}

void DrawScore(int32_t score) {
  SetColor(kYellow);
  const DecimalText text(score);
  // Bar paints with the current fill style, which DrawBoard leaves at light 4's, so the caller
  // sets black before the first score.
  Bar(170, 260, 250, 290);
  OutTextXY(170, 250, text);
}

void LightOn(int n) { SetPalette(LightIndex(n), kDefaultPalette[kLightColor[n]]); }

void LightOff(int n) { SetPalette(LightIndex(n), kDefaultPalette[kBlack]); }

// 420, 540, 660 and 780 Hz for lights 1 to 4.
void Tone(int n) { ToneOn(static_cast<uint16_t>(120 * n + 300)); }

void GameOverSignal() {
  // The fills below use real colour numbers, which the lights' switching has altered until the
  // palette is back.
  SetAllPalette(SavedPalette);
  for (int n = 1; n <= 4; ++n) {
    SetFillStyle(kSolidFill, kLightColor[n]);
    FloodFill(LightX(n), kLightY, kWhite);
  }
  Buzz(70, 100, 20);
  Buzz(70, 100, 40);
  Buzz(30, 500, 1000);
}

}  // namespace kk
