#include "platform/web/screen_changes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kk {
namespace {

constexpr int kWidth = 11;  // a run of eight pixels compared at once and three alone
constexpr int kHeight = 5 + kBandGapRows + 2;
using Screen = std::array<uint8_t, kWidth * kHeight>;

struct Case {
  const char* what;
  std::vector<std::pair<int, int>> changed;  // pixels (x, y) set to colour 9
  std::vector<ScreenRect> rects;
};

TEST(ChangedRects, HoldEveryChangedPixelAndNoMore) {
  constexpr int kLast = kHeight - 1;
  constexpr int kFar = 4 + kBandGapRows;  // the first row of another band below row 3
  const Case cases[] = {
      {"nothing changed", {}, {}},
      {"one pixel", {{3, 2}}, {{3, 2, 1, 1}}},
      {"a pixel past the runs of eight", {{9, 2}}, {{9, 2, 1, 1}}},
      {"a column left and right of another row's", {{5, 1}, {2, 3}}, {{2, 1, 4, 3}}},
      {"the corners of a band", {{0, 0}, {10, 4}}, {{0, 0, 11, 5}}},
      {"the last row", {{6, kLast}, {1, kLast}}, {{1, kLast, 6, 1}}},
      {"rows just near enough for one band", {{1, 3}, {4, kFar - 1}}, {{1, 3, 4, kFar - 3}}},
      {"two bands far apart", {{1, 3}, {4, kFar}}, {{1, 3, 1, 1}, {4, kFar, 1, 1}}},
  };
  for (const Case& c : cases) {
    Screen shown{};
    shown.fill(4);
    Screen screen = shown;
    for (auto [x, y] : c.changed) screen[y * kWidth + x] = 9;
    EXPECT_EQ(ChangedRects(shown, screen, kWidth), c.rects) << c.what;
  }
}

TEST(ChangedRects, ABitAboveThePixelsColourIsNoChange) {
  Screen shown{};
  Screen screen{};
  screen[10] = 0x30;
  screen[kWidth * kHeight - 1] = 0x80;
  EXPECT_TRUE(ChangedRects(shown, screen, kWidth).empty());
}

TEST(ForgetColor, EveryPixelOfTheColourAndNoOther) {
  constexpr uint8_t kUnknown = 0xFF;
  // In the first run of eight, at its edges, in the pixels past the runs,
  // and side by side with colours one bit apart from it.
  const std::vector<int> ofTheColour = {0, 7, 8, 9, 10, 21, 22, kWidth * kHeight - 1};
  Screen shown{};
  for (int i = 0; i < kWidth * kHeight; ++i) shown[i] = static_cast<uint8_t>(i % 2 == 0 ? 4 : 7);
  for (int i : ofTheColour) shown[i] = 5;
  Screen expected = shown;
  for (int i : ofTheColour) expected[i] = kUnknown;
  ForgetColor(shown, 5, kUnknown);
  EXPECT_EQ(shown, expected);
  ForgetColor(shown, 9, kUnknown);
  EXPECT_EQ(shown, expected) << "a colour no pixel has";
}

}  // namespace
}  // namespace kk
