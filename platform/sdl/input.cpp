#include "platform/sdl/input.h"

#include <SDL.h>

#include "platform/backend.h"

namespace kk {

void SdlInput::Pump() {
  SDL_Event event;
  while (!display_.Lost() && SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        RequestQuit();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          RequestQuit();
        } else {
          display_.HandleWindowEvent(event.window);
        }
        break;
      case SDL_KEYDOWN:
      case SDL_TEXTINPUT:
        HandleKeys(keys_.Map(event));
        break;
      default:
        break;
    }
  }
}

void SdlInput::HandleKeys(const SdlKeyEffect& effect) {
  for (const KeyStroke& key : effect.keys) Keyboard().Push(key);
  if (effect.breakPressed) RequestBreak();
  if (effect.toggleFullScreen) display_.ToggleFullScreen();
}

}  // namespace kk
