#include "scores/placement.h"

#include <algorithm>
#include <cstdint>

#include "game/game_state.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "scores/score_table.h"
#include "text/cp437_text.h"

namespace kk {
namespace {

constexpr Cp437Literal kPrompt{u8"PÄÄSIT LISTALLE, ANNA NIMESI."};
constexpr int kNameX = 10;
constexpr int kNameY = 100;
constexpr int kLastPosition = 8;

// Positions 1 to 8; position 8 is never typed into.
char NameBuffer[kLastPosition + 1];
// The editor's position: where the next key goes.
int EditPos = 1;

void FlushKeyboard() {
  while (KeyAvailable()) ReadKey();
}

std::string_view OneChar(const char& ch) { return {&ch, 1}; }

int WidthOf(char ch) { return TextWidth(OneChar(ch)); }

ShortText NameFromBuffer() {
  ShortText name;
  for (int pos = 1; pos <= kLastPosition && NameBuffer[pos] != kEnter; ++pos)
    name.Append(NameBuffer[pos]);
  return name;
}

// The line editor; `x` is the offset of the last drawn character from kNameX.
void EditName() {
  int& pos = EditPos;
  int x = 0;
  do {
    const char c = ReadKey();
    // Byte 26 ends the score file when it is read back: a name holding it
    // would cut the table at the next start, so the editor ignores that key.
    if (c == kEndOfFile) continue;
    NameBuffer[pos] = c;
    if (c != kBackspace) {
      if (pos > 1) x += WidthOf(NameBuffer[pos - 1]);
      OutTextXY(kNameX + x, kNameY, OneChar(c));
      ++pos;
    } else {
      pos = std::max(pos - 1, 1);
      SetColor(kBlack);
      OutTextXY(kNameX + x, kNameY, OneChar(NameBuffer[pos]));
      SetColor(kRed);
      x = pos > 1 ? std::max(x - WidthOf(NameBuffer[pos - 1]), 0) : 0;
    }
  } while (!(pos == kLastPosition || (pos > 1 && NameBuffer[pos - 1] == kEnter)));
}

void StoreEntry(int row, int32_t score) {
  ScoreTable[row] = {NameFromBuffer(), static_cast<int16_t>(score)};
  PlacedThisRun.push_back(ScoreTable[row]);
  NamedThisRun.push_back(ScoreTable[row]);
}

}  // namespace

void EnterHighScore() {
  const int32_t score = GameState.Score;
  const int row = MakeRoomFor(ScoreTable, score);
  if (row == 0) return;
  std::fill(std::begin(NameBuffer), std::end(NameBuffer), ' ');
  EditPos = 1;
  try {
    FlushKeyboard();
    OutTextXY(10, 80, kPrompt);
    EditName();
  } catch (const QuitRequest&) {
    // The window was closed: the name typed so far is kept, as if Enter came,
    // so the table is never saved with a row half made.
    NameBuffer[EditPos] = kEnter;
    StoreEntry(row, score);
    throw;
  }
  StoreEntry(row, score);
}

}  // namespace kk
