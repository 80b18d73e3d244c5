// Full screen on X11 without waiting for the window manager. SDL asks the
// window manager when a window is already shown and then polls for up to
// 100 ms until the window has moved; without a window manager nothing ever
// answers and the window stays small. Here the full-screen state is set on
// the window before it is mapped, the window is mapped without waiting for
// its MapNotify, and the picture is drawn as soon as the server has it.
#pragma once

#include <SDL.h>

namespace kk::x11 {

// A window manager runs that can put a window in full screen (EWMH).
bool WindowManagerDoesFullScreen(SDL_Window* window);
// Asks for full screen or back: on a mapped window through the window
// manager, on one not yet mapped as the state it is mapped in.
void SetFullScreenState(SDL_Window* window, bool fullScreen, bool mapped);
// Uncovered parts of the window are black at once, painted by the server.
void UseBlackBackground(SDL_Window* window);
// Maps the window and returns without waiting for it to appear; SDL learns
// of it from the MapNotify event as usual.
void Map(SDL_Window* window);

}  // namespace kk::x11
