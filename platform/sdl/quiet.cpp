#include "platform/sdl/quiet.h"

#include <SDL.h>
#include <dlfcn.h>
#include <wayland-client.h>

#include <cstdarg>
#include <cstdlib>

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

// libpipewire, which SDL loads for sound where it is installed, writes its
// warnings and errors to standard error: on a machine with the library but
// without PipeWire's configuration or daemon, a screenful before the title.
// Its documented PIPEWIRE_DEBUG sets its level, and it reads it at every
// start, so that this holds for each time SDL starts and ends PipeWire. A
// logger of our own would need PipeWire's headers, and PipeWire drops it
// whenever SDL ends it. A level the user set is kept: they want the messages.
void SilencePipeWire() { setenv("PIPEWIRE_DEBUG", "0", /*overwrite=*/0); }

}  // namespace

void SilenceLibraries() {
  SDL_LogSetOutputFunction(DropSdlMessage, nullptr);
  wl_log_set_handler_client(DropWaylandMessage);
  SilenceAlsa();
  SilencePipeWire();
}

}  // namespace kk
