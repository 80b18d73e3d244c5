// The desktop backend: the SDL window and audio with the terminal as text
// screen. Runs the program and returns its exit status.
#pragma once

namespace kk {

int RunDesktop(void (*program)());

}  // namespace kk
