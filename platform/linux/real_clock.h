// Waiting on the real clock: to a deadline, not past it, and for input on
// descriptors as it arrives. The program's rounds are timed by their delays
// alone, down to a millisecond each; a program that waits for a key sleeps
// until there is one.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <span>

#include "platform/real_time.h"

namespace kk {

// Finer wake-ups for the calling thread and the threads it starts later:
// the kernel may otherwise add tens of microseconds to every sleep.
void UseFineTimerSlack();

// Ends the sleep of the wait under way, or of the next one, so that a
// request made by a signal handler on any thread is looked at at once.
// Safe to call from a signal handler.
void WakeWaits();

// Sleeps until one of the descriptors has input, WakeWaits is called or a
// signal is handled, or the wake-up time comes; without one, time alone
// does not end the sleep. Returns at once when the time has passed. True
// when it ended for anything but the time.
bool SleepUntilInput(std::span<const int> descriptors, std::optional<RealClock::time_point> wake);

// The earlier of two wake-up times, either of which may be none.
inline std::optional<RealClock::time_point> Earliest(std::optional<RealClock::time_point> a,
                                                     std::optional<RealClock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// True when one of the descriptors has input now.
bool InputWaiting(std::span<const int> descriptors);

// Waits until the deadline. Sleeps on the descriptors until the spin time
// before it, also waking at earlier() when that gives a time (a script's
// next key, a look at a window whose input cannot be watched), and calls
// input(time left) after every wake-up that is not the end; the last
// stretch is spun through, because a sleep that ends late there would make
// the wait end late. Returns at the deadline, within microseconds.
template <typename Earlier, typename Input>
void WaitUntil(RealClock::time_point deadline, std::span<const int> descriptors, Earlier&& earlier,
               Input&& input);

namespace real_clock {

using namespace std::chrono_literals;
// Waking on an absolute deadline on this machine takes some tens of
// microseconds; the spin covers that.
inline constexpr auto kSpinTime = 100us;
// How often a wait looks at a window whose input has no descriptor.
inline constexpr auto kLookInterval = 1ms;
// A frame that comes due in the middle of a delay (the window was uncovered)
// is drawn then only if the delay has this much left.
inline constexpr auto kRoomForAFrame = 5ms;

void SpinUntil(RealClock::time_point deadline);

}  // namespace real_clock

template <typename Earlier, typename Input>
void WaitUntil(RealClock::time_point deadline, std::span<const int> descriptors, Earlier&& earlier,
               Input&& input) {
  const RealClock::time_point spinFrom = deadline - real_clock::kSpinTime;
  while (RealClock::now() < spinFrom) {
    RealClock::time_point wake = spinFrom;
    if (const std::optional<RealClock::time_point> first = earlier(); first && *first < wake) {
      wake = *first;
    }
    if (SleepUntilInput(descriptors, wake) || wake < spinFrom) input(deadline - RealClock::now());
  }
  real_clock::SpinUntil(deadline);
}

}  // namespace kk
