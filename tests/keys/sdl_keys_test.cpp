/*
 * Feeds hand-made SDL events to a key mapper and checks the keystrokes, the break flag and the
 * full screen flag that come back. Characters arrive as text input events, while key-down events
 * supply the named keys and the Ctrl and Alt letters. The mapper keeps state between events,
 * because the text that follows a Ctrl or Alt letter must be dropped. Each row therefore gets a
 * mapper of its own, and the order of its events matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sdl/keys.h"
#include "tests/keys/key_print.h"

namespace kk {
namespace {

// A repeat other than 0 marks the key-down events that SDL sends while a key is held.
SDL_Event KeyDown(SDL_Scancode scancode, SDL_Keycode sym, uint16_t mod = KMOD_NONE,
                  uint8_t repeat = 0) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat;
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = sym;
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event Text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // At most one byte less than the array's size is copied, which leaves room for the closing zero.
  // A longer text would be cut, perhaps inside a UTF-8 character, so the texts here have to stay
  // short.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

KeyStroke Code(uint8_t code) { return KeyStroke{code, 0}; }
// The expected values come from NamedKeyStroke itself; the numbers behind them are checked in
// key_mapping_test.cpp.
KeyStroke Named(NamedKey key) { return NamedKeyStroke(key); }

// The keys are those of all the row's events joined in order, so a row does not say which event
// gave which key.
struct EventCase {
  const char* what;
  std::vector<SDL_Event> events;
  std::vector<KeyStroke> keys;
};

TEST(SdlKeys, EventsBecomeKeystrokes) {
  // A plain letter's key-down gives no key by itself; the text event after it does. Otherwise
  // "typed text" would yield the first a twice.
  const SDL_Event a = KeyDown(SDL_SCANCODE_A, SDLK_a);
  const SDL_Event ctrlA = KeyDown(SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL);
  const SDL_Event altQ = KeyDown(SDL_SCANCODE_Q, SDLK_q, KMOD_LALT);
  const SDL_Event altGrTwo = KeyDown(SDL_SCANCODE_2, SDLK_2, KMOD_RALT);
  // One text event can give several keys, and a character without a code page byte is left out
  // alone: "x€y" gives x and y. Keypad 8 is Up without Num Lock; with it, the key-down gives
  // nothing and the text "8" counts. Ctrl+A gives 1 and swallows the "a" that follows, but if
  // another key-down comes first, the next text is kept. Right Alt with 2 is AltGr, so its "@"
  // must pass as text.
  const EventCase cases[] = {
      {"typed text",
       {a, Text("a"), Text("K"), Text("1"), Text(" ")},
       {Code('a'), Code('K'), Code('1'), Code(' ')}},
      {"code page letters",
       {Text("ä"), Text("ö"), Text("Ä"), Text("Ö"), Text("åéü")},
       {Code(132), Code(148), Code(142), Code(153), Code(134), Code(130), Code(129)}},
      {"no code page byte", {Text("€"), Text("x€y")}, {Code('x'), Code('y')}},
      {"ordinary named keys",
       {KeyDown(SDL_SCANCODE_RETURN, SDLK_RETURN), KeyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER),
        KeyDown(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE), KeyDown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE),
        KeyDown(SDL_SCANCODE_TAB, SDLK_TAB)},
       {Code(13), Code(13), Code(8), Code(27), Code(9)}},
      {"extended keys",
       {KeyDown(SDL_SCANCODE_F1, SDLK_F1), KeyDown(SDL_SCANCODE_F10, SDLK_F10),
        KeyDown(SDL_SCANCODE_F11, SDLK_F11), KeyDown(SDL_SCANCODE_F12, SDLK_F12),
        KeyDown(SDL_SCANCODE_UP, SDLK_UP), KeyDown(SDL_SCANCODE_DOWN, SDLK_DOWN),
        KeyDown(SDL_SCANCODE_LEFT, SDLK_LEFT), KeyDown(SDL_SCANCODE_RIGHT, SDLK_RIGHT),
        KeyDown(SDL_SCANCODE_HOME, SDLK_HOME), KeyDown(SDL_SCANCODE_END, SDLK_END),
        KeyDown(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP), KeyDown(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN),
        KeyDown(SDL_SCANCODE_INSERT, SDLK_INSERT), KeyDown(SDL_SCANCODE_DELETE, SDLK_DELETE)},
       {Named(NamedKey::F1), Named(NamedKey::F10), Named(NamedKey::F11), Named(NamedKey::F12),
        Named(NamedKey::Up), Named(NamedKey::Down), Named(NamedKey::Left), Named(NamedKey::Right),
        Named(NamedKey::Home), Named(NamedKey::End), Named(NamedKey::PgUp), Named(NamedKey::PgDn),
        Named(NamedKey::Insert), Named(NamedKey::Delete)}},
      {"keypad without and with Num Lock",
       {KeyDown(SDL_SCANCODE_KP_8, SDLK_KP_8), KeyDown(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM),
        Text("8")},
       {Named(NamedKey::Up), Code('8')}},
      {"Ctrl and Alt letters and the text they bring",
       {ctrlA, Text("a"), KeyDown(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL), altQ, Text("q"),
        KeyDown(SDL_SCANCODE_M, SDLK_m, KMOD_LALT | KMOD_LSHIFT)},
       {Code(1), Code(3), AltLetterStroke('q'), AltLetterStroke('m')}},
      {"a modified key without text leaves the next text alone",
       {ctrlA, a, Text("a")},
       {Code(1), Code('a')}},
      {"AltGr types characters", {altGrTwo, Text("@")}, {Code('@')}},
      {"key repeat",
       {a, Text("a"), KeyDown(SDL_SCANCODE_A, SDLK_a, KMOD_NONE, 1), Text("a")},
       {Code('a'), Code('a')}},
      {"other events", {SDL_Event{SDL_KEYUP}, SDL_Event{SDL_MOUSEMOTION}}, {}},
  };
  for (const EventCase& c : cases) {
    // A new mapper keeps one row's unfinished Ctrl or Alt state from swallowing text in the next.
    SdlKeyMapper mapper;
    std::vector<KeyStroke> keys;
    for (const SDL_Event& event : c.events) {
      const KeyEffect effect = mapper.Map(event);
      // None of these rows may ask for a break or a full screen change, whichever event is being
      // mapped.
      EXPECT_FALSE(effect.breakPressed) << c.what;
      EXPECT_FALSE(effect.toggleFullScreen) << c.what;
      keys.insert(keys.end(), effect.keys.begin(), effect.keys.end());
    }
    EXPECT_EQ(keys, c.keys) << c.what;
  }
}

TEST(SdlKeys, CtrlBreakAndAltEnterMakeNoKeys) {
  // Pause breaks only together with Ctrl, while Cancel needs no modifier. Either Alt key works
  // with either Enter. The repeat of a held Alt+Enter must not toggle, or the screen would flip
  // back and forth until the key is released.
  struct {
    const char* what;
    SDL_Event event;
    bool breakPressed;
    bool toggleFullScreen;
  } cases[] = {
      {"Ctrl+Pause", KeyDown(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL), true, false},
      {"Cancel", KeyDown(SDL_SCANCODE_CANCEL, SDLK_CANCEL), true, false},
      {"Pause alone", KeyDown(SDL_SCANCODE_PAUSE, SDLK_PAUSE), false, false},
      {"Alt+Enter", KeyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT), false, true},
      {"Alt+keypad Enter", KeyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT), false, true},
      {"Alt+Enter held", KeyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, 1), false, false},
  };
  for (const auto& c : cases) {
    SdlKeyMapper mapper;
    const KeyEffect effect = mapper.Map(c.event);
    // Alt+Enter must not also deliver the 13 of a plain Enter, and a held one stays silent as
    // well.
    EXPECT_TRUE(effect.keys.empty()) << c.what;
    EXPECT_EQ(effect.breakPressed, c.breakPressed) << c.what;
    EXPECT_EQ(effect.toggleFullScreen, c.toggleFullScreen) << c.what;
  }
}

}  // namespace
}  // namespace kk
