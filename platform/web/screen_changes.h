// What a present must draw again: for each band of rows that differ from
// what the page shows, the smallest rectangle holding its changed pixels, so
// that a light's flash sends the light alone, and a light and the score far
// below it are two small rectangles, not the screen between them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kk {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool Empty() const { return width == 0 || height == 0; }
  bool operator==(const ScreenRect&) const = default;
};

// Rows apart by fewer unchanged rows than this are one band.
inline constexpr int kBandGapRows = 8;

// Both screens are rows of `width` pixels; a pixel is its low four bits.
std::vector<ScreenRect> ChangedRects(std::span<const uint8_t> shown,
                                     std::span<const uint8_t> screen, int width);

// Every pixel of `color` in `shown` becomes `unknown`, which no pixel of a
// screen is, so that ChangedRects finds it changed.
void ForgetColor(std::span<uint8_t> shown, uint8_t color, uint8_t unknown);

}  // namespace kk
