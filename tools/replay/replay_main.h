// The replay tool's command line: runs the program on the replay backend, or
// with --realtime on the real-clock one.
#pragma once

#include <cstdint>

namespace kk::replay {

// Counts the heap allocations made so far, for a build that counts them.
using AllocationCounter = uint64_t (*)();

int ReplayMain(int argc, char** argv, void (*program)());
// With a counter, every line of a real-clock trace carries the count.
int ReplayMain(int argc, char** argv, void (*program)(), AllocationCounter allocations);

}  // namespace kk::replay
