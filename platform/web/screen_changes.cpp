/*
 * Finds where a new screen differs from the shown pixels in one pass down the rows: a quick
 * word-wise test picks the changed rows, nearby ones gather into a band, and each band is then
 * scanned pixel by pixel for its left and right edges. ForgetColor works through the same shown
 * buffer, so it has to run before ChangedRects to have an effect on its result. ChangedRects
 * writes to neither buffer.
 */
#include "platform/web/screen_changes.h"

#include <cstring>

namespace kk {
namespace {

// Only the screen's pixel is masked, so a shown value above 15 differs from every pixel.
bool Differs(uint8_t shown, uint8_t pixel) { return shown != (pixel & 0x0F); }

// Eight pixels at a time: a present compares the whole screen.
bool RowDiffers(std::span<const uint8_t> shown, std::span<const uint8_t> screen) {
  constexpr uint64_t kColorBits = 0x0F0F0F0F0F0F0F0FULL;
  std::size_t i = 0;
  for (; i + sizeof(uint64_t) <= screen.size(); i += sizeof(uint64_t)) {
    uint64_t was = 0;
    uint64_t is = 0;
    std::memcpy(&was, shown.data() + i, sizeof was);
    std::memcpy(&is, screen.data() + i, sizeof is);
    if (was != (is & kColorBits)) return true;
  }
  for (; i < screen.size(); ++i) {
    if (Differs(shown[i], screen[i])) return true;
  }
  return false;
}

}  // namespace

// Eight pixels at a time: a light's colour is in few of them.
void ForgetColor(std::span<uint8_t> shown, uint8_t color, uint8_t unknown) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + sizeof(uint64_t) <= shown.size(); i += sizeof(uint64_t)) {
    uint64_t pixels = 0;
    std::memcpy(&pixels, shown.data() + i, sizeof pixels);
    // A byte of the colour is a zero byte here.
    const uint64_t others = pixels ^ (kOnes * color);
    // The borrow can also flag a byte above a real match, so this only tells whether the word has
    // one; the loop below tests each byte.
    if (((others - kOnes) & ~others & kHighBits) == 0) continue;
    for (std::size_t j = i; j < i + sizeof(uint64_t); ++j) {
      if (shown[j] == color) shown[j] = unknown;
    }
  }
  for (; i < shown.size(); ++i) {
    if (shown[i] == color) shown[i] = unknown;
  }
}

std::vector<ScreenRect> ChangedRects(std::span<const uint8_t> shown,
                                     std::span<const uint8_t> screen, int width) {
  const int height = static_cast<int>(screen.size()) / width;
  auto row = [&](std::span<const uint8_t> pixels, int y) {
    return pixels.subspan(static_cast<std::size_t>(y) * width, width);
  };
  std::vector<ScreenRect> rects;
  int top = -1;     // the band's first changed row, -1 outside a band
  int bottom = -1;  // one past its last
  auto close = [&] {
    int left = width;
    int right = 0;
    for (int y = top; y < bottom; ++y) {
      const std::span<const uint8_t> was = row(shown, y);
      const std::span<const uint8_t> is = row(screen, y);
      // Stops at the best edge so far, so later rows can only widen the rectangle.
      for (int x = 0; x < left; ++x) {
        if (Differs(was[x], is[x])) left = x;
      }
      for (int x = width - 1; x >= right; --x) {
        if (Differs(was[x], is[x])) right = x + 1;
      }
    }
    rects.push_back({left, top, right - left, bottom - top});
    top = -1;
  };
  for (int y = 0; y < height; ++y) {
    if (RowDiffers(row(shown, y), row(screen, y))) {
      if (top < 0) top = y;
      bottom = y + 1;
    } else if (top >= 0 && y - bottom >= kBandGapRows - 1) {
      close();
    }
  }
  // A band near the last row may not have met enough unchanged rows to close.
  if (top >= 0) close();
  return rects;
}

}  // namespace kk
