// The game's window on X, watched for what happens to it behind SDL's back:
// the server gone, the connection killed, the window destroyed by another
// client. Xlib's own handlers end the process at once with status 1 on any
// of these, and the session's scores with it; these note the loss instead
// and ask the program to end as when its window is closed. Once the window is
// lost SDL's video must not be called again: SDL would wait for replies and
// events that never come.
#pragma once

#include <SDL.h>

namespace kk::x11 {

// Watches the window when it is on X; nothing on other video drivers.
void Watch(SDL_Window* window);
// Stops watching a window that is being closed the ordinary way.
void Forget();
// True once the window or its connection is gone.
bool Lost();

}  // namespace kk::x11
