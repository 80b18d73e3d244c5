#include "platform/sdl/x11_window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace kk::x11 {
namespace {

// _NET_WM_STATE client messages.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr long kSourceApplication = 1;

struct XWindow {
  Display* display = nullptr;
  Window window = 0;
};

XWindow Of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return {};
  return {info.info.x11.display, info.info.x11.window};
}

Atom AtomNamed(Display* display, const char* name) { return XInternAtom(display, name, False); }

// The first value of a window property of the type, or 0.
unsigned long FirstValue(Display* display, Window window, Atom property, Atom type) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actualType, &format, &count,
                         &left, &data) == Success &&
      actualType == type && format == 32 && count == 1) {
    std::memcpy(&value, data, sizeof value);
  }
  if (data != nullptr) XFree(data);
  return value;
}

bool Lists(Display* display, Window window, Atom property, Atom wanted) {
  Atom actualType = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, property, 0, 1024, False, XA_ATOM, &actualType, &format,
                         &count, &left, &data) == Success &&
      actualType == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
  }
  if (data != nullptr) XFree(data);
  return found;
}

int IgnoreError(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

}  // namespace

bool WindowManagerDoesFullScreen(SDL_Window* window) {
  const XWindow x = Of(window);
  if (x.display == nullptr) return false;
  const Window root = DefaultRootWindow(x.display);
  const Atom check = AtomNamed(x.display, "_NET_SUPPORTING_WM_CHECK");
  // A window manager that has gone leaves its properties on the root: its
  // check window must still exist and name itself.
  const Window manager = FirstValue(x.display, root, check, XA_WINDOW);
  if (manager == 0) return false;
  XSync(x.display, False);
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreError);
  const bool alive = FirstValue(x.display, manager, check, XA_WINDOW) == manager;
  XSync(x.display, False);
  XSetErrorHandler(previous);
  return alive && Lists(x.display, root, AtomNamed(x.display, "_NET_SUPPORTED"),
                        AtomNamed(x.display, "_NET_WM_STATE_FULLSCREEN"));
}

void SetFullScreenState(SDL_Window* window, bool fullScreen, bool mapped) {
  const XWindow x = Of(window);
  if (x.display == nullptr) return;
  const Atom state = AtomNamed(x.display, "_NET_WM_STATE");
  Atom fullScreenState = AtomNamed(x.display, "_NET_WM_STATE_FULLSCREEN");
  if (!mapped) {
    XChangeProperty(x.display, x.window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&fullScreenState), fullScreen ? 1 : 0);
  } else {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = x.window;
    event.xclient.message_type = state;
    event.xclient.format = 32;
    event.xclient.data.l[0] = fullScreen ? kStateAdd : kStateRemove;
    event.xclient.data.l[1] = static_cast<long>(fullScreenState);
    event.xclient.data.l[3] = kSourceApplication;
    XSendEvent(x.display, DefaultRootWindow(x.display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  XFlush(x.display);
}

void UseBlackBackground(SDL_Window* window) {
  const XWindow x = Of(window);
  if (x.display == nullptr) return;
  XSetWindowBackground(x.display, x.window, BlackPixel(x.display, DefaultScreen(x.display)));
}

void Map(SDL_Window* window) {
  const XWindow x = Of(window);
  if (x.display == nullptr) return;
  XMapRaised(x.display, x.window);
  XFlush(x.display);
}

}  // namespace kk::x11
