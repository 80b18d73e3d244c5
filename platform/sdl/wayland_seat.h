// SDL 2.26's Wayland driver starts its mouse on the compositor's first seat
// and crashes (a null pointer in Wayland_InitMouse) when the compositor
// offers none, as a headless compositor does. The compositor is asked first.
#pragma once

namespace kk::wayland {

// True when the compositor named by WAYLAND_DISPLAY answers and offers a
// seat (a keyboard and pointer) to its clients.
bool CompositorOffersASeat();

}  // namespace kk::wayland
