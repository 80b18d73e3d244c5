// The window's events: keys typed into it go into Keyboard(), Ctrl+Break and
// closing the window become break and quit requests; the display gets what
// concerns its picture.
#pragma once

#include <SDL.h>

#include "platform/sdl/display.h"
#include "platform/sdl/keys.h"

namespace kk {

class SdlInput {
 public:
  explicit SdlInput(SdlDisplay& display) : display_(display) {}

  // Handles the events that have arrived.
  void Pump();

 private:
  void Handle(const SDL_Event& event);
  void HandleKeys(const KeyEffect& effect);

  SdlDisplay& display_;
  SdlKeyMapper keys_;
};

}  // namespace kk
