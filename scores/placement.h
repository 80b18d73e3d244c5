// Placement of the game's score in the table and the name entry.
#pragma once

namespace kk {

void EnterHighScore();

}  // namespace kk
