/*
 * Checks that separately drawn texts are put back together as lines and that their positions give
 * the screen mode. A test clears a ScreenTexts, feeds it x, y, colour, width and code page 437
 * bytes, then reads Lines() in UTF-8 or Mode().
 */
#include "platform/web/screen_texts.h"

#include <gtest/gtest.h>

namespace kk {
namespace {

constexpr int kRed = 4;
constexpr int kBlack = 0;

// A gap is measured from x plus width: SAIT ends at 10 + 40 = 50 and 12 starts at 60, so a space
// goes between.
TEST(ScreenTexts, LinesTopToBottomWithSpacesAtGaps) {
  ScreenTexts texts;
  texts.Clear(true);
  texts.Add(100, 10, kRed, 80, "PISTE\x8eT");  // drawn after the one to its left
  texts.Add(10, 10, kRed, 40, "SAIT");
  texts.Add(60, 10, kRed, 20, "12");
  texts.Add(10, 35, kRed, 90, "HYV\x8e");
  EXPECT_EQ(texts.Lines(), "SAIT 12 PISTEÄT\nHYVÄ\n");
}

TEST(ScreenTexts, LettersSideBySideAreOneWordAndAnEraseTakesOneAway) {
  ScreenTexts texts;
  texts.Clear(true);
  texts.Add(10, 80, kRed, 200, "P\x8e\x8eSIT LISTALLE, ANNA NIMESI.");
  texts.Add(10, 100, kRed, 16, "A");
  texts.Add(26, 100, kRed, 12, "b");
  texts.Add(38, 100, kRed, 10, "c");
  texts.Add(38, 100, kBlack, 10, "c");
  EXPECT_EQ(texts.Lines(), "PÄÄSIT LISTALLE, ANNA NIMESI.\nAb\n");
  EXPECT_EQ(texts.Mode(), ScreenMode::NameEntry);
}

TEST(ScreenTexts, TheModeFollowsTheScreens) {
  struct Step {
    const char* what;
    int x, y;
    ScreenMode mode;
  };
  const Step steps[] = {
      {"the board's score", 170, 250, ScreenMode::Board},
      {"the name entry's prompt", 10, 80, ScreenMode::NameEntry},
      {"a letter of the name", 10, 100, ScreenMode::NameEntry},
      {"the list below", 70, 139, ScreenMode::Board},
      {"the replay prompt", 30, 410, ScreenMode::ReplayPrompt},
      {"its second line", 30, 430, ScreenMode::ReplayPrompt},
  };
  // One object takes all the steps in turn, so each mode is checked with the earlier texts still
  // added.
  ScreenTexts texts;
  texts.Clear(true);
  for (const Step& step : steps) {
    texts.Add(step.x, step.y, kRed, 10, "x");
    EXPECT_EQ(texts.Mode(), step.mode) << step.what;
  }
  texts.Clear(false);
  EXPECT_EQ(texts.Mode(), ScreenMode::Text);
  EXPECT_EQ(texts.Lines(), "");
}

}  // namespace
}  // namespace kk
