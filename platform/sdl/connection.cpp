#include "platform/sdl/connection.h"

// Kept apart: the X11 headers SDL_syswm.h brings define names such as None
// and Bool.
#include <SDL_syswm.h>

namespace kk {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
Display* X11Display(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return nullptr;
  }
  return info.info.x11.display;
}
#endif

}  // namespace

int ConnectionDescriptor(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (Display* display = X11Display(window)) return ConnectionNumber(display);
#else
  static_cast<void>(window);
#endif
  return -1;
}

bool EventsReadIn(SDL_Window* window) {
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (Display* display = X11Display(window)) return QLength(display) > 0;
#else
  static_cast<void>(window);
#endif
  return true;
}

}  // namespace kk
