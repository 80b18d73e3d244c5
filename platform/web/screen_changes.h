// What a present must draw again: the smallest rectangle of the screen that
// holds every pixel differing from what the page shows, so that a light's
// flash sends the light alone and not the whole screen.
#pragma once

#include <cstdint>
#include <span>

namespace kk {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  bool Empty() const { return width == 0 || height == 0; }
  bool operator==(const ScreenRect&) const = default;
};

// Both screens are rows of `width` pixels; a pixel is its low four bits.
ScreenRect ChangedRect(std::span<const uint8_t> shown, std::span<const uint8_t> screen, int width);

}  // namespace kk
