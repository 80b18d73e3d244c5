/*
 * Writes the memory screen as a PNG by turning each pixel value into three colour bytes through
 * the palette, then handing all the rows to libpng in one call.
 */
#include "tools/replay/png_shot.h"

#include <png.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/graph.h"

namespace kk::replay {

bool WritePngShot(const std::filesystem::path& file, const ScreenBuffer& screen) {
  // One byte per pixel, so the loop below yields exactly the width times 3 bytes a row that the
  // stride promises.
  static_assert(sizeof ScreenBuffer::pixels == kScreenWidth * kScreenHeight);
  std::vector<uint8_t> rgb;
  rgb.reserve(sizeof screen.pixels * 3);
  const std::array<Rgb, kMaxColors> colors = PaletteRgb(screen);
  for (const uint8_t pixel : screen.pixels) {
    const Rgb& color = colors[pixel & 0x0F];
    rgb.insert(rgb.end(), {color.red, color.green, color.blue});
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_RGB;
  const bool written =
      png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), kScreenWidth * 3, nullptr) != 0;
  png_image_free(&image);
  return written;
}

}  // namespace kk::replay
