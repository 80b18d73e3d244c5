/*
 * Provides the timer slack, sleep and spin that WaitUntil combines to end a wait on its deadline.
 */
#include "platform/real_clock.h"

#include <time.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <thread>

namespace kk {

void UseFineTimerSlack() {
#ifdef __linux__
  prctl(PR_SET_TIMERSLACK, 1UL);
#endif
}

void SleepFor(RealClock::duration duration) {
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  if (nanoseconds <= 0) return;
  // The nanosecond field must stay below one second: 1.5 s splits into 1 and 500000000.
  const timespec pause{static_cast<time_t>(nanoseconds / 1000000000),
                       static_cast<long>(nanoseconds % 1000000000)};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
}

namespace real_clock {

// Yielding keeps the thread runnable, so no timer wake-up delays it; a past deadline returns at
// once.
void SpinUntil(RealClock::time_point deadline) {
  while (RealClock::now() < deadline) std::this_thread::yield();
}

}  // namespace real_clock
}  // namespace kk
