// The libraries under SDL write their own complaints to the terminal: ALSA
// its configuration errors when there is no sound card, libpipewire its
// errors when PipeWire is not set up, libwayland its warnings about the
// session's runtime folder, SDL its log. The program says what matters to
// the player itself; its own standard error stays.
#pragma once

namespace kk {

// Before SDL starts, while the program has one thread: it sets the
// environment.
void SilenceLibraries();

}  // namespace kk
