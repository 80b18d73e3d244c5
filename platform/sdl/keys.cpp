/*
 * Turns SDL key presses and typed text into key strokes, break requests and full-screen toggles,
 * returned as a KeyEffect for the caller to act on. A key press yields strokes for named keys and
 * for letters held with Ctrl or Alt; other characters come from the text event. The two paths
 * share dropNextText_, which each key press sets afresh and a dropped text event clears. Events
 * must therefore be mapped in the order they arrive.
 */
#include "platform/sdl/keys.h"

#include <optional>

#include "platform/cp437.h"

namespace kk {
namespace {

constexpr NamedKeyRow<SDL_Scancode> kOrdinaryScancodes[] = {
    {SDL_SCANCODE_RETURN, NamedKey::Enter},
    {SDL_SCANCODE_KP_ENTER, NamedKey::Enter},
    {SDL_SCANCODE_BACKSPACE, NamedKey::Backspace},
    {SDL_SCANCODE_ESCAPE, NamedKey::Escape},
    {SDL_SCANCODE_TAB, NamedKey::Tab},
};

constexpr NamedKeyRow<SDL_Scancode> kExtendedScancodes[] = {
    {SDL_SCANCODE_F1, NamedKey::F1},         {SDL_SCANCODE_F2, NamedKey::F2},
    {SDL_SCANCODE_F3, NamedKey::F3},         {SDL_SCANCODE_F4, NamedKey::F4},
    {SDL_SCANCODE_F5, NamedKey::F5},         {SDL_SCANCODE_F6, NamedKey::F6},
    {SDL_SCANCODE_F7, NamedKey::F7},         {SDL_SCANCODE_F8, NamedKey::F8},
    {SDL_SCANCODE_F9, NamedKey::F9},         {SDL_SCANCODE_F10, NamedKey::F10},
    {SDL_SCANCODE_F11, NamedKey::F11},       {SDL_SCANCODE_F12, NamedKey::F12},
    {SDL_SCANCODE_UP, NamedKey::Up},         {SDL_SCANCODE_DOWN, NamedKey::Down},
    {SDL_SCANCODE_LEFT, NamedKey::Left},     {SDL_SCANCODE_RIGHT, NamedKey::Right},
    {SDL_SCANCODE_HOME, NamedKey::Home},     {SDL_SCANCODE_END, NamedKey::End},
    {SDL_SCANCODE_PAGEUP, NamedKey::PgUp},   {SDL_SCANCODE_PAGEDOWN, NamedKey::PgDn},
    {SDL_SCANCODE_INSERT, NamedKey::Insert}, {SDL_SCANCODE_DELETE, NamedKey::Delete},
};

// The keypad with Num Lock off is a second set of cursor keys.
constexpr NamedKeyRow<SDL_Scancode> kKeypadCursorScancodes[] = {
    {SDL_SCANCODE_KP_8, NamedKey::Up},     {SDL_SCANCODE_KP_2, NamedKey::Down},
    {SDL_SCANCODE_KP_4, NamedKey::Left},   {SDL_SCANCODE_KP_6, NamedKey::Right},
    {SDL_SCANCODE_KP_7, NamedKey::Home},   {SDL_SCANCODE_KP_1, NamedKey::End},
    {SDL_SCANCODE_KP_9, NamedKey::PgUp},   {SDL_SCANCODE_KP_3, NamedKey::PgDn},
    {SDL_SCANCODE_KP_0, NamedKey::Insert}, {SDL_SCANCODE_KP_PERIOD, NamedKey::Delete},
};

bool IsEnter(SDL_Scancode scancode) {
  return scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER;
}

// Pause counts only with Ctrl held; the cancel key counts by symbol or by position, with or
// without it.
bool IsBreak(const SDL_Keysym& keysym, bool ctrl) {
  return (keysym.scancode == SDL_SCANCODE_PAUSE && ctrl) || keysym.sym == SDLK_CANCEL ||
         keysym.scancode == SDL_SCANCODE_CANCEL;
}

std::optional<NamedKey> NamedKeyOf(const SDL_Keysym& keysym) {
  if (const auto key = FindNamedKey(kOrdinaryScancodes, keysym.scancode)) return key;
  if (const auto key = FindNamedKey(kExtendedScancodes, keysym.scancode)) return key;
  // With Num Lock on, keypad digits get no name here and arrive as text instead.
  if ((keysym.mod & KMOD_NUM) == 0) return FindNamedKey(kKeypadCursorScancodes, keysym.scancode);
  return std::nullopt;
}

}  // namespace

KeyEffect SdlKeyMapper::Map(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      return MapKeyDown(event.key);
    case SDL_TEXTINPUT:
      return MapText(event.text);
    default:
      return {};
  }
}

KeyEffect SdlKeyMapper::MapKeyDown(const SDL_KeyboardEvent& key) {
  const SDL_Keysym& keysym = key.keysym;
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  const bool alt = (keysym.mod & KMOD_ALT) != 0;
  const PcModifiers pc =
      PcModifiersOf(ctrl, (keysym.mod & KMOD_LALT) != 0, (keysym.mod & KMOD_RALT) != 0);

  KeyEffect effect;
  // A modified key types no character of its own.
  dropNextText_ = pc.ctrl || pc.alt;
  if (IsBreak(keysym, ctrl)) {
    // Alt+Enter has to be tested before the named keys, since both Enter keys are in that table
    // too. Ctrl+Alt+Enter falls through and is typed as Enter.
    effect.breakPressed = true;
  } else if (IsEnter(keysym.scancode) && alt && !ctrl) {
    effect.altEnter = true;
    // Holding the keys down repeats the press; only the first one toggles, or the window would
    // flip back and forth.
    effect.toggleFullScreen = key.repeat == 0;
  } else if (const std::optional<NamedKey> named = NamedKeyOf(keysym)) {
    effect.keys.push_back(NamedKeyStroke(*named));
    // Text that SDL sends for the same press would otherwise add a second stroke.
    dropNextText_ = true;
  } else if (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z && (pc.ctrl || pc.alt)) {
    // SDL's letter symbols run in ASCII order: 'c' is 99, 99 - 97 = 2, giving 'c' again. Ctrl wins
    // when both modifiers are set.
    const char letter = static_cast<char>('a' + (keysym.sym - SDLK_a));
    effect.keys.push_back(pc.ctrl ? CtrlLetterStroke(letter) : AltLetterStroke(letter));
  }
  return effect;
}

KeyEffect SdlKeyMapper::MapText(const SDL_TextInputEvent& text) {
  KeyEffect effect;
  if (dropNextText_) {
    dropNextText_ = false;
    return effect;
  }
  // One event can carry several characters of one or more bytes each. A new decoder for each event
  // keeps an unfinished sequence from spilling into the next; characters without a stroke are
  // skipped.
  Utf8Decoder utf8;
  for (const char byte : text.text) {
    if (byte == '\0') break;
    const std::optional<char32_t> ch = utf8.Feed(static_cast<uint8_t>(byte));
    if (!ch) continue;
    if (const std::optional<KeyStroke> stroke = TypedCharacterStroke(*ch)) {
      effect.keys.push_back(*stroke);
    }
  }
  return effect;
}

}  // namespace kk
