/*
 * Runs the program against a script on a clock that is only a number: AdvanceTo moves now_ and
 * applies the script lines that fall due on the way, while Delay, Poll and WaitForKey differ in
 * how far they send it, so nothing here sleeps.
 */
#include "tools/replay/replay_backend.h"

#include <utility>

namespace kk::replay {

ReplayBackend::ReplayBackend(std::vector<ScriptEvent> script, ReplayOptions options)
    : ScriptedBackend(std::move(script), std::move(options)) {}

bool ReplayBackend::OpenGraphics() {
  windowOpen_ = Options().graphics;
  return windowOpen_;
}

void ReplayBackend::CloseGraphics() {
  if (windowOpen_) Shoot();
  windowOpen_ = false;
}

// The screen lives in memory only; screenshots read it when they are due.
void ReplayBackend::ScreenChanged() {}

void ReplayBackend::Delay(uint16_t ms) {
  Record(Event("delay").Int("ms", ms));
  AdvanceTo(now_ + ms);
}

void ReplayBackend::WaitForKey() {
  // Lines due now are applied first, so a key already there skips both the wait and its
  // screenshot.
  Poll();
  if (KeyOrRequestPending()) return;
  const int64_t waitStart = now_;
  if (windowOpen_) Shoot();
  while (!KeyOrRequestPending()) {
    const ScriptEvent* next = NextLine();
    if (next == nullptr) OutOfKeys(waitStart);
    AdvanceTo(next->time);
  }
}

void ReplayBackend::Poll() { AdvanceTo(now_); }

void ReplayBackend::ToneOn(uint16_t hz) { Record(Event("tone").Int("hz", hz)); }

void ReplayBackend::ToneOff() { Record(Event("tone_off")); }

void ReplayBackend::Shutdown(int status) {
  Record(Event("exit").Int("status", status));
  FinishOutput();
}

// Delay(100) at 50 with a line at 120 applies that line with now_ at 120 and ends at 150.
void ReplayBackend::AdvanceTo(int64_t time) {
  while (const ScriptEvent* next = NextLine()) {
    if (next->time > time) break;
    now_ = next->time;
    ApplyNextLine();
  }
  now_ = time;
}

}  // namespace kk::replay
