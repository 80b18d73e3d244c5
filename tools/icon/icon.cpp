// The icon: the four lights of the board, lit, on a dark tile with round
// corners, drawn with the game's own graphics operations on the screen in
// memory and written as an RGBA PNG. Pixel value 0 is left transparent.
//
//   kk-icon SIZE FILE

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/graph.h"
#include "platform/memory_backend.h"
#include "platform/system.h"

namespace kk {
namespace {

// The screen's background stays transparent; the tile is black too, drawn
// in a pixel value of its own.
constexpr int kTransparent = kBlack;
constexpr int kTile = kDarkGray;
constexpr int kSmallest = 16;
constexpr int kLargest = 256;
// The colours of lights 1-4 when lit on the board.
constexpr int kLightColor[4] = {kGreen, kBlue, kRed, kYellow};

void FilledCircle(int x, int y, int radius, int border, int fill) {
  SetColor(border);
  Circle(x, y, radius);
  SetFillStyle(kSolidFill, fill);
  FloodFill(x, y, border);
}

void DrawIcon(int size) {
  RegisterBGIdriver(BgiDriver::EgaVga);
  InitGraph(kDetect, "");
  SetPalette(kTile, kDefaultPalette[kBlack]);

  // The tile: two crossed bars and a quarter circle in each corner.
  const int last = size - 1;
  const int corner = size / 8;
  SetFillStyle(kSolidFill, kTile);
  Bar(corner, 0, last - corner, last);
  Bar(0, corner, last, last - corner);
  SetColor(kTile);
  for (const int cx : {corner, last - corner}) {
    for (const int cy : {corner, last - corner}) {
      Circle(cx, cy, corner);
      FloodFill(cx + (cx == corner ? -corner / 2 : corner / 2),
                cy + (cy == corner ? -corner / 2 : corner / 2), kTile);
    }
  }

  // Lights 1 2 over 3 4, each with the board's white ring.
  const int radius = size * 19 / 100;
  for (int n = 0; n < 4; ++n) {
    const int x = (n % 2 == 0 ? size / 4 : last - size / 4);
    const int y = (n < 2 ? size / 4 : last - size / 4);
    FilledCircle(x, y, radius, kWhite, kLightColor[n]);
  }
}

bool WriteIcon(int size, const char* file) {
  const ScreenBuffer& screen = Screen();
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(size * size * 4));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const uint8_t pixel = screen.pixels[y * kScreenWidth + x];
      const uint32_t color = ColorValueToRgb(screen.palette[pixel & 0x0F]);
      rgba.push_back(static_cast<uint8_t>(color >> 16));
      rgba.push_back(static_cast<uint8_t>(color >> 8));
      rgba.push_back(static_cast<uint8_t>(color));
      rgba.push_back(pixel == kTransparent ? 0 : 255);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  const bool written =
      png_image_write_to_file(&image, file, 0, rgba.data(), size * 4, nullptr) != 0;
  png_image_free(&image);
  return written;
}

}  // namespace
}  // namespace kk

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[1]) : 0;
  if (size < kk::kSmallest || size > kk::kLargest) {
    std::fprintf(stderr, "usage: kk-icon SIZE FILE (SIZE %d to %d)\n", kk::kSmallest, kk::kLargest);
    return kk::kUsageStatus;
  }
  kk::MemoryBackend backend;
  kk::SetBackend(backend);
  kk::DrawIcon(size);
  if (!kk::WriteIcon(size, argv[2])) {
    std::fprintf(stderr, "kk-icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
