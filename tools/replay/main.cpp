/*
 * Hands the game's entry point to the replay tool to run.
 */
#include "game/program.h"
#include "tools/replay/replay_main.h"

int main(int argc, char** argv) { return kk::replay::ReplayMain(argc, argv, kk::Kipinakisa); }
