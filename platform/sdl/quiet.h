// The libraries under SDL write their own complaints to the terminal: ALSA
// its configuration errors when there is no sound card, libwayland its
// warnings about the session's runtime folder, SDL its log. The program
// says what matters to the player itself; its own standard error stays.
#pragma once

namespace kk {

void SilenceLibraries();

}  // namespace kk
