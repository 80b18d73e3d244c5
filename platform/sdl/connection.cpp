#include "platform/sdl/connection.h"

// Kept apart: the X11 headers SDL_syswm.h brings define names such as None
// and Bool.
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
#include <wayland-client.h>
#endif

namespace kk {

namespace {

bool WindowSystemOf(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return window != nullptr && SDL_GetWindowWMInfo(window, &info);
}

}  // namespace

int ConnectionDescriptor(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!WindowSystemOf(window, info)) return -1;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(info.info.x11.display);
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
  if (info.subsystem == SDL_SYSWM_WAYLAND) return wl_display_get_fd(info.info.wl.display);
#endif
  return -1;
}

bool EventsReadIn(SDL_Window* window) {
  if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  if (WindowSystemOf(window, info) && info.subsystem == SDL_SYSWM_X11) {
    return QLength(info.info.x11.display) > 0;
  }
#else
  static_cast<void>(window);
#endif
  // Wayland's library takes events into its queues while SDL waits for the
  // compositor, and tells of none of them.
  return true;
}

}  // namespace kk
