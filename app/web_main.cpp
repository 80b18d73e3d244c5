// The game in a browser page.
#include "game/program.h"
#include "platform/web/web_backend.h"

int main() { return kk::RunWeb(kk::KipinakisaSavingEachPlacement); }
