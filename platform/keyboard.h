// Keys as a PC delivers them: an ordinary key is its code page 437 byte, an
// extended key is 0 followed by its scan code. The type-ahead buffer holds 15
// keystrokes, an extended key taking one place, and drops keys beyond that.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/real_time.h"

namespace kk {

struct KeyStroke {
  uint8_t code = 0;  // 0 for an extended key
  uint8_t scan = 0;  // the second code of an extended key
  bool operator==(const KeyStroke&) const = default;
};

// Every key keeps the moment it came in.
class TypeAhead {
 public:
  static constexpr std::size_t kCapacity = 15;

  // False when the buffer is full and the key is dropped.
  bool Push(KeyStroke key) { return Push(key, RealClock::now()); }
  bool Push(KeyStroke key, RealClock::time_point arrival);
  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }
  KeyStroke Pop();
  void Clear() { head_ = count_ = 0; }
  // The key at place n, 0 being the one Pop gives next, and when it came in.
  KeyStroke At(std::size_t n) const;
  RealClock::time_point ArrivalAt(std::size_t n) const;

 private:
  std::size_t Slot(std::size_t n) const { return (head_ + n) % kCapacity; }

  std::array<KeyStroke, kCapacity> keys_{};
  std::array<RealClock::time_point, kCapacity> arrivals_{};
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// The bytes of the keys the program reads by value.
inline constexpr char kEnter = 13;
inline constexpr char kBackspace = 8;
// Ctrl+Z, which also ends a text file when the file is read back.
inline constexpr char kEndOfFile = 26;

// Named keys shared by every input source.
enum class NamedKey {
  Enter,
  Backspace,
  Escape,
  Tab,
  Space,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Insert,
  Delete,
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
};

KeyStroke NamedKeyStroke(NamedKey key);
// A typed character is its code page 437 byte; one without a byte is dropped.
std::optional<KeyStroke> TypedCharacterStroke(char32_t ch);
// Ctrl+A ... Ctrl+Z give 1 ... 26; letter is 'A'-'Z' or 'a'-'z'.
KeyStroke CtrlLetterStroke(char letter);
// Alt+letter gives 0 and the letter key's scan code.
KeyStroke AltLetterStroke(char letter);

// One row of an input source's key table: what the source gives, and the key.
template <typename Input>
struct NamedKeyRow {
  Input input;
  NamedKey key;
};

template <typename Input, std::size_t N, typename Given>
constexpr std::optional<NamedKey> FindNamedKey(const NamedKeyRow<Input> (&table)[N],
                                               const Given& given) {
  for (const NamedKeyRow<Input>& row : table) {
    if (row.input == given) return row.key;
  }
  return std::nullopt;
}

// Ctrl and Alt as a PC's keys have them. Right Alt is AltGr on many layouts
// and Ctrl+Alt is AltGr on some systems: both type characters, so a PC's
// Ctrl is Ctrl without Alt and a PC's Alt the left Alt without Ctrl.
struct PcModifiers {
  bool ctrl = false;
  bool alt = false;
};

constexpr PcModifiers PcModifiersOf(bool ctrl, bool leftAlt, bool rightAlt) {
  return {ctrl && !leftAlt && !rightAlt, leftAlt && !ctrl};
}

// What one key event of a window or a page means: the keystrokes it makes,
// Ctrl+Break, and Alt+Enter, which switches between full screen and a window.
struct KeyEffect {
  std::vector<KeyStroke> keys;
  bool breakPressed = false;
  bool altEnter = false;
  bool toggleFullScreen = false;  // Alt+Enter, not held down
  // The game takes the key: the system's own meaning of it is not wanted.
  bool Taken() const { return !keys.empty() || breakPressed || altEnter; }
};

}  // namespace kk
