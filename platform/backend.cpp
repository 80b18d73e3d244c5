/*
 * Keeps the process-wide state behind the operations: the installed backend, the key buffer and
 * two request flags. The flags are raised and read here but never cleared, so a request stays
 * pending until the process ends.
 */
#include "platform/backend.h"

#include <atomic>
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

}  // namespace

// Only the address is kept, so the backend must outlive its use through ActiveBackend().
void SetBackend(Backend& backend) { active = &backend; }

Backend& ActiveBackend() {
  if (active == nullptr) {
    std::fputs("kipinakisa: no platform backend installed\n", stderr);
    std::abort();
  }
  return *active;
}

TypeAhead& Keyboard() { return keyboard; }

void RequestBreak() { breakRequested.store(true, std::memory_order_relaxed); }
void RequestQuit() { quitRequested.store(true, std::memory_order_relaxed); }
bool BreakPending() { return breakRequested.load(std::memory_order_relaxed); }
bool QuitPending() { return quitRequested.load(std::memory_order_relaxed); }
bool KeyOrRequestPending() { return !keyboard.Empty() || BreakPending() || QuitPending(); }

}  // namespace kk
