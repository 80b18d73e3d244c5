#include "platform/web/watch_backend.h"

#include <algorithm>
#include <utility>

#include "platform/system.h"

namespace kk {

WatchBackend::WatchBackend(Backend& below, replay::Script demo)
    : LayeredBackend(below),
      events_(std::move(demo.events)),
      fixedLights_(!demo.lights.empty()),
      lights_(std::move(demo.lights)) {}

bool WatchBackend::OpenGraphics() {
  windowOpen_ = below_.OpenGraphics();
  return windowOpen_;
}

// The replay tool's last shot of a game is the screen as the graphics close:
// it is shown before they do, so that the page ends on it too.
void WatchBackend::CloseGraphics() {
  if (windowOpen_) below_.Delay(0);
  windowOpen_ = false;
  below_.CloseGraphics();
}

// The program looks at the buffer only after the delay, so keys due in it
// enter at its end.
void WatchBackend::Delay(uint16_t ms) {
  TakeInput(clock_);
  below_.Delay(ms);
  clock_ += ms;
  TakeInput(clock_);
}

void WatchBackend::WaitForKey() {
  TakeInput(clock_);
  while (!KeyOrRequestPending()) {
    if (next_ == events_.size()) {
      // A demo the program outlives: it ends where the replay tool's does.
      Halt(124);
    }
    const int64_t time = events_[next_].time;
    SleepTo(time);
    clock_ = std::max(clock_, time);
    TakeInput(clock_);
  }
  // Shows the screen; a key is there, so it does not wait.
  below_.WaitForKey();
}

void WatchBackend::Poll() {
  below_.Poll();
  TakeInput(clock_);
}

void WatchBackend::Randomize() {
  if (fixedLights_) {
    lights_.Randomize();
  } else {
    below_.Randomize();
  }
}

int WatchBackend::Random(int range) {
  return fixedLights_ ? lights_.Random(range) : below_.Random(range);
}

void WatchBackend::TakeInput(int64_t time) {
  for (; next_ < events_.size() && events_[next_].time <= time; ++next_) {
    // Shots and stops are the replay tool's, for its tests: a page has none.
    replay::GiveToProgram(events_[next_], windowOpen_);
  }
}

void WatchBackend::SleepTo(int64_t time) {
  constexpr int64_t kLongestDelay = 60000;
  while (clock_ < time) {
    const int64_t step = std::min(time - clock_, kLongestDelay);
    below_.Delay(static_cast<uint16_t>(step));
    clock_ += step;
  }
}

}  // namespace kk
