// The replay tool with every heap allocation of the game's thread counted:
// its real-clock traces carry the count on every line.
#include "bench/allocation_counter.h"
#include "game/program.h"
#include "tools/replay/replay_main.h"

int main(int argc, char** argv) {
  kk_count_allocations_of_this_thread();
  return kk::replay::ReplayMain(argc, argv, kk::Kipinakisa, kk_allocations);
}
