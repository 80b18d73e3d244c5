// The one clock that every real time of the program is on: steady, never set
// back, so that a key's arrival, a wait's deadline and a demo's times agree.
#pragma once

#include <chrono>

namespace kk {

using RealClock = std::chrono::steady_clock;

}  // namespace kk
