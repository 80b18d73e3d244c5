/*
 * Turns one browser keydown into the keystrokes or the request it stands for, keeping no state
 * between calls. The event is tried as a break, then Alt+Enter, then a key with a name, then a
 * letter with Ctrl or Alt, and last as a typed character. The first kind that fits decides, so the
 * order matters: Enter must meet the Alt test before the tables claim it. An event that fits none
 * gives an effect without keys.
 */
#include "platform/web/web_keys.h"

#include <optional>

#include "platform/cp437.h"

namespace kk {
namespace {

struct NamedKeyOf {
  std::string_view name;
  NamedKey key;
};

constexpr NamedKeyOf kOrdinaryCodes[] = {
    {"Enter", NamedKey::Enter},         {"NumpadEnter", NamedKey::Enter},
    {"Backspace", NamedKey::Backspace}, {"Escape", NamedKey::Escape},
    {"Tab", NamedKey::Tab},
};

// Also the names event.key gives the keypad's keys with Num Lock off.
constexpr NamedKeyOf kCursorNames[] = {
    {"ArrowUp", NamedKey::Up},     {"ArrowDown", NamedKey::Down}, {"ArrowLeft", NamedKey::Left},
    {"ArrowRight", NamedKey::Right}, {"Home", NamedKey::Home},    {"End", NamedKey::End},
    {"PageUp", NamedKey::PgUp},    {"PageDown", NamedKey::PgDn},  {"Insert", NamedKey::Insert},
    {"Delete", NamedKey::Delete},
};

constexpr NamedKeyOf kFunctionCodes[] = {
    {"F1", NamedKey::F1}, {"F2", NamedKey::F2},   {"F3", NamedKey::F3},   {"F4", NamedKey::F4},
    {"F5", NamedKey::F5}, {"F6", NamedKey::F6},   {"F7", NamedKey::F7},   {"F8", NamedKey::F8},
    {"F9", NamedKey::F9}, {"F10", NamedKey::F10}, {"F11", NamedKey::F11}, {"F12", NamedKey::F12},
};

template <std::size_t N>
std::optional<NamedKey> Find(const NamedKeyOf (&table)[N], std::string_view name) {
  for (const NamedKeyOf& entry : table) {
    if (entry.name == name) return entry.key;
  }
  return std::nullopt;
}

bool IsKeypadCode(std::string_view code) { return code.substr(0, 6) == "Numpad"; }

// An empty result lets the caller go on to the character: "Numpad7" with the key "Home" is Home,
// but with the key "7" it is in no table and is typed as a digit.
std::optional<NamedKey> NamedKeyFor(const WebKeyEvent& event) {
  if (const auto key = Find(kOrdinaryCodes, event.code)) return key;
  if (const auto key = Find(kFunctionCodes, event.code)) return key;
  if (IsKeypadCode(event.code)) return Find(kCursorNames, event.key);
  return Find(kCursorNames, event.code);
}

bool IsEnter(std::string_view code) { return code == "Enter" || code == "NumpadEnter"; }

bool IsBreak(const WebKeyEvent& event) {
  return (event.code == "Pause" && event.ctrl) || event.key == "Cancel";
}

std::optional<char> AsciiLetter(std::string_view key) {
  // The size is in bytes, so "ä", two bytes in UTF-8, is refused just as a name like "Shift" is.
  if (key.size() != 1) return std::nullopt;
  const char ch = key.front();
  if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return ch;
  return std::nullopt;
}

}  // namespace

WebKeyEffect MapWebKey(const WebKeyEvent& event) {
  // Ctrl+Alt is AltGr on some systems: it types characters, so only Alt
  // alone makes Alt keys and Ctrl alone Ctrl keys.
  const bool pcAlt = event.alt && !event.ctrl;
  const bool pcCtrl = event.ctrl && !event.alt;

  WebKeyEffect effect;
  if (IsBreak(event)) {
    effect.breakPressed = true;
  } else if (IsEnter(event.code) && pcAlt) {
    effect.altEnter = true;
    // Held down it would flip back and forth.
    effect.toggleFullScreen = !event.repeat;
  } else if (const std::optional<NamedKey> named = NamedKeyFor(event)) {
    // The modifiers are not passed on: Ctrl+ArrowLeft gives the same stroke as ArrowLeft.
    effect.keys.push_back(NamedKeyStroke(*named));
  } else if (pcCtrl || pcAlt) {
    // A key that is no letter ends here without a stroke, so Ctrl+1 does not type a 1.
    if (const std::optional<char> letter = AsciiLetter(event.key)) {
      effect.keys.push_back(pcCtrl ? CtrlLetterStroke(*letter) : AltLetterStroke(*letter));
    }
  } else if (const std::optional<char32_t> ch = SingleUtf8Character(event.key)) {
    // A character without a code page 437 byte is dropped.
    if (const std::optional<uint8_t> code = Cp437FromUnicode(*ch)) {
      effect.keys.push_back(KeyStroke{*code, 0});
    }
  }
  return effect;
}

}  // namespace kk
