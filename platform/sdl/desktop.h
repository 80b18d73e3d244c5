// The desktop backend: the SDL window and audio with the terminal as text
// screen. Runs the program and returns its exit status.
#pragma once

#include "platform/random_source.h"

namespace kk {

// The game's own: uniform, seeded from the clock at every Randomize.
int RunDesktop(void (*program)());
// The same desktop with another source of lights (the end-to-end test build).
int RunDesktop(void (*program)(), RandomSource& random);

}  // namespace kk
