/*
 * Runs SleepUntilInput and WaitUntil against the real clock, with a pipe as the input they watch
 * and a second thread as the source of late input or of a wake-up. The checks compare times with a
 * bound on one side and never ask for an exact moment, so ordinary scheduling delays do not fail
 * them. Each helper thread is joined before the objects it borrows go out of scope.
 */
#include "platform/linux/real_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <thread>

namespace kk {
namespace {

using namespace std::chrono_literals;

// A pipe whose reading end a wait watches.
class Pipe {
 public:
  Pipe() { EXPECT_EQ(pipe(ends_.data()), 0); }
  ~Pipe() {
    close(ends_[0]);
    close(ends_[1]);
  }
  int Reading() const { return ends_[0]; }
  // ASSERT_EQ returns from the function it stands in, so a failed write ends Write and not the
  // test that called it.
  void Write() { ASSERT_EQ(write(ends_[1], "k", 1), 1); }
  void Read() {
    char byte = 0;
    ASSERT_EQ(read(ends_[0], &byte, 1), 1);
  }
  // The span points into this object, so the pipe has to outlive the wait that is given it.
  std::span<const int> Watched() const { return std::span<const int>(&ends_[0], 1); }

 private:
  std::array<int, 2> ends_{};
};

TEST(SleepUntilInput, EndsForInputThatHasArrived) {
  Pipe input;
  input.Write();
  EXPECT_TRUE(InputWaiting(input.Watched()));
  // Nothing has read the byte yet, so it must still count as input after InputWaiting has looked
  // at it. The minute is only there to make a missed byte show as false.
  EXPECT_TRUE(SleepUntilInput(input.Watched(), RealClock::now() + 60s));
}

TEST(SleepUntilInput, EndsAtTheWakeTimeAndNotBefore) {
  Pipe input;
  EXPECT_FALSE(InputWaiting(input.Watched()));
  const RealClock::time_point wake = RealClock::now() + 20ms;
  EXPECT_FALSE(SleepUntilInput(input.Watched(), wake));
  EXPECT_GE(RealClock::now(), wake);
  // A wake time already in the past is not an error: the call returns false, as at any wake time.
  EXPECT_FALSE(SleepUntilInput(input.Watched(), RealClock::now() - 1ms));
}

TEST(SleepUntilInput, AWakeUpFromAnotherThreadEndsASleepWithoutTimeOnce) {
  std::thread waker([] {
    std::this_thread::sleep_for(50ms);
    WakeWaits();
  });
  // With no descriptors and no wake time, only WakeWaits can end this sleep.
  EXPECT_TRUE(SleepUntilInput({}, std::nullopt));
  waker.join();
  // The wake-up was taken: the next sleep runs to its time.
  EXPECT_FALSE(SleepUntilInput({}, RealClock::now() + 10ms));
}

TEST(WaitUntil, TakesInputAsItArrivesAndReturnsAtTheDeadline) {
  Pipe input;
  const RealClock::time_point deadline = RealClock::now() + 300ms;
  std::thread typist([&] {
    std::this_thread::sleep_for(20ms);
    input.Write();
  });
  int taken = 0;
  RealClock::time_point takenAt{};
  WaitUntil(
      deadline, input.Watched(), [] { return std::optional<RealClock::time_point>{}; },
      [&](RealClock::duration) {
        // The callback may run with no input there, and Read on an empty pipe would block past the
        // deadline.
        if (!InputWaiting(input.Watched())) return;
        input.Read();
        takenAt = RealClock::now();
        ++taken;
      });
  typist.join();
  EXPECT_GE(RealClock::now(), deadline);
  EXPECT_EQ(taken, 1);
  EXPECT_LT(takenAt, deadline);
}

TEST(WaitUntil, WakesAtTheEarlierTimesItIsGiven) {
  const RealClock::time_point start = RealClock::now();
  const RealClock::time_point deadline = start + 200ms;
  std::array<RealClock::time_point, 3> times{start + 20ms, start + 40ms, start + 60ms};
  std::size_t next = 0;
  WaitUntil(
      deadline, {},
      [&]() -> std::optional<RealClock::time_point> {
        // After the third time is passed there is no earlier one left, and the wait has only its
        // deadline to end at.
        if (next == times.size()) return std::nullopt;
        return times[next];
      },
      [&](RealClock::duration) {
        // An entry is passed over only once its time has come, so next reaches 3 only if the
        // callback ran at or after each of them.
        if (next < times.size() && RealClock::now() >= times[next]) ++next;
      });
  EXPECT_EQ(next, times.size());
  EXPECT_GE(RealClock::now(), deadline);
}

}  // namespace
}  // namespace kk
