#include "platform/console.h"

#include <optional>

#include "platform/backend.h"
#include "platform/observer.h"
#include "platform/system.h"

namespace kk {
namespace {

// The scan code of an extended key whose 0 has been read already.
std::optional<uint8_t> pendingScan;

// Ctrl+Break: waiting keys go, "^C" is written and the program ends.
[[noreturn]] void BreakOut() {
  Keyboard().Clear();
  pendingScan.reset();
  ActiveBackend().WriteTextLine("^C");
  Halt(255);
}

char TakeKey() {
  if (pendingScan) {
    const uint8_t scan = *pendingScan;
    pendingScan.reset();
    return static_cast<char>(scan);
  }
  const KeyStroke key = Keyboard().Pop();
  if (key.code == 0) pendingScan = key.scan;
  return static_cast<char>(key.code);
}

}  // namespace

void ClearScreen() { ActiveBackend().ClearText(); }

void WriteLine(std::string_view text) {
  ActiveBackend().WriteTextLine(text);
  if (BreakPending()) BreakOut();
}

bool KeyAvailable() {
  ActiveBackend().Poll();
  // A break leaves a key waiting, so that the next key read ends the program.
  return pendingScan.has_value() || !Keyboard().Empty() || BreakPending();
}

char ReadKey() {
  Backend& backend = ActiveBackend();
  for (;;) {
    if (BreakPending()) BreakOut();
    if (QuitPending()) throw QuitRequest{};
    if (pendingScan || !Keyboard().Empty()) break;
    backend.WaitForKey();
  }
  const char key = TakeKey();
  if (BreakPending()) BreakOut();
  ActiveObserver().OnKeyRead(static_cast<uint8_t>(key));
  return key;
}

void DelayMs(uint16_t ms) {
  if (ms > 0) ActiveBackend().Delay(ms);
  if (QuitPending()) throw QuitRequest{};
}

void ToneOn(uint16_t hz) {
  // The timer cannot divide its clock into 18 Hz or less: nothing changes.
  if (hz > 18) ActiveBackend().ToneOn(hz);
}

void ToneOff() { ActiveBackend().ToneOff(); }

}  // namespace kk
