// Full screen on X11 without waiting for the window manager. SDL asks the
// window manager when a window is already shown and then polls for up to
// 100 ms until the window has moved; without a window manager nothing ever
// answers and the window stays small. Here the full-screen state is set on
// the window before it is mapped, the window is mapped with a bounded wait
// for the window manager, and the picture is drawn as soon as the server
// has it.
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
// Maps the window and waits, sleeping on the connection, until the window
// manager has taken it or the server shows it; SDL learns of it from the
// events as usual. A window manager still starting, or one that is stuck,
// can leave the request unanswered until some other event wakes it: it is
// asked again a few times, for about a second in all.
enum class Shown {
  kNot,               // still not shown then, or the connection lost
  kByTheServer,       // mapped without a window manager in between
  kByAWindowManager,  // taken into a window manager's frame
};
Shown MapUntilShown(SDL_Window* window);
// Maps the window past the window manager, as it was made (covering the
// screen), and gives it the keyboard: a window manager that has not taken
// the window within a second must not keep the game unseen.
void MapPastWindowManager(SDL_Window* window);
// Keeps the keyboard's focus on the window, or stops keeping it. A window
// the window manager does not know gets no focus from it, and a window
// manager that wakes late takes the focus away once.
void KeepFocus(SDL_Window* window, bool keep);
// Takes the window off the screen and lets SDL see it go, waiting a second
// at most. SDL's own hiding, as it destroys a shown window, waits for the
// UnmapNotify without a limit, and for ever, at full speed, once the
// connection is lost meanwhile (a logout ends the X server and the terminal
// together); a window it knows to be hidden it destroys without waiting.
void Hide(SDL_Window* window);

}  // namespace kk::x11
