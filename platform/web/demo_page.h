// The player's page with demos: a game is recorded as a demo, which the page
// offers to send to the site's hall of fame once the program has ended; a
// page given a demo (in its address, or dropped on it) plays that instead.
#pragma once

#include "platform/random_source.h"
#include "platform/web/web_backend.h"

namespace kk {

int RunWebWithDemos(void (*program)());
// With another source of lights for the games played, and a probe (the test page).
int RunWebWithDemos(void (*program)(), RandomSource& random, WebProbe* probe);

}  // namespace kk
