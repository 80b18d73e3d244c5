// The window's partial redraw on SDL's offscreen video driver: after every
// frame, every pixel of the window shows what the screen in memory holds.
#include "platform/sdl/display.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/graph.h"
#include "platform/memory_backend.h"

namespace kk {
namespace {

// Hands the graphics layer's changes to the display, as the desktop does.
class DisplayBackend final : public MemoryBackend {
 public:
  explicit DisplayBackend(SdlDisplay& display) : display_(display) {}
  void ScreenChanged() override { display_.ScreenChanged(); }

 private:
  SdlDisplay& display_;
};

void FillBox(int value, int x1, int y1, int x2, int y2) {
  SetFillStyle(kSolidFill, value);
  Bar(x1, y1, x2, y2);
}

// The display's window: the only one there is.
SDL_Window* TheWindow() {
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
  }
  return nullptr;
}

uint32_t Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

// The first window pixel that is not what the screen in memory shows at the
// largest whole scale, centred on black, and how many such pixels there are;
// "" when there are none.
std::string WindowMismatch(SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return std::string("no window surface: ") + SDL_GetError();
  if (surface->format->BytesPerPixel != 4) return "the surface is not 32-bit";
  const int scale = std::max(1, std::min(surface->w / kScreenWidth, surface->h / kScreenHeight));
  const int left = (surface->w - kScreenWidth * scale) / 2;
  const int top = (surface->h - kScreenHeight * scale) / 2;
  const ScreenBuffer& screen = Screen();
  std::string first;
  long wrong = 0;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  for (int y = 0; y < surface->h; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                          static_cast<std::ptrdiff_t>(y) * surface->pitch);
    for (int x = 0; x < surface->w; ++x) {
      const int screenX = (x - left) / scale;
      const int screenY = (y - top) / scale;
      const bool inside =
          x >= left && y >= top && screenX < kScreenWidth && screenY < kScreenHeight;
      const int value = inside ? screen.pixels[screenY * kScreenWidth + screenX] : -1;
      const uint32_t wanted = inside ? ColorValueToRgb(screen.palette[value & 0x0F]) : 0;
      uint8_t red = 0;
      uint8_t green = 0;
      uint8_t blue = 0;
      SDL_GetRGB(row[x], surface->format, &red, &green, &blue);
      const uint32_t shown = Rgb(red, green, blue);
      if (shown == wanted) continue;
      if (wrong++ == 0) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "window pixel (%d, %d) shows #%06x; the screen's pixel (%d, %d) of value "
                      "%d wants #%06x",
                      x, y, shown, screenX, screenY, value, wanted);
        first = line;
      }
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (wrong == 0) return {};
  return first + " (" + std::to_string(wrong) + " pixels wrong in all)";
}

// A screen shown whole, then frames that redraw only what changed.
struct RedrawCase {
  const char* name;
  void (*before)();
  std::vector<void (*)()> frames;
};

void PrintTo(const RedrawCase& c, std::ostream* out) { *out << c.name; }

const RedrawCase kRedrawCases[] = {
    {"Recolour",
     [] {
       FillBox(1, 100, 50, 200, 60);
       FillBox(2, 300, 400, 350, 420);
       FillBox(1, 10, 470, 12, 470);
     },
     {[] { SetPalette(1, 36); },
      [] {
        SetPalette(2, 63);
        SetPalette(1, 1);
      }}},
    // Rows drawn in one frame and recoloured in the next: their values must
    // be known by then, and a value drawn over must not keep its stretch.
    {"StaleRows",
     [] {},
     {[] { FillBox(3, 600, 50, 610, 52); }, [] { SetPalette(3, 40); },
      [] {
        FillBox(0, 600, 50, 610, 52);
        FillBox(3, 5, 51, 6, 51);
      },
      [] { SetPalette(3, 12); }, [] { SetPalette(0, 9); }}},
    // Twelve bands of rows, each further left: the ones past the limit join
    // the last band, which must then cover all their columns.
    {"MoreBandsThanTheLimit",
     [] {},
     {[] {
        for (int i = 0; i < 12; ++i)
          FillBox(5, 600 - 45 * i, 10 + 38 * i, 603 - 45 * i, 10 + 38 * i);
      },
      [] { SetPalette(5, 50); },
      [] {
        for (int i = 0; i < 12; ++i) FillBox(6, 45 * i, 12 + 38 * i, 45 * i + 2, 13 + 38 * i);
      }}},
    {"LastColumn",
     [] { FillBox(7, 0, 0, 0, 479); },
     {[] { FillBox(14, 639, 0, 639, 479); }, [] { SetPalette(14, 5); },
      [] {
        FillBox(9, 639, 100, 639, 100);
        FillBox(9, 0, 240, 0, 240);
      },
      [] { SetPalette(7, 33); }}},
};

class PartialRedrawTest : public testing::TestWithParam<RedrawCase> {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The driver's own framebuffer in memory, which the window's pixels are
    // read from, rather than SDL's GPU path through a software renderer.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    SetBackend(backend_);
    RegisterBGIdriver(BgiDriver::EgaVga);
  }
  void TearDown() override {
    CloseGraph();
    display_.Close();
  }

  SdlDisplay display_;
  DisplayBackend backend_{display_};
};

TEST_P(PartialRedrawTest, EveryWindowPixelShowsTheScreenAfterEveryFrame) {
  const RedrawCase& c = GetParam();
  InitGraph(kDetect, "");
  c.before();
  ASSERT_TRUE(display_.Open()) << display_.Failure();
  SDL_Window* window = TheWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(display_.Present());
  EXPECT_EQ(WindowMismatch(window), "") << "the first frame";
  const int windowPixels = display_.WindowWidth() * display_.WindowHeight();
  for (std::size_t frame = 0; frame < c.frames.size(); ++frame) {
    c.frames[frame]();
    ASSERT_TRUE(display_.Present()) << "frame " << frame + 1;
    EXPECT_LT(display_.LastPresent().windowPixels, windowPixels)
        << "frame " << frame + 1 << " was drawn whole";
    EXPECT_EQ(WindowMismatch(window), "") << "frame " << frame + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PartialRedrawTest, testing::ValuesIn(kRedrawCases),
                         [](const testing::TestParamInfo<RedrawCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace kk
