// The program's flow from the title screen to the exit.
#pragma once

namespace kk {

// The whole program; it ends through Halt.
void Kipinakisa();
// The same for a browser page, where closing the tab is how the program is
// left: the table is also written right after every placement.
void KipinakisaSavingEachPlacement();

}  // namespace kk
