// The desktop backend: the SDL window and audio with the terminal as text
// screen. Runs the program and returns its exit status.
#pragma once

#include <functional>

#include "platform/backend.h"
#include "platform/random_source.h"

namespace kk {

// A backend laid over the desktop's, passing everything on (the demo
// recorder): given the desktop's backend, it gives the one the program uses.
// Without one the program uses the desktop's.
using BackendLayer = std::function<Backend&(Backend& desktop)>;

// The game's own: uniform, seeded from the clock at every Randomize.
int RunDesktop(void (*program)(), const BackendLayer& layer = {});
// The same desktop with another source of lights (the end-to-end test build).
int RunDesktop(void (*program)(), RandomSource& random, const BackendLayer& layer = {});

}  // namespace kk
