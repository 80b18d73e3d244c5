/*
 * Opens a short-lived connection to the compositor, separate from SDL's, and keeps only whether a
 * seat was among the globals the registry announced.
 */
#include "platform/sdl/wayland_seat.h"

#include <wayland-client.h>

#include <cstring>

namespace kk::wayland {
namespace {

void OnGlobal(void* seatFound, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface,
              uint32_t /*version*/) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0) *static_cast<bool*>(seatFound) = true;
}

// libwayland aborts on an event whose listener entry is null, so this one is filled.
void OnGlobalRemoved(void* /*seatFound*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

}  // namespace

bool CompositorOffersASeat() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return false;
  bool seatFound = false;
  wl_registry* registry = wl_display_get_registry(display);
  static const wl_registry_listener listener{OnGlobal, OnGlobalRemoved};
  wl_registry_add_listener(registry, &listener, &seatFound);
  // Sends the registry request and runs OnGlobal for the globals announced before the reply, so
  // seatFound is settled on return; negative when the connection fails.
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && seatFound;
}

}  // namespace kk::wayland
