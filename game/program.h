// The program's flow from the title screen to the exit.
#pragma once

namespace kk {

// The whole program; it ends through Halt.
void Kipinakisa();

}  // namespace kk
