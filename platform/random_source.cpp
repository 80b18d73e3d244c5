/*
 * Seeds a Mersenne Twister from the wall clock and draws bounded integers from it.
 */
#include "platform/random_source.h"

#include <chrono>

namespace kk {

void ClockRandom::Randomize() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  generator_.seed(static_cast<std::mt19937::result_type>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

int ClockRandom::Random(int range) {
  // The distribution needs ordered bounds; a range of 0 would ask for 0 to -1.
  if (range <= 0) return 0;
  return std::uniform_int_distribution<int>(0, range - 1)(generator_);
}

}  // namespace kk
