/*
 * Hands the game's whole flow to the desktop runner, whose result becomes the exit status.
 */
#include "game/program.h"
#include "platform/sdl/desktop.h"

int main() { return kk::RunDesktop(kk::Kipinakisa); }
