#include "platform/sdl/x11_watch.h"

#include <SDL_syswm.h>

#include "platform/backend.h"

namespace kk::x11 {
namespace {

// Used on SDL's thread only: Xlib calls the handlers from inside the call
// that met the failure.
Window watched = 0;
bool lost = false;
XErrorHandler sdlErrorHandler = nullptr;

// The program ends as when the window is closed.
void NoteLoss() {
  lost = true;
  RequestQuit();
}

// The connection is gone. Returning lets the exit handler decide.
int OnConnectionError(Display*) { return 0; }

// Returning instead of exiting: Xlib then fails every later call on the
// connection, and the call in progress returns to SDL and to the program.
void OnConnectionLost(Display*, void*) { NoteLoss(); }

// A request on the window after another client destroyed it. Once the
// window is known to be gone, SDL's requests about it are expected to fail;
// any other error goes where SDL sends it.
int OnError(Display* display, XErrorEvent* error) {
  const bool aboutTheWindow = error->resourceid == watched &&
                              (error->error_code == BadWindow || error->error_code == BadDrawable);
  if (aboutTheWindow) NoteLoss();
  if (lost) return 0;
  return sdlErrorHandler != nullptr ? sdlErrorHandler(display, error) : 0;
}

// Called as SDL takes in each event, before it handles the next one: the
// requests SDL makes for the events after a DestroyNotify already fail.
int OnEvent(void*, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT || event->syswm.msg->subsystem != SDL_SYSWM_X11) return 1;
  const XEvent& x = event->syswm.msg->msg.x11.event;
  if (x.type == DestroyNotify && watched != 0 && x.xdestroywindow.window == watched) NoteLoss();
  return 1;
}

}  // namespace

void Watch(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  watched = info.info.x11.window;
  XSetIOErrorHandler(OnConnectionError);
  XSetIOErrorExitHandler(info.info.x11.display, OnConnectionLost, nullptr);
  XErrorHandler previous = XSetErrorHandler(OnError);
  if (previous != OnError) sdlErrorHandler = previous;
  // The window's DestroyNotify comes through as a window system event.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_AddEventWatch(OnEvent, nullptr);
}

void Forget() {
  if (watched == 0) return;
  SDL_DelEventWatch(OnEvent, nullptr);
  watched = 0;
}

bool Lost() { return lost; }

}  // namespace kk::x11
