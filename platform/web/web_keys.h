// What the page's keydown events mean: keystrokes as a PC gives them,
// Ctrl+Break, and Alt+Enter for switching full screen on and off.
#pragma once

#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace kk {

// The fields of a keydown event the mapping reads.
struct WebKeyEvent {
  std::string_view key;   // event.key: the character typed, or the key's name
  std::string_view code;  // event.code: the key's place on the keyboard
  bool ctrl = false;
  bool alt = false;
  bool repeat = false;
};

struct WebKeyEffect {
  std::vector<KeyStroke> keys;
  bool breakPressed = false;
  bool altEnter = false;
  bool toggleFullScreen = false;  // Alt+Enter, not held down
  // The game takes the key: the browser's own meaning of it is prevented.
  bool Taken() const { return !keys.empty() || breakPressed || altEnter; }
};

// Characters come from event.key in the keyboard layout's own characters;
// extended keys from event.code, except the keypad's cursor keys with Num
// Lock off, which only event.key tells apart from its digits.
WebKeyEffect MapWebKey(const WebKeyEvent& event);

}  // namespace kk
