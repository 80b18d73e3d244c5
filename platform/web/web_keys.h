// What the page's keydown events mean: keystrokes as a PC gives them,
// Ctrl+Break, and Alt+Enter for switching full screen on and off.
#pragma once

#include <string_view>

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

// The page's name for the shared effect, which the page's key handler uses.
using WebKeyEffect = KeyEffect;

// Characters come from event.key in the keyboard layout's own characters;
// extended keys from event.code, except the keypad's cursor keys with Num
// Lock off, which only event.key tells apart from its digits.
KeyEffect MapWebKey(const WebKeyEvent& event);

}  // namespace kk
