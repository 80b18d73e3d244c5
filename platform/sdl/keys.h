// What the window's keyboard events mean: keystrokes as a PC gives them,
// Ctrl+Break, and Alt+Enter for switching between full screen and a window.
#pragma once

#include <SDL.h>

#include "platform/keyboard.h"

namespace kk {

// Printable characters come from the text events, in the keyboard layout's
// own characters; every other key from the key-down events. A key-down that
// makes a key itself swallows the text event the same press may bring.
class SdlKeyMapper {
 public:
  KeyEffect Map(const SDL_Event& event);

 private:
  KeyEffect MapKeyDown(const SDL_KeyboardEvent& key);
  KeyEffect MapText(const SDL_TextInputEvent& text);

  bool dropNextText_ = false;
};

}  // namespace kk
