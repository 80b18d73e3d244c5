#include "platform/web/screen_changes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kk {
namespace {

constexpr int kWidth = 8;
constexpr int kHeight = 5;

struct Case {
  const char* what;
  std::vector<std::pair<int, int>> changed;  // pixels (x, y) set to colour 9
  ScreenRect rect;
};

TEST(ChangedRect, HoldsEveryChangedPixelAndNoMore) {
  const Case cases[] = {
      {"nothing changed", {}, {}},
      {"one pixel", {{3, 2}}, {3, 2, 1, 1}},
      {"the corners", {{0, 0}, {7, 4}}, {0, 0, 8, 5}},
      {"a column left and right of another row's", {{5, 1}, {2, 3}}, {2, 1, 4, 3}},
      {"the last row", {{6, 4}, {1, 4}}, {1, 4, 6, 1}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, kWidth * kHeight> shown{};
    shown.fill(4);
    std::array<uint8_t, kWidth* kHeight> screen = shown;
    for (auto [x, y] : c.changed) screen[y * kWidth + x] = 9;
    EXPECT_EQ(ChangedRect(shown, screen, kWidth), c.rect) << c.what;
  }
}

TEST(ChangedRect, ABitAboveThePixelsColourIsNoChange) {
  std::array<uint8_t, kWidth * kHeight> shown{};
  std::array<uint8_t, kWidth * kHeight> screen{};
  screen[10] = 0x30;
  EXPECT_TRUE(ChangedRect(shown, screen, kWidth).Empty());
}

}  // namespace
}  // namespace kk
