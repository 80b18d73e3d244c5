// The descriptor of the window system's connection that brings a window's
// events, so that a wait can sleep on it, and the events that came in
// otherwise.
#pragma once

#include <SDL.h>

namespace kk {

// -1 for a window system whose connection is not known here (X11's and
// Wayland's are).
int ConnectionDescriptor(SDL_Window* window);

// Events that wait where the descriptor does not show them: read in already
// by the window system's client library (as it waits for a reply), or in
// SDL's queue. Always true on a window system other than X11.
bool EventsReadIn(SDL_Window* window);

}  // namespace kk
