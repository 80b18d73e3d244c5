#include "platform/sdl/display.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/backend.h"
#include "platform/graph.h"
#include "platform/sdl/connection.h"
#include "platform/sdl/setting_list.h"
#include "platform/sdl/wayland_seat.h"
#include "platform/sdl/x11_watch.h"
#include "platform/sdl/x11_window.h"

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

// The black around the picture drawn at scale from (left, top).
void FillBorders(SDL_Surface& surface, int scale, int left, int top) {
  const int right = left + kScreenWidth * scale;
  const int bottom = top + kScreenHeight * scale;
  const SDL_Rect borders[] = {{0, 0, surface.w, top},
                              {0, bottom, surface.w, surface.h - bottom},
                              {0, top, left, bottom - top},
                              {right, top, surface.w - right, bottom - top}};
  SDL_FillRects(&surface, borders, 4, SDL_MapRGB(surface.format, 0, 0, 0));
}

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Widens first to last to the columns where two rows differ.
void WidenToDifferences(const uint8_t* a, const uint8_t* b, int& first, int& last) {
  if (std::memcmp(a, b, kScreenWidth) == 0) return;
  int x = 0;
  while (a[x] == b[x]) ++x;
  first = std::min(first, x);
  x = kScreenWidth - 1;
  while (a[x] == b[x]) --x;
  last = std::max(last, x);
}

// The drivers to try, best first: the ones asked for by SDL_VIDEODRIVER,
// else the desktop's own (Wayland natively, then X11, which on a Wayland
// desktop is XWayland), then any other that shows on a screen. Drivers that
// draw into memory only would hide the game: they serve only when asked for.
std::vector<std::string> VideoDrivers() {
  if (const char* asked = std::getenv("SDL_VIDEODRIVER"); asked != nullptr && *asked != '\0') {
    return SettingList(asked);
  }
  std::vector<std::string> drivers;
  if (Named("WAYLAND_DISPLAY")) drivers.emplace_back("wayland");
  if (Named("DISPLAY")) drivers.emplace_back("x11");
  constexpr std::string_view kNotThese[] = {"wayland", "x11", "offscreen", "dummy", "evdev"};
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string_view driver = SDL_GetVideoDriver(i);
    if (std::find(std::begin(kNotThese), std::end(kNotThese), driver) == std::end(kNotThese)) {
      drivers.emplace_back(driver);
    }
  }
  return drivers;
}

}  // namespace

bool SdlDisplay::Prepare() {
  if (tried_) return window_ != nullptr;
  tried_ = true;
  // The reason the best driver gave is the one that tells.
  std::string firstReason;
  for (const std::string& driver : VideoDrivers()) {
    const std::string reason = TryDriver(driver);
    if (reason.empty()) return true;
    if (firstReason.empty()) firstReason = reason;
  }
  failure_ = !Named("DISPLAY") && !Named("WAYLAND_DISPLAY")
                 ? "no graphics display found: start from a desktop (DISPLAY or WAYLAND_DISPLAY)"
                 : "no window on the graphics display (" + firstReason + ")";
  return false;
}

std::string SdlDisplay::TryDriver(const std::string& driver) {
  const bool onX11 = driver == "x11";
  if (driver == "wayland" && !wayland::CompositorOffersASeat()) {
    return "wayland: the compositor offers no seat";
  }
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
  // On X11 the window's pixels go to the server through shared memory, only
  // the changed rectangle each time: quicker than a GPU round trip for one
  // light's worth of pixels, and the same on every machine. The environment
  // variable SDL_FRAMEBUFFER_ACCELERATION=1 asks for SDL's GPU path instead.
  // Other drivers have only the GPU path.
  if (onX11) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  } else {
    SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return driver + ": " + SDL_GetError();
  videoStarted_ = true;
  if (!MakeWindow(onX11)) {
    const std::string reason = driver + ": " + SDL_GetError();
    StopVideo();
    return reason;
  }
  return {};
}

bool SdlDisplay::MakeWindow(bool onX11) {
  // The text screen lives in the terminal: switching to it must not hide the game.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  screenBounds_ = SDL_Rect{0, 0, kScreenWidth, kScreenHeight};
  SDL_GetDisplayBounds(0, &screenBounds_);
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  if (!onX11) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("kipinakisa", screenBounds_.x, screenBounds_.y, screenBounds_.w,
                             screenBounds_.h, flags);
  if (window_ == nullptr) return false;
  x11::Watch(window_);
  way_ = FullScreenWay::kSdl;
  if (onX11) {
    way_ = x11::WindowManagerDoesFullScreen(window_) ? FullScreenWay::kWindowManager
                                                     : FullScreenWay::kWholeScreenWindow;
    // Also without a window manager: one that starts before the window is
    // shown takes it in full screen.
    x11::SetFullScreenState(window_, true, false);
    if (way_ == FullScreenWay::kWholeScreenWindow) SDL_SetWindowBordered(window_, SDL_FALSE);
    x11::UseBlackBackground(window_);
  }
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return false;
  // The first frame then finds its memory ready.
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_ShowCursor(SDL_DISABLE);
  surface_ = surface;
  surfaceWidth_ = surface->w;
  surfaceHeight_ = surface->h;
  return true;
}

bool SdlDisplay::Open() {
  if (!Prepare() || Lost()) return false;
  if (shown_) return true;
  if (way_ == FullScreenWay::kSdl) {
    SDL_ShowWindow(window_);
  } else {
    const x11::Shown shown = x11::MapUntilShown(window_);
    if (shown == x11::Shown::kByAWindowManager) {
      // Perhaps one that started after the window was made.
      way_ = FullScreenWay::kWindowManager;
    } else if (shown == x11::Shown::kNot && !Lost()) {
      x11::MapPastWindowManager(window_);
      way_ = FullScreenWay::kPastWindowManager;
    }
  }
  shown_ = true;
  fullScreen_ = true;
  shownPixels_.assign(kPixelCount, 0);
  rowValues_.assign(kScreenHeight, RowValues{});
  SDL_StartTextInput();
  // The first frame goes out as the program next waits, with what it drew.
  RedrawAll();
  return true;
}

void SdlDisplay::Close() {
  StopVideo();
  tried_ = false;
}

void SdlDisplay::StopVideo() {
  const bool shownOnX11 = shown_ && way_ != FullScreenWay::kSdl;
  if (shownOnX11) {
    x11::KeepFocus(window_, false);
    x11::Hide(window_);
  }
  // A lost window is forgotten without a call to SDL; the process ends soon after.
  if (!Lost()) {
    if (window_ != nullptr) {
      x11::Forget();
      if (shown_) SDL_StopTextInput();
      SDL_DestroyWindow(window_);
    }
    // SDL closes two X connections as its video stops, and Xlib ends the
    // program with status 1 when the server is gone meanwhile (a logout)
    // from the second, whose handler is not ours. The video of a window
    // that was shown runs until the process ends, which closes them.
    if (shownOnX11) keepVideo_ = true;
    if (videoStarted_ && !keepVideo_) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      videoStarted_ = false;
    }
  }
  window_ = nullptr;
  surface_ = nullptr;
  shown_ = false;
  due_ = false;
}

bool SdlDisplay::Lost() const { return x11::Lost(); }

// A lost connection is watched no more: it would wake every wait at once.
int SdlDisplay::ConnectionDescriptor() const {
  return Lost() ? -1 : kk::ConnectionDescriptor(window_);
}

bool SdlDisplay::NeedsLooking() const { return IsOpen() && !Lost() && ConnectionDescriptor() < 0; }

std::optional<RealClock::time_point> SdlDisplay::LookTime(RealClock::duration interval) const {
  if (!NeedsLooking()) return std::nullopt;
  return RealClock::now() + interval;
}

bool SdlDisplay::EventsReadIn() const { return !Lost() && kk::EventsReadIn(window_); }

void SdlDisplay::ScreenChanged() {
  if (shown_) MarkChanged();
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
      if (shown_) RedrawAll();
      break;
    default:
      break;
  }
}

void SdlDisplay::ToggleFullScreen() {
  if (!shown_ || Lost()) return;
  fullScreen_ = !fullScreen_;
  switch (way_) {
    case FullScreenWay::kSdl:
      SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      break;
    case FullScreenWay::kWindowManager:
      x11::SetFullScreenState(window_, fullScreen_, true);
      break;
    case FullScreenWay::kWholeScreenWindow:
      if (fullScreen_) Place(screenBounds_);
      break;
    case FullScreenWay::kPastWindowManager:
      // The keyboard is the game's only while it covers the screen.
      x11::KeepFocus(window_, fullScreen_);
      if (fullScreen_) Place(screenBounds_);
      break;
  }
  if (!fullScreen_) {
    SDL_Rect usable = screenBounds_;
    SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window_), &usable);
    const int scale = WholeScale(usable.w - kWindowMargin, usable.h - kWindowMargin);
    const int width = kScreenWidth * scale;
    const int height = kScreenHeight * scale;
    Place(SDL_Rect{usable.x + (usable.w - width) / 2, usable.y + (usable.h - height) / 2, width,
                   height});
  }
  RedrawAll();
}

// SDL waits up to 100 ms for a change that X11 never reports when the window
// is already there: only what differs is asked for.
void SdlDisplay::Place(const SDL_Rect& rect) {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  if (width != rect.w || height != rect.h) SDL_SetWindowSize(window_, rect.w, rect.h);
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  if (x != rect.x || y != rect.y) SDL_SetWindowPosition(window_, rect.x, rect.y);
}

bool SdlDisplay::Present() {
  if (!shown_ || !due_ || Lost()) return false;
  // A new size brings a new surface, with nothing on it yet.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return false;
  if (surface != surface_ || surface->w != surfaceWidth_ || surface->h != surfaceHeight_) {
    surface_ = surface;
    surfaceWidth_ = surface->w;
    surfaceHeight_ = surface->h;
    redrawAll_ = true;
  }

  const int scale = WholeScale(surface->w, surface->h);
  const int left = (surface->w - kScreenWidth * scale) / 2;
  const int top = (surface->h - kScreenHeight * scale) / 2;
  int windowPixels = 0;
  const Areas changed =
      redrawAll_ ? Areas{{Area{0, 0, kScreenWidth - 1, kScreenHeight - 1}}, 1} : ChangedAreas();
  if (redrawAll_) {
    FillBorders(*surface, scale, left, top);
    Draw(*surface, changed.areas[0], scale, left, top);
    SDL_UpdateWindowSurface(window_);
    windowPixels = surface->w * surface->h;
  } else if (changed.count > 0) {
    std::array<SDL_Rect, kMostAreas> rects{};
    for (std::size_t i = 0; i < changed.count; ++i) {
      const Area& area = changed.areas[i];
      Draw(*surface, area, scale, left, top);
      rects[i] = SDL_Rect{left + area.x0 * scale, top + area.y0 * scale,
                          (area.x1 - area.x0 + 1) * scale, (area.y1 - area.y0 + 1) * scale};
      windowPixels += rects[i].w * rects[i].h;
    }
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(changed.count));
  }
  lastPresent_ = PresentTiming{changedAt_, RealClock::now(), windowPixels};
  Remember(changed);
  due_ = false;
  redrawAll_ = false;
  return true;
}

// A row changed where its pixels differ and over the stretch of every value
// in it that is recoloured.
SdlDisplay::Areas SdlDisplay::ChangedAreas() const {
  const ScreenBuffer& screen = Screen();
  uint16_t recoloured = 0;
  for (int i = 0; i < 16; ++i) {
    if (screen.palette[i] != shownPalette_[i])
      recoloured = static_cast<uint16_t>(recoloured | 1u << i);
  }
  Areas changed;
  for (int y = 0; y < kScreenHeight; ++y) {
    const uint8_t* now = &screen.pixels[y * kScreenWidth];
    const uint8_t* was = &shownPixels_[static_cast<std::size_t>(y) * kScreenWidth];
    int first = kScreenWidth;
    int last = -1;
    const RowValues& values = rowValues_[y];
    for (unsigned rest = values.present & recoloured; rest != 0; rest &= rest - 1) {
      const int value = std::countr_zero(rest);
      first = std::min<int>(first, values.first[value]);
      last = std::max<int>(last, values.last[value]);
    }
    WidenToDifferences(now, was, first, last);
    if (last < first) continue;
    const bool joins = changed.count > 0 && (changed.areas[changed.count - 1].y1 == y - 1 ||
                                             changed.count == kMostAreas);
    if (!joins) {
      changed.areas[changed.count++] = Area{first, y, last, y};
      continue;
    }
    Area& area = changed.areas[changed.count - 1];
    area.x0 = std::min(area.x0, first);
    area.x1 = std::max(area.x1, last);
    area.y1 = y;
  }
  return changed;
}

void SdlDisplay::Draw(SDL_Surface& surface, const Area& area, int scale, int left, int top) const {
  const ScreenBuffer& screen = Screen();
  const std::array<Rgb, kMaxColors> rgb = PaletteRgb(screen);
  uint32_t colors[kMaxColors];
  for (int i = 0; i < kMaxColors; ++i) {
    colors[i] = SDL_MapRGB(surface.format, rgb[i].red, rgb[i].green, rgb[i].blue);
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
    for (int copy = 1; copy < scale; ++copy)
      std::memcpy(first + copy * surface.pitch, first, rowBytes);
  }
  if (SDL_MUSTLOCK(&surface)) SDL_UnlockSurface(&surface);
}

// Rows outside the areas have not changed.
void SdlDisplay::Remember(const Areas& changed) {
  const ScreenBuffer& screen = Screen();
  for (std::size_t i = 0; i < changed.count; ++i) {
    for (int y = changed.areas[i].y0; y <= changed.areas[i].y1; ++y) {
      const uint8_t* now = &screen.pixels[y * kScreenWidth];
      uint8_t* was = &shownPixels_[static_cast<std::size_t>(y) * kScreenWidth];
      if (!redrawAll_ && std::memcmp(now, was, kScreenWidth) == 0) continue;
      std::memcpy(was, now, kScreenWidth);
      RowValues& values = rowValues_[y];
      values.present = 0;
      for (int x = 0; x < kScreenWidth; ++x) {
        const int value = was[x] & 0x0F;
        if ((values.present & 1u << value) == 0) values.first[value] = static_cast<int16_t>(x);
        values.last[value] = static_cast<int16_t>(x);
        values.present = static_cast<uint16_t>(values.present | 1u << value);
      }
    }
  }
  std::copy(std::begin(screen.palette), std::end(screen.palette), shownPalette_.begin());
}

}  // namespace kk
