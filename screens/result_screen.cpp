/*
 * Clears the graphics screen and writes the final score with a remark chosen by its size. Scores
 * of 0 and 1 have fixed texts of their own; from 2 up, the score line is joined by the message of
 * the one band that holds the score. The bands are split into two tables because the drawing
 * colour changes from blue to red between them, and it is still red on return.
 */
#include "screens/result_screen.h"

#include <cstdint>
#include <iterator>
#include <string_view>

#include "game/game_state.h"
#include "platform/graph.h"
#include "text/cp437_text.h"
#include "text/decimal_text.h"

namespace kk {
namespace {

constexpr std::string_view kSait = "Sait ";
constexpr Cp437Literal kPisteita{u8"pistettä."};
constexpr Cp437Literal kNoPoints{u8"EI PISTEITÄ TÄLLÄ KERTAA, VAIHDA ALAA !!"};
constexpr std::string_view kOnePoint1 = "KATO PERKELE !! YKSI PISTE !!";
constexpr std::string_view kOnePoint2 = "KAVERI TAITAA OLLA AMMATTILAINEN !!";

// Both ends belong to the band. The bands must not overlap, since every match is drawn at the same
// place: 69 has its own band, so its neighbours end at 68 and start at 70.
struct Band {
  int32_t low;
  int32_t high;
  std::string_view message;
};

constexpr Cp437Literal kKannissa{u8"Joko olet KÄNNISSÄ tai KÄDETÖN !!"};
constexpr Cp437Literal kJuhlita{u8"No ei noilla pisteillä paljon juhlita."};
constexpr Cp437Literal kMitka{u8"JUMANKAUTA MITKÄ PISTEET !!"};
constexpr Cp437Literal kSika{u8"69 !?!? SIKA JÄTKÄ !!! 69 ?!?!"};
constexpr Cp437Literal kHermo{u8"NYT LÄHTEE HERMO !!"};
constexpr int32_t kNoLimit = INT32_MAX;

// Before the colour switch to red, and after it.
constexpr Band kBlueBands[] = {
    {2, 7, "VAIN DORKA PELAA DOKUSSA !!"},
    {8, 13, kKannissa},
    {14, 19, "Olet LUUSERI !"},
    {20, 29, kJuhlita},
    {30, 39, "Ihan kohtalaiset pisteet..."},
    {40, 49, "Melkein Vempan tasoa."},
    {50, 59, "VEMPA !!"},
};
constexpr Band kRedBands[] = {
    {60, 68, kMitka},
    {69, 69, kSika},
    {70, 84, "SAATANAN SILAKKASORMI !!!"},
    {85, 99, kHermo},
    {100, 129, "BEWARE... THE DEMON EYE IS HERE !!"},
    {130, kNoLimit, "EI PYSTY... EI PYSTY... Ei Pysty... ei voi..."},
};

void DrawBandMessages(const Band* first, const Band* last, int32_t score) {
  for (const Band* band = first; band != last; ++band) {
    if (score >= band->low && score <= band->high) OutTextXY(10, 35, band->message);
  }
}

// A score of 1 also uses y 30, which stays clear of the band message at y 35 because no band
// starts below 2. A negative score draws nothing.
void DrawScoreLine(int32_t score) {
  if (score >= 2) {
    OutTextXY(10, 10, kSait);
    OutTextXY(60, 10, DecimalText(score));
    OutTextXY(100, 10, kPisteita);
  } else if (score == 0) {
    OutTextXY(10, 10, kNoPoints);
  } else if (score == 1) {
    OutTextXY(10, 10, kOnePoint1);
    OutTextXY(10, 30, kOnePoint2);
  }
}

}  // namespace

void ShowResult() {
  const int32_t score = GameState.Score;
  SetColor(kBlue);
  ClearDevice();
  SetTextStyle(kTriplexFont, kHorizDir, 3);
  DrawScoreLine(score);
  // Both tables are searched for every score, and at most one yields a message: 59 matches here in
  // blue, 60 only in the red table.
  DrawBandMessages(std::begin(kBlueBands), std::end(kBlueBands), score);
  // Everything from here on, the name entry and the list included, is red.
  SetColor(kRed);
  DrawBandMessages(std::begin(kRedBands), std::end(kRedBands), score);
}

}  // namespace kk
