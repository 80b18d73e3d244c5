#include "platform/sdl/display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/graph.h"
#include "platform/sdl/x11_watch.h"

namespace kk {
namespace {

// Room left around a window for its frame and the desktop's panels.
constexpr int kWindowMargin = 40;
constexpr int kPixelCount = kScreenWidth * kScreenHeight;

// The largest whole scale at which the screen fits into width x height, at
// least 1.
int WholeScale(int width, int height) {
  return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

uint16_t ValuesIn(const uint8_t* row) {
  uint16_t values = 0;
  for (int x = 0; x < kScreenWidth; ++x) values = static_cast<uint16_t>(values | 1u << (row[x] & 0x0F));
  return values;
}

// Without a display SDL falls back on drivers that draw into memory only: a
// window there would hide the game. They serve only when asked for by name.
bool ShowsAnything() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  if (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) return true;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked != nullptr && std::strcmp(asked, driver) == 0;
}

}  // namespace

bool SdlDisplay::Open() {
  if (window_ != nullptr) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  videoStarted_ = true;
  if (!ShowsAnything()) {
    Close();
    return false;
  }
  // The text screen lives in the terminal: switching to it must not hide the game.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // On X11 the window's pixels go to the server through shared memory, only
  // the changed rectangle each time: quicker than a GPU round trip for one
  // light's worth of pixels, and the same on every machine. The environment
  // variable SDL_FRAMEBUFFER_ACCELERATION=1 asks for SDL's GPU path instead.
  if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  window_ =
      SDL_CreateWindow("kipinakisa", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth,
                       kScreenHeight, SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) {
    Close();
    return false;
  }
  x11::Watch(window_);
  shownPixels_.assign(kPixelCount, 0);
  rowValues_.assign(kScreenHeight, 0);
  fullScreen_ = true;
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  RedrawAll();
  Present();
  return true;
}

void SdlDisplay::Close() {
  if (Lost()) {
    // Forgotten without a call to SDL; the process ends soon after.
    window_ = nullptr;
    surface_ = nullptr;
    due_ = false;
    videoStarted_ = false;
    return;
  }
  if (window_ != nullptr) {
    x11::Forget();
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
  }
  window_ = nullptr;
  surface_ = nullptr;
  due_ = false;
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoStarted_ = false;
}

bool SdlDisplay::Lost() const { return x11::Lost(); }

void SdlDisplay::ScreenChanged() {
  if (window_ != nullptr) MarkChanged();
}

void SdlDisplay::MarkChanged() {
  if (!due_) changedAt_ = RealClock::now();
  due_ = true;
}

void SdlDisplay::RedrawAll() {
  MarkChanged();
  redrawAll_ = true;
}

void SdlDisplay::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      if (window_ != nullptr) RedrawAll();
      break;
    default:
      break;
  }
}

void SdlDisplay::ToggleFullScreen() {
  if (window_ == nullptr || Lost()) return;
  fullScreen_ = !fullScreen_;
  if (fullScreen_) {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
    SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window_), &usable);
    const int scale = WholeScale(usable.w - kWindowMargin, usable.h - kWindowMargin);
    SDL_SetWindowSize(window_, kScreenWidth * scale, kScreenHeight * scale);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  RedrawAll();
}

bool SdlDisplay::Present() {
  if (window_ == nullptr || !due_ || Lost()) return false;
  // A new size brings a new surface, with nothing on it yet.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return false;
  if (surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
    surface_ = surface;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    redrawAll_ = true;
  }

  const Area area = redrawAll_ ? Area{0, 0, kScreenWidth - 1, kScreenHeight - 1} : ChangedArea();
  const int scale = WholeScale(surface->w, surface->h);
  const int left = (surface->w - kScreenWidth * scale) / 2;
  const int top = (surface->h - kScreenHeight * scale) / 2;
  int windowPixels = 0;
  if (redrawAll_) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    Draw(*surface, area, scale, left, top);
    SDL_UpdateWindowSurface(window_);
    windowPixels = surface->w * surface->h;
  } else if (area.x1 >= area.x0) {
    Draw(*surface, area, scale, left, top);
    const SDL_Rect rect{left + area.x0 * scale, top + area.y0 * scale,
                        (area.x1 - area.x0 + 1) * scale, (area.y1 - area.y0 + 1) * scale};
    SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    windowPixels = rect.w * rect.h;
  }
  lastPresent_ = PresentTiming{changedAt_, RealClock::now(), windowPixels};
  Remember();
  due_ = false;
  redrawAll_ = false;
  return true;
}

// Rows whose pixels or recoloured values differ are searched from both ends
// for the first and last pixel that looks different.
SdlDisplay::Area SdlDisplay::ChangedArea() const {
  const ScreenBuffer& screen = Screen();
  uint16_t recoloured = 0;
  for (int i = 0; i < 16; ++i) {
    if (screen.palette[i] != shownPalette_[i]) recoloured = static_cast<uint16_t>(recoloured | 1u << i);
  }
  Area area{kScreenWidth, kScreenHeight, -1, -1};
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* now = &screen.pixels[y * kScreenWidth];
    const uint8_t* was = &shownPixels_[static_cast<std::size_t>(y) * kScreenWidth];
    if ((rowValues_[y] & recoloured) == 0 && std::memcmp(now, was, kScreenWidth) == 0) continue;
    auto differs = [&](int x) {
      return screen.palette[now[x] & 0x0F] != shownPalette_[was[x] & 0x0F];
    };
    int first = 0;
    while (first < kScreenWidth && !differs(first)) ++first;
    if (first == kScreenWidth) continue;
    int last = kScreenWidth - 1;
    while (!differs(last)) --last;
    area.x0 = std::min(area.x0, first);
    area.x1 = std::max(area.x1, last);
    area.y0 = std::min(area.y0, y);
    area.y1 = y;
  }
  return area;
}

void SdlDisplay::Draw(SDL_Surface& surface, const Area& area, int scale, int left,
                      int top) const {
  const ScreenBuffer& screen = Screen();
  uint32_t colors[16];
  for (int i = 0; i < 16; ++i) {
    const uint32_t rgb = ColorValueToRgb(screen.palette[i]);
    colors[i] = SDL_MapRGB(surface.format, static_cast<Uint8>(rgb >> 16),
                           static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
  }
  const int width = area.x1 - area.x0 + 1;
  if (surface.format->BytesPerPixel != 4) {
    // Any other depth: runs of one colour, packed by SDL.
    for (int y = area.y0; y <= area.y1; ++y) {
      const uint8_t* row = &screen.pixels[y * kScreenWidth];
      for (int x = area.x0; x <= area.x1;) {
        int end = x + 1;
        while (end <= area.x1 && row[end] == row[x]) ++end;
        SDL_Rect run{left + x * scale, top + y * scale, (end - x) * scale, scale};
        SDL_FillRect(&surface, &run, colors[row[x] & 0x0F]);
        x = end;
      }
    }
    return;
  }
  if (SDL_MUSTLOCK(&surface)) SDL_LockSurface(&surface);
  auto* base = static_cast<uint8_t*>(surface.pixels);
  const std::size_t rowBytes = static_cast<std::size_t>(width * scale) * sizeof(uint32_t);
  for (int y = area.y0; y <= area.y1; ++y) {
    uint8_t* first = base + static_cast<std::ptrdiff_t>(top + y * scale) * surface.pitch +
                     static_cast<std::ptrdiff_t>(left + area.x0 * scale) * 4;
    auto* out = reinterpret_cast<uint32_t*>(first);
    const uint8_t* in = &screen.pixels[y * kScreenWidth + area.x0];
    for (int x = 0; x < width; ++x) {
      const uint32_t color = colors[in[x] & 0x0F];
      for (int copy = 0; copy < scale; ++copy) *out++ = color;
    }
    for (int copy = 1; copy < scale; ++copy) std::memcpy(first + copy * surface.pitch, first, rowBytes);
  }
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
}

void SdlDisplay::Remember() {
  const ScreenBuffer& screen = Screen();
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* now = &screen.pixels[y * kScreenWidth];
    uint8_t* was = &shownPixels_[static_cast<std::size_t>(y) * kScreenWidth];
    if (!redrawAll_ && std::memcmp(now, was, kScreenWidth) == 0) continue;
    std::memcpy(was, now, kScreenWidth);
    rowValues_[y] = ValuesIn(now);
  }
  std::copy(std::begin(screen.palette), std::end(screen.palette), shownPalette_.begin());
}

}  // namespace kk
