#include "game/program.h"

#include "game/round.h"
#include "platform/console.h"
#include "platform/graph.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "scores/placement.h"
#include "scores/score_file.h"
#include "scores/score_list.h"
#include "scores/score_table.h"
#include "screens/result_screen.h"
#include "screens/title_screen.h"
#include "text/cp437_text.h"
#include "text/short_text.h"

namespace kk {
namespace {

// The last key read at the replay prompt.
ShortText Answer;

constexpr Cp437Literal kReplayLine1{u8"Haluatkos yritellä"};
constexpr std::string_view kReplayLine2 = "uudemman kerran ?? (K/e)";
constexpr std::string_view kEnterText{&kEnter, 1};

void StartGraphics() {
  RegisterBGIdriver(BgiDriver::EgaVga);
  InitGraph(kDetect, "");
  RegisterBGIfont(BgiFont::Triplex);
}

void AskReplay() {
  SetColor(kBlue);
  OutTextXY(30, 410, kReplayLine1);
  OutTextXY(30, 430, kReplayLine2);
  do {
    Answer = ShortText(ReadKey());
  } while (!(Answer == "k" || Answer == "e" || Answer == kEnterText));
}

bool savingEachPlacement = false;

// A placement always changes the table: the new row's score beats the one it
// pushes down.
void PlaceScore() {
  const ScoreTableType before = ScoreTable;
  EnterHighScore();
  if (savingEachPlacement && before != ScoreTable) {
    SaveScores();
    CloseScoreFile();
  }
}

void PlayUntilDeclined() {
  do {
    RunGame();
    ShowResult();
    PlaceScore();
    DrawHighScores();
    AskReplay();
  } while (!(Answer == "e"));
}

}  // namespace

void Kipinakisa() {
  try {
    TitleScreen();
  } catch (const QuitRequest&) {
    // Asked to end before the table was loaded: nothing to save.
    WriteLine("MOI");
    Halt(0);
  }
  LoadScores();
  StartGraphics();
  try {
    PlayUntilDeclined();
  } catch (const QuitRequest&) {
    // The window was closed: end as after "e"; a game in progress is dropped.
  }
  SaveScores();
  CloseGraph();
  WriteLine("MOI");
  CloseScoreFile();
  Halt(0);
}

void KipinakisaSavingEachPlacement() {
  savingEachPlacement = true;
  Kipinakisa();
}

}  // namespace kk
