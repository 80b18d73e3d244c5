#include "platform/sdl/input.h"

#include <SDL.h>

#include "platform/backend.h"

namespace kk {

// Events are taken from the queue without pumping the window system again
// for each one; once they have been handled, the window system is asked once
// more, for what handling them brought in.
void SdlInput::Pump() {
  SDL_Event event;
  bool handled = true;
  while (handled && !display_.Lost()) {
    handled = false;
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      handled = true;
      Handle(event);
    }
  }
}

void SdlInput::Handle(const SDL_Event& event) {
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

void SdlInput::HandleKeys(const KeyEffect& effect) {
  for (const KeyStroke& key : effect.keys) Keyboard().Push(key);
  if (effect.breakPressed) RequestBreak();
  if (effect.toggleFullScreen) display_.ToggleFullScreen();
}

}  // namespace kk
