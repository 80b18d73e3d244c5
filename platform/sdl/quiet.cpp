#include "platform/sdl/quiet.h"

#include <SDL.h>
#include <dlfcn.h>
#include <wayland-client.h>

#include <cstdarg>

namespace kk {
namespace {

void DropSdlMessage(void* /*userdata*/, int /*category*/, SDL_LogPriority /*priority*/,
                    const char* /*message*/) {}

void DropWaylandMessage(const char* /*format*/, va_list /*arguments*/) {}

// ALSA's error handler, as snd_lib_error_set_handler takes it.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);

void DropAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                     const char* /*format*/, ...) {}

// SDL may load ALSA itself later: the library is loaded here, where there is
// one, so that the handler is in place in the one copy both use. It stays
// loaded for the rest of the run.
void SilenceAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
  if (alsa == nullptr) return;
  using SetHandler = int (*)(AlsaErrorHandler);
  auto setHandler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (setHandler != nullptr) setHandler(DropAlsaMessage);
}

}  // namespace

void SilenceLibraries() {
  SDL_LogSetOutputFunction(DropSdlMessage, nullptr);
  wl_log_set_handler_client(DropWaylandMessage);
  SilenceAlsa();
}

}  // namespace kk
