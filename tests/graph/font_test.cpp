#include "platform/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

namespace kk::test {
namespace {

std::span<const FontPoint> PointsOf(int code) {
  const FontGlyph& glyph = kTriplexStrokeFont.glyphs[code];
  return {kTriplexStrokeFont.points + glyph.first, glyph.count};
}

int LeftInk(int code) {
  const auto points = PointsOf(code);
  return std::min_element(points.begin(), points.end(),
                          [](FontPoint a, FontPoint b) { return a.u < b.u; })
      ->u;
}

int RightInk(int code) {
  const auto points = PointsOf(code);
  return std::max_element(points.begin(), points.end(),
                          [](FontPoint a, FontPoint b) { return a.u < b.u; })
      ->u;
}

bool IsLetterOrDigit(int code) {
  constexpr int kComposed[] = {129, 130, 132, 134, 142, 143, 144, 148, 153, 154};
  return (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
         (code >= 'a' && code <= 'z') || std::ranges::find(kComposed, code) != std::end(kComposed);
}

// Every glyph of the converted font: a letter or digit moves the pen on, and
// no glyph's strokes reach into the next glyph's box further than the
// narrowest left side bearing of the font, so they never touch its strokes.
TEST(FontTest, EveryGlyphAdvancesAndKeepsOutOfTheNextGlyph) {
  std::vector<int> inked;
  for (int code = 0; code < 256; ++code) {
    if (!PointsOf(code).empty()) inked.push_back(code);
  }
  ASSERT_GE(inked.size(),
            94u + 10u);  // every printable ASCII glyph but the space, the composed letters
  int narrowestBearing = LeftInk(inked.front());
  for (const int code : inked) narrowestBearing = std::min(narrowestBearing, LeftInk(code));
  int lettersAndDigits = 0;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(testing::Message() << "byte " << code);
    if (IsLetterOrDigit(code)) {
      ++lettersAndDigits;
      ASSERT_FALSE(PointsOf(code).empty());
      EXPECT_GT(kTriplexStrokeFont.glyphs[code].advance, 0);
    }
    if (PointsOf(code).empty()) continue;
    EXPECT_LE(RightInk(code) - kTriplexStrokeFont.glyphs[code].advance, narrowestBearing);
  }
  EXPECT_EQ(lettersAndDigits, 72);
}

}  // namespace
}  // namespace kk::test
