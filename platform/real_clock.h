// Waiting on the real clock to the deadline, not past it: the program's
// rounds are timed by their delays alone, down to a millisecond each.
#pragma once

#include <chrono>

namespace kk {

using RealClock = std::chrono::steady_clock;

// Finer wake-ups for the calling thread and the threads it starts later:
// the kernel may otherwise add tens of microseconds to every sleep.
void UseFineTimerSlack();

// Sleeps for about the duration, never much less.
void SleepFor(RealClock::duration duration);

// Waits until the deadline. While more than the spin time is left it sleeps
// in slices no longer than the pump interval and calls pump(time left)
// between them; the last stretch is spun through, because a sleep that ends
// late there would make the wait end late. Returns at the deadline, within
// microseconds.
template <typename Pump>
void WaitUntil(RealClock::time_point deadline, Pump&& pump);

namespace real_clock {

using namespace std::chrono_literals;
// A sleep on this kind of machine now and then ends over a millisecond
// late; the spin covers that.
inline constexpr auto kSpinTime = 2ms;
inline constexpr auto kPumpInterval = 1ms;
// A wait for a key looks for input at least this often.
inline constexpr auto kKeyWaitSlice = 5ms;
// A frame that comes due in the middle of a delay (the window was uncovered)
// is drawn then only if the delay has this much left.
inline constexpr auto kRoomForAFrame = 5ms;

void SpinUntil(RealClock::time_point deadline);

}  // namespace real_clock

template <typename Pump>
void WaitUntil(RealClock::time_point deadline, Pump&& pump) {
  for (;;) {
    const RealClock::duration left = deadline - RealClock::now();
    if (left <= real_clock::kSpinTime) break;
    pump(left);
    const RealClock::duration sleepable = deadline - RealClock::now() - real_clock::kSpinTime;
    if (sleepable <= RealClock::duration::zero()) break;
    SleepFor(sleepable < real_clock::kPumpInterval ? sleepable : real_clock::kPumpInterval);
  }
  real_clock::SpinUntil(deadline);
}

}  // namespace kk
