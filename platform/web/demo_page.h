// The player's page with demos: a game is recorded as a demo, which the page
// offers to send to the site's hall of fame once the program has ended; a
// page given a demo (in its address, or dropped on it) plays that instead.
#pragma once

namespace kk {

int RunWebWithDemos(void (*program)());

}  // namespace kk
