/*
 * Draws the 16-colour screen buffer into an SDL window and passes the window's keys and requests
 * to quit on to the program. Window events and changes that are not urgent only set dirty_, and
 * Pump draws once after it has emptied the event queue. Present uses the renderer and the texture
 * unchecked, so dirty_ is set only while there is a window, and Close clears it.
 */
#include "platform/sdl_display.h"

#include <algorithm>

#include "platform/backend.h"
#include "platform/graph.h"

namespace kk {
namespace {

constexpr uint32_t kOpaque = 0xFF000000;
// Room left around a window for its frame and the desktop's panels.
constexpr int kWindowMargin = 40;

// The largest whole scale at which the screen fits into width x height, at
// least 1.
int WholeScale(int width, int height) {
  // The smaller factor decides: 1920x1080 gives min(3, 2) = 2. An area smaller than the picture
  // gives 0, which is raised to 1.
  return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

}  // namespace

bool SdlDisplay::Open() {
  if (window_ != nullptr) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // Noted before the window is tried, so that Close ends the video subsystem even when no window
  // was made.
  videoStarted_ = true;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // The text screen lives in the terminal: switching to it must not hide the game.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");

  window_ =
      SDL_CreateWindow("kipinakisa", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth,
                       kScreenHeight, SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE);
  // Each step runs only if the one before it worked, so the test of texture_ below covers a
  // failure of any of the three.
  if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kScreenWidth, kScreenHeight);
  }
  if (texture_ == nullptr) {
    Close();
    return false;
  }
  frame_.assign(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, kOpaque);
  fullScreen_ = true;
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  Present();
  return true;
}

void SdlDisplay::Close() {
  // The texture goes first: destroying a renderer frees its textures too, which would leave this
  // pointer stale.
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
  }
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  dirty_ = false;
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoStarted_ = false;
}

void SdlDisplay::ScreenChanged(bool urgent) {
  if (window_ == nullptr) return;
  if (urgent) {
    Present();
  } else {
    dirty_ = true;
  }
}

void SdlDisplay::Pump() {
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        RequestQuit();
        break;
      case SDL_WINDOWEVENT:
        HandleWindowEvent(event.window);
        break;
      case SDL_KEYDOWN:
      case SDL_TEXTINPUT:
        HandleKeys(keys_.Map(event));
        break;
      default:
        break;
    }
  }
  if (dirty_) Present();
}

void SdlDisplay::HandleWindowEvent(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      RequestQuit();
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      dirty_ = window_ != nullptr;
      break;
    default:
      break;
  }
}

void SdlDisplay::HandleKeys(const SdlKeyEffect& effect) {
  for (const KeyStroke& key : effect.keys) Keyboard().Push(key);
  if (effect.breakPressed) RequestBreak();
  if (effect.toggleFullScreen && window_ != nullptr) ToggleFullScreen();
}

void SdlDisplay::ToggleFullScreen() {
  fullScreen_ = !fullScreen_;
  if (fullScreen_) {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_SetWindowFullscreen(window_, 0);
    // If the query fails, these bounds stand and the scale comes out as 1. With a usable area of
    // 1920x1040, 1880 / 640 and 1000 / 480 both give 2, a window of 1280x960.
    SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
    SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window_), &usable);
    const int scale = WholeScale(usable.w - kWindowMargin, usable.h - kWindowMargin);
    SDL_SetWindowSize(window_, kScreenWidth * scale, kScreenHeight * scale);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  Present();
}

void SdlDisplay::Present() {
  const ScreenBuffer& screen = Screen();
  uint32_t colors[16];
  for (int i = 0; i < 16; ++i) colors[i] = kOpaque | ColorValueToRgb(screen.palette[i]);
  // The mask keeps the index inside the 16 colours. The colours are worked out anew for each
  // drawing, so a palette change alone recolours the picture.
  for (std::size_t i = 0; i < frame_.size(); ++i) frame_[i] = colors[screen.pixels[i] & 0x0F];
  SDL_UpdateTexture(texture_, nullptr, frame_.data(), kScreenWidth * sizeof(uint32_t));

  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const int scale = WholeScale(width, height);
  // At 1920x1080 the scale is 2 and the picture starts at (320, 60). Where the window is smaller
  // than the picture, the offset is negative and both edges are cut off.
  const SDL_Rect picture{(width - kScreenWidth * scale) / 2, (height - kScreenHeight * scale) / 2,
                         kScreenWidth * scale, kScreenHeight * scale};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
  SDL_RenderPresent(renderer_);
  dirty_ = false;
}

}  // namespace kk
