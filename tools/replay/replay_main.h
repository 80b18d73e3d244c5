// The replay tool's command line: runs the program on the replay backend.
#pragma once

namespace kk::replay {

int ReplayMain(int argc, char** argv, void (*program)());

}  // namespace kk::replay
