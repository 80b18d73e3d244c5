#include "platform/sdl/x11_window.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstring>

#include "platform/sdl/x11_watch.h"

namespace kk::x11 {
namespace {

// _NET_WM_STATE client messages.
constexpr long kStateRemove = 0;
constexpr long kStateAdd = 1;
constexpr long kSourceApplication = 1;

using Clock = std::chrono::steady_clock;
// A window manager that handles events takes a window in a few
// milliseconds; one that has not after these waits is asked again, and then
// passed over.
constexpr auto kFirstWait = std::chrono::milliseconds(300);
constexpr auto kWaitAfterAsking = std::chrono::milliseconds(250);
constexpr int kTimesAsked = 3;
// Without a window manager in between the server shows a window at once.
constexpr auto kWaitPastWindowManager = std::chrono::seconds(1);
// The window's UnmapNotify comes from the server itself, at once.
constexpr auto kWaitForHiding = std::chrono::seconds(1);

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

struct ShownWatch {
  Window window = 0;
  Shown shown = Shown::kNot;
};

// Notes the window taken by the window manager or shown, and leaves every
// event in the queue for SDL.
Bool NoteShown(Display* /*display*/, XEvent* event, XPointer watch) {
  auto& seen = *reinterpret_cast<ShownWatch*>(watch);
  if (event->type == ReparentNotify && event->xreparent.window == seen.window) {
    seen.shown = Shown::kByAWindowManager;
  } else if (event->type == MapNotify && event->xmap.window == seen.window &&
             seen.shown == Shown::kNot) {
    seen.shown = Shown::kByTheServer;
  }
  return False;
}

// Sleeps until the connection brings something or the deadline passes;
// false once it has passed.
bool SleepOnConnection(Display* display, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  poll(&connection, 1, static_cast<int>(left.count()));
  return true;
}

// Sleeps on the connection until the window is shown or reparented, the
// deadline passes or the connection is lost.
Shown WaitUntilShown(const XWindow& x, Clock::time_point deadline) {
  ShownWatch watch{x.window};
  for (;;) {
    XEvent unused;
    XCheckIfEvent(x.display, &unused, NoteShown, reinterpret_cast<XPointer>(&watch));
    if (watch.shown != Shown::kNot || Lost()) return watch.shown;
    if (!SleepOnConnection(x.display, deadline)) return Shown::kNot;
  }
}

// The window whose focus is kept, while it is.
SDL_Window* focusKept = nullptr;

void TakeFocus(const XWindow& x) {
  if (x.display == nullptr || Lost()) return;
  // The window may have left the screen meanwhile: the focus is then not
  // given, and the error is no fault.
  XSync(x.display, False);
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreError);
  XSetInputFocus(x.display, x.window, RevertToParent, CurrentTime);
  XSync(x.display, False);
  XSetErrorHandler(previous);
}

// Called as SDL takes in each event: the focus taken away by another client
// is taken back at once (moves of the focus inside the window aside).
int TakeFocusBack(void* /*unused*/, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT || event->syswm.msg->subsystem != SDL_SYSWM_X11) return 1;
  const XFocusChangeEvent& focus = event->syswm.msg->msg.x11.event.xfocus;
  const XWindow x = Of(focusKept);
  if (focus.type == FocusOut && focus.window == x.window && focus.detail != NotifyInferior) {
    TakeFocus(x);
  }
  return 1;
}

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

Shown MapUntilShown(SDL_Window* window) {
  const XWindow x = Of(window);
  if (x.display == nullptr) return Shown::kNot;
  auto wait = kFirstWait;
  for (int asked = 0;; ++asked) {
    // Asking again is an event for the window manager that wakes it.
    XMapRaised(x.display, x.window);
    XFlush(x.display);
    const Shown shown = WaitUntilShown(x, Clock::now() + wait);
    if (shown != Shown::kNot || asked == kTimesAsked || Lost()) return shown;
    wait = kWaitAfterAsking;
  }
}

void MapPastWindowManager(SDL_Window* window) {
  const XWindow x = Of(window);
  if (x.display == nullptr) return;
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  XChangeWindowAttributes(x.display, x.window, CWOverrideRedirect, &attributes);
  XMapRaised(x.display, x.window);
  XFlush(x.display);
  if (WaitUntilShown(x, Clock::now() + kWaitPastWindowManager) != Shown::kNot) {
    KeepFocus(window, true);
  }
}

void KeepFocus(SDL_Window* window, bool keep) {
  if (keep == (focusKept != nullptr)) return;
  if (!keep) {
    SDL_DelEventWatch(TakeFocusBack, nullptr);
    focusKept = nullptr;
    return;
  }
  focusKept = window;
  SDL_AddEventWatch(TakeFocusBack, nullptr);
  TakeFocus(Of(window));
}

void Hide(SDL_Window* window) {
  const XWindow x = Of(window);
  if (x.display == nullptr || Lost()) return;
  XWithdrawWindow(x.display, x.window, DefaultScreen(x.display));
  XFlush(x.display);
  const Clock::time_point deadline = Clock::now() + kWaitForHiding;
  for (;;) {
    SDL_PumpEvents();
    if (Lost() || (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) == 0) return;
    if (!SleepOnConnection(x.display, deadline)) return;
  }
}

}  // namespace kk::x11
