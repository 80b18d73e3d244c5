#include "platform/web/screen_changes.h"

#include <algorithm>

namespace kk {
namespace {

bool Differs(uint8_t shown, uint8_t pixel) { return shown != (pixel & 0x0F); }

bool RowDiffers(std::span<const uint8_t> shown, std::span<const uint8_t> screen) {
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (Differs(shown[i], screen[i])) return true;
  }
  return false;
}

}  // namespace

ScreenRect ChangedRect(std::span<const uint8_t> shown, std::span<const uint8_t> screen, int width) {
  const int height = static_cast<int>(screen.size()) / width;
  auto row = [&](std::span<const uint8_t> pixels, int y) {
    return pixels.subspan(static_cast<std::size_t>(y) * width, width);
  };
  int top = 0;
  while (top < height && !RowDiffers(row(shown, top), row(screen, top))) ++top;
  if (top == height) return {};
  int bottom = height;
  while (!RowDiffers(row(shown, bottom - 1), row(screen, bottom - 1))) --bottom;
  int left = width;
  int right = 0;
  for (int y = top; y < bottom; ++y) {
    const std::span<const uint8_t> was = row(shown, y);
    const std::span<const uint8_t> is = row(screen, y);
    for (int x = 0; x < left; ++x) {
      if (Differs(was[x], is[x])) left = x;
    }
    for (int x = width - 1; x >= right; --x) {
      if (Differs(was[x], is[x])) right = x + 1;
    }
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace kk
