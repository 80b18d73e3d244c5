#include "platform/sdl/core.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/sdl/quiet.h"

namespace kk {
namespace {

// A session bus address for the path: bytes other than these are escaped.
std::string BusAddressOf(std::string_view path) {
  constexpr std::string_view kPlain =
      "-_/.\\*0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string address = "unix:path=";
  for (const char c : path) {
    if (kPlain.find(c) != std::string_view::npos) {
      address += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      address += escaped;
    }
  }
  return address;
}

// With no session bus named, the bus's client library, which SDL loads for
// input methods and the screen saver, launches a bus of its own for the
// display, and that bus outlives the game. The bus is then looked for only
// where the library looks first, in the session's runtime folder.
void LaunchNoSessionBus() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string folder = runtime != nullptr && *runtime == '/' ? runtime : "/nonexistent";
  setenv("DBUS_SESSION_BUS_ADDRESS", BusAddressOf(folder + "/bus").c_str(), 1);
}

}  // namespace

void StartSdl() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SilenceLibraries();
  LaunchNoSessionBus();
  SDL_Init(0);
}

void EndSdl(SdlSpeaker& speaker, SdlDisplay& display) {
  speaker.ToneOff();
  speaker.Close();
  display.Close();
  // SDL's quit would close the lost window: it would wait for the window
  // system's answers. It would also stop the video left running.
  if (!display.Lost() && !display.VideoRunning()) SDL_Quit();
}

}  // namespace kk
