// The game in a browser page.
#include "game/program.h"
#include "platform/web/demo_page.h"

int main() { return kk::RunWebWithDemos(kk::KipinakisaSavingEachPlacement); }
