#include "platform/sdl/keys.h"

#include <optional>

#include "platform/cp437.h"

namespace kk {
namespace {

std::optional<NamedKey> ExtendedKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_F1:
      return NamedKey::F1;
    case SDL_SCANCODE_F2:
      return NamedKey::F2;
    case SDL_SCANCODE_F3:
      return NamedKey::F3;
    case SDL_SCANCODE_F4:
      return NamedKey::F4;
    case SDL_SCANCODE_F5:
      return NamedKey::F5;
    case SDL_SCANCODE_F6:
      return NamedKey::F6;
    case SDL_SCANCODE_F7:
      return NamedKey::F7;
    case SDL_SCANCODE_F8:
      return NamedKey::F8;
    case SDL_SCANCODE_F9:
      return NamedKey::F9;
    case SDL_SCANCODE_F10:
      return NamedKey::F10;
    case SDL_SCANCODE_F11:
      return NamedKey::F11;
    case SDL_SCANCODE_F12:
      return NamedKey::F12;
    case SDL_SCANCODE_UP:
      return NamedKey::Up;
    case SDL_SCANCODE_DOWN:
      return NamedKey::Down;
    case SDL_SCANCODE_LEFT:
      return NamedKey::Left;
    case SDL_SCANCODE_RIGHT:
      return NamedKey::Right;
    case SDL_SCANCODE_HOME:
      return NamedKey::Home;
    case SDL_SCANCODE_END:
      return NamedKey::End;
    case SDL_SCANCODE_PAGEUP:
      return NamedKey::PgUp;
    case SDL_SCANCODE_PAGEDOWN:
      return NamedKey::PgDn;
    case SDL_SCANCODE_INSERT:
      return NamedKey::Insert;
    case SDL_SCANCODE_DELETE:
      return NamedKey::Delete;
    default:
      return std::nullopt;
  }
}

// The keypad with Num Lock off is a second set of cursor keys.
std::optional<NamedKey> KeypadCursorKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_KP_8:
      return NamedKey::Up;
    case SDL_SCANCODE_KP_2:
      return NamedKey::Down;
    case SDL_SCANCODE_KP_4:
      return NamedKey::Left;
    case SDL_SCANCODE_KP_6:
      return NamedKey::Right;
    case SDL_SCANCODE_KP_7:
      return NamedKey::Home;
    case SDL_SCANCODE_KP_1:
      return NamedKey::End;
    case SDL_SCANCODE_KP_9:
      return NamedKey::PgUp;
    case SDL_SCANCODE_KP_3:
      return NamedKey::PgDn;
    case SDL_SCANCODE_KP_0:
      return NamedKey::Insert;
    case SDL_SCANCODE_KP_PERIOD:
      return NamedKey::Delete;
    default:
      return std::nullopt;
  }
}

std::optional<NamedKey> OrdinaryNamedKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return NamedKey::Enter;
    case SDL_SCANCODE_BACKSPACE:
      return NamedKey::Backspace;
    case SDL_SCANCODE_ESCAPE:
      return NamedKey::Escape;
    case SDL_SCANCODE_TAB:
      return NamedKey::Tab;
    default:
      return std::nullopt;
  }
}

bool IsEnter(SDL_Scancode scancode) {
  return scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
}

bool IsBreak(const SDL_Keysym& keysym, bool ctrl) {
  return (keysym.scancode == SDL_SCANCODE_PAUSE && ctrl) || keysym.sym == SDLK_CANCEL ||
         keysym.scancode == SDL_SCANCODE_CANCEL;
}

std::optional<NamedKey> NamedKeyOf(const SDL_Keysym& keysym) {
  if (const auto key = OrdinaryNamedKey(keysym.scancode)) return key;
  if (const auto key = ExtendedKey(keysym.scancode)) return key;
  if ((keysym.mod & KMOD_NUM) == 0) return KeypadCursorKey(keysym.scancode);
  return std::nullopt;
}

}  // namespace

SdlKeyEffect SdlKeyMapper::Map(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      return MapKeyDown(event.key);
    case SDL_TEXTINPUT:
      return MapText(event.text);
    default:
      return {};
  }
}

SdlKeyEffect SdlKeyMapper::MapKeyDown(const SDL_KeyboardEvent& key) {
  const SDL_Keysym& keysym = key.keysym;
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  const bool alt = (keysym.mod & KMOD_ALT) != 0;
  // Right Alt is AltGr on many layouts, and Ctrl+Alt is AltGr on some
  // systems: both type characters, so only left Alt alone makes Alt keys.
  const bool pcAlt = (keysym.mod & KMOD_LALT) != 0 && !ctrl;
  const bool pcCtrl = ctrl && !alt;

  SdlKeyEffect effect;
  // A modified key types no character of its own.
  dropNextText_ = pcCtrl || pcAlt;
  if (IsBreak(keysym, ctrl)) {
    effect.breakPressed = true;
  } else if (IsEnter(keysym.scancode) && alt && !ctrl) {
    effect.toggleFullScreen = key.repeat == 0;
  } else if (const std::optional<NamedKey> named = NamedKeyOf(keysym)) {
    effect.keys.push_back(NamedKeyStroke(*named));
    dropNextText_ = true;
  } else if (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z && (pcCtrl || pcAlt)) {
    const char letter = static_cast<char>('a' + (keysym.sym - SDLK_a));
    effect.keys.push_back(pcCtrl ? CtrlLetterStroke(letter) : AltLetterStroke(letter));
  }
  return effect;
}

SdlKeyEffect SdlKeyMapper::MapText(const SDL_TextInputEvent& text) {
  SdlKeyEffect effect;
  if (dropNextText_) {
    dropNextText_ = false;
    return effect;
  }
  Utf8Decoder utf8;
  for (const char byte : text.text) {
    if (byte == '\0') break;
    const std::optional<char32_t> ch = utf8.Feed(static_cast<uint8_t>(byte));
    if (!ch) continue;
    // A character without a code page 437 byte is dropped.
    if (const std::optional<uint8_t> code = Cp437FromUnicode(*ch)) {
      effect.keys.push_back(KeyStroke{*code, 0});
    }
  }
  return effect;
}

}  // namespace kk
