// The program's flow from the title screen to the exit.
#pragma once

#include "game/short_text.h"

namespace kk {

// The last key read at the replay prompt.
extern ShortText Answer;

void AskReplay();
// The whole program; it ends through Halt.
void Kipinakisa();

}  // namespace kk
