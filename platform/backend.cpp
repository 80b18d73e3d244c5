#include "platform/backend.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kk {
namespace {

Backend* active = nullptr;
TypeAhead keyboard;
// Set from signal handlers, so lock-free atomics only.
std::atomic<bool> breakRequested{false};
std::atomic<bool> quitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
const int wakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

}  // namespace

void SetBackend(Backend& backend) { active = &backend; }

Backend& ActiveBackend() {
  if (active == nullptr) {
    std::fputs("kipinakisa: no platform backend installed\n", stderr);
    std::abort();
  }
  return *active;
}

TypeAhead& Keyboard() { return keyboard; }

void RequestBreak() {
  breakRequested.store(true, std::memory_order_relaxed);
  WakeWaits();
}

void RequestQuit() {
  quitRequested.store(true, std::memory_order_relaxed);
  WakeWaits();
}

bool BreakPending() { return breakRequested.load(std::memory_order_relaxed); }
bool QuitPending() { return quitRequested.load(std::memory_order_relaxed); }
bool KeyOrRequestPending() { return !keyboard.Empty() || BreakPending() || QuitPending(); }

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

int WakeDescriptor() { return wakeDescriptor; }

void TakeWakeUp() {
  if (wakeDescriptor < 0) return;
  uint64_t count = 0;
  // Fails only when there was no wake-up to take.
  const ssize_t taken = read(wakeDescriptor, &count, sizeof count);
  static_cast<void>(taken);
}

}  // namespace kk
