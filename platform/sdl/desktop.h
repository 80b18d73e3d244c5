// The desktop backend: the SDL window and audio with the terminal as text
// screen. Runs the program and returns its exit status.
#pragma once

#include <functional>

#include "platform/backend.h"
#include "platform/random_source.h"

namespace kk {

// The game's own: uniform, seeded from the clock at every Randomize.
int RunDesktop(void (*program)());
// The same desktop with another source of lights (the end-to-end test build).
int RunDesktop(void (*program)(), RandomSource& random);

// A backend laid over the desktop's, passing everything on (the demo
// recorder): given the desktop's backend, it gives the one the program uses.
using BackendLayer = std::function<Backend&(Backend& desktop)>;
int RunDesktop(void (*program)(), RandomSource& random, const BackendLayer& layer);

}  // namespace kk
