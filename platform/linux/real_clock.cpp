#include "platform/linux/real_clock.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>

namespace kk {
namespace {

const int wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

// The descriptors of a wait, the wake-up descriptor and the timer.
constexpr std::size_t kMostDescriptors = 6;

// A timer on the monotonic clock, the steady clock's own, set to absolute
// times: it fires on the deadline itself, without the rounding a sleep's
// timeout gets.
int Timer() {
  static const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  return timer;
}

bool SetTimer(RealClock::time_point wake) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return Timer() >= 0 && timerfd_settime(Timer(), TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

// The open descriptors among these, as poll watches them, as many as room holds.
std::size_t Watch(std::span<const int> descriptors, std::span<pollfd> room) {
  std::size_t count = 0;
  for (const int descriptor : descriptors) {
    if (descriptor >= 0 && count < room.size()) room[count++] = {descriptor, POLLIN, 0};
  }
  return count;
}

void TakeWakeUp() {
  if (wakeDescriptor < 0) return;
  uint64_t count = 0;
  // Fails only when there was no wake-up to take.
  const ssize_t taken = read(wakeDescriptor, &count, sizeof count);
  static_cast<void>(taken);
}

}  // namespace

void WakeWaits() {
  if (wakeDescriptor < 0) return;
  // A signal handler must leave errno as it found it.
  const int savedErrno = errno;
  const uint64_t one = 1;
  // Fails only when the counter is full, and a full counter wakes as well.
  const ssize_t written = write(wakeDescriptor, &one, sizeof one);
  static_cast<void>(written);
  errno = savedErrno;
}

void UseFineTimerSlack() { prctl(PR_SET_TIMERSLACK, 1UL); }

bool SleepUntilInput(std::span<const int> descriptors, std::optional<RealClock::time_point> wake) {
  if (wake && RealClock::now() >= *wake) return false;
  std::array<pollfd, kMostDescriptors> watched{};
  // Room is kept for the wake-up descriptor and the timer.
  std::size_t count = Watch(descriptors, std::span(watched).first(watched.size() - 2));
  const std::size_t wakeUp = count;
  watched[count++] = {wakeDescriptor, POLLIN, 0};
  int timeout = -1;
  if (wake) {
    if (SetTimer(*wake)) {
      watched[count++] = {Timer(), POLLIN, 0};
    } else {
      // No timer: a timeout rounded up to whole milliseconds, never early.
      timeout = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(*wake - RealClock::now()).count());
    }
  }
  const int ready = poll(watched.data(), count, timeout);
  if (ready < 0) return true;  // a signal was handled
  if (watched[wakeUp].revents != 0) TakeWakeUp();
  for (std::size_t i = 0; i <= wakeUp; ++i) {
    if (watched[i].revents != 0) return true;
  }
  return false;
}

bool InputWaiting(std::span<const int> descriptors) {
  std::array<pollfd, kMostDescriptors> watched{};
  const std::size_t count = Watch(descriptors, watched);
  return count > 0 && poll(watched.data(), count, 0) > 0;
}

namespace real_clock {

void SpinUntil(RealClock::time_point deadline) {
  while (RealClock::now() < deadline) {
  }
}

}  // namespace real_clock
}  // namespace kk
