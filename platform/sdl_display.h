// The graphics screen in an SDL window: full screen at start, the 640x480
// picture scaled by the largest whole factor that fits and centred on black;
// Alt+Enter switches to a window and back. Keys typed into the window go
// into Keyboard().
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/sdl_keys.h"

namespace kk {

class SdlDisplay {
 public:
  SdlDisplay() = default;
  SdlDisplay(const SdlDisplay&) = delete;
  SdlDisplay& operator=(const SdlDisplay&) = delete;
  ~SdlDisplay() { Close(); }

  // False when no window can be opened.
  bool Open();
  void Close();

  // Urgent changes are shown at once, the others by the next Pump.
  void ScreenChanged(bool urgent);
  // Handles the events that have arrived, then shows the screen if it has
  // changed.
  void Pump();

 private:
  void Present();
  void ToggleFullScreen();
  void HandleWindowEvent(const SDL_WindowEvent& event);
  void HandleKeys(const SdlKeyEffect& effect);

  bool videoStarted_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<uint32_t> frame_;
  SdlKeyMapper keys_;
  bool dirty_ = false;
  bool fullScreen_ = true;
};

}  // namespace kk
