#include "platform/sdl/core.h"

#include <SDL.h>

#include "platform/sdl/quiet.h"

namespace kk {

void StartSdl() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SilenceLibraries();
  SDL_Init(0);
}

void EndSdl(SdlSpeaker& speaker, SdlDisplay& display) {
  speaker.ToneOff();
  speaker.Close();
  display.Close();
  if (!display.Lost()) SDL_Quit();
}

}  // namespace kk
