/*
 * Checks how a browser key event becomes the keystrokes, break or full-screen switch that the
 * program acts on. Each test builds an event with Down, passes it to MapWebKey and looks at the
 * KeyEffect, where Taken() tells whether the program claims the event.
 */
#include "platform/web/web_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/keys/key_print.h"

namespace kk {
namespace {

// The key is the character or name the event gives, the code is the physical key; keypad cases
// need both.
WebKeyEvent Down(std::string_view key, std::string_view code, bool ctrl = false, bool alt = false,
                 bool repeat = false) {
  return WebKeyEvent{key, code, ctrl, alt, repeat};
}

// A character key has its code page 437 byte and a zero second part; Alt+Q below is the reverse,
// zero and then the scan code.
KeyStroke Code(uint8_t code) { return KeyStroke{code, 0}; }
KeyStroke Named(NamedKey key) { return NamedKeyStroke(key); }

struct KeyCase {
  const char* what;
  WebKeyEvent event;
  // Empty when the event must give no keystroke.
  std::vector<KeyStroke> keys;
};

TEST(WebKeys, EventsBecomeKeystrokes) {
  // Characters are expected as code page 437 bytes, so ä is 132, and the euro sign, which has no
  // byte there, gives nothing. Ctrl with a letter gives its place in the alphabet: C is 3, Z is
  // 26. Ctrl and Alt together must not count as either, since AltGr arrives that way.
  const KeyCase cases[] = {
      {"digit", Down("1", "Digit1"), {Code('1')}},
      {"letter", Down("k", "KeyK"), {Code('k')}},
      {"shifted letter", Down("K", "KeyK"), {Code('K')}},
      {"space", Down(" ", "Space"), {Code(' ')}},
      {"a with diaeresis", Down("ä", "Quote"), {Code(132)}},
      {"o with diaeresis", Down("ö", "Semicolon"), {Code(148)}},
      {"capital A with diaeresis", Down("Ä", "Quote"), {Code(142)}},
      {"a with ring", Down("å", "BracketLeft"), {Code(134)}},
      {"no code page byte", Down("€", "KeyE"), {}},
      {"dead key", Down("Dead", "Equal"), {}},
      {"Enter", Down("Enter", "Enter"), {Code(13)}},
      {"keypad Enter", Down("Enter", "NumpadEnter"), {Code(13)}},
      {"Backspace", Down("Backspace", "Backspace"), {Code(8)}},
      {"Escape", Down("Escape", "Escape"), {Code(27)}},
      {"Tab", Down("Tab", "Tab"), {Code(9)}},
      {"F1", Down("F1", "F1"), {Named(NamedKey::F1)}},
      {"F12", Down("F12", "F12"), {Named(NamedKey::F12)}},
      {"cursor up", Down("ArrowUp", "ArrowUp"), {Named(NamedKey::Up)}},
      {"Delete", Down("Delete", "Delete"), {Named(NamedKey::Delete)}},
      {"keypad 8 with Num Lock", Down("8", "Numpad8"), {Code('8')}},
      {"keypad 8 without Num Lock", Down("ArrowUp", "Numpad8"), {Named(NamedKey::Up)}},
      {"keypad 3 without Num Lock", Down("PageDown", "Numpad3"), {Named(NamedKey::PgDn)}},
      {"Ctrl+C", Down("c", "KeyC", true), {Code(3)}},
      {"Ctrl+Z", Down("z", "KeyZ", true), {Code(26)}},
      {"Alt+Q is its scan code", Down("q", "KeyQ", false, true), {KeyStroke{0, 16}}},
      {"Ctrl+digit", Down("1", "Digit1", true), {}},
      {"AltGr (Ctrl+Alt) types its character", Down("@", "Digit2", true, true), {Code('@')}},
      {"a modifier alone", Down("Shift", "ShiftLeft"), {}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(MapWebKey(c.event).keys, c.keys) << c.what;
  }
}

// A key that gives no keystroke, such as Shift alone or Ctrl+1, is left unclaimed.
TEST(WebKeys, TheGameTakesOnlyItsOwnKeys) {
  EXPECT_TRUE(MapWebKey(Down("1", "Digit1")).Taken());
  EXPECT_TRUE(MapWebKey(Down("F5", "F5")).Taken());
  EXPECT_TRUE(MapWebKey(Down("Tab", "Tab")).Taken());
  EXPECT_FALSE(MapWebKey(Down("Shift", "ShiftLeft")).Taken());
  EXPECT_FALSE(MapWebKey(Down("1", "Digit1", true)).Taken());
  EXPECT_FALSE(MapWebKey(Down("€", "KeyE")).Taken());
}

TEST(WebKeys, CtrlPauseIsBreak) {
  // The key may be named Pause or Cancel when Ctrl is down, so both must work.
  for (const WebKeyEvent& event : {Down("Pause", "Pause", true), Down("Cancel", "Pause", true)}) {
    const KeyEffect effect = MapWebKey(event);
    EXPECT_TRUE(effect.breakPressed);
    EXPECT_TRUE(effect.keys.empty());
    EXPECT_TRUE(effect.Taken());
  }
  EXPECT_FALSE(MapWebKey(Down("Pause", "Pause")).breakPressed);
}

TEST(WebKeys, AltEnterSwitchesFullScreenOnceWhenHeld) {
  const KeyEffect first = MapWebKey(Down("Enter", "Enter", false, true));
  EXPECT_TRUE(first.toggleFullScreen);
  EXPECT_TRUE(first.keys.empty());
  // The last argument marks an automatic repeat. It must not switch again, or holding the keys
  // would flip the screen back and forth, yet the event is still claimed.
  const KeyEffect held = MapWebKey(Down("Enter", "Enter", false, true, true));
  EXPECT_FALSE(held.toggleFullScreen);
  EXPECT_TRUE(held.Taken());
  EXPECT_FALSE(MapWebKey(Down("Enter", "Enter")).toggleFullScreen);
}

}  // namespace
}  // namespace kk
