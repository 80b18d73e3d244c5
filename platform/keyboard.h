// Keys as a PC delivers them: an ordinary key is its code page 437 byte, an
// extended key is 0 followed by its scan code. The type-ahead buffer holds 15
// keystrokes, an extended key taking one place, and drops keys beyond that.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace kk {

struct KeyStroke {
  uint8_t code = 0;  // 0 for an extended key
  uint8_t scan = 0;  // the second code of an extended key
  bool operator==(const KeyStroke&) const = default;
};

// Every key keeps the moment it came in, on the steady clock.
class TypeAhead {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kCapacity = 15;

  // False when the buffer is full and the key is dropped.
  bool Push(KeyStroke key) { return Push(key, Clock::now()); }
  bool Push(KeyStroke key, Clock::time_point arrival);
  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }
  KeyStroke Pop();
  void Clear() { head_ = count_ = 0; }
  // The key at place n, 0 being the one Pop gives next, and when it came in.
  KeyStroke At(std::size_t n) const;
  Clock::time_point ArrivalAt(std::size_t n) const;

 private:
  std::size_t Slot(std::size_t n) const { return (head_ + n) % kCapacity; }

  std::array<KeyStroke, kCapacity> keys_{};
  std::array<Clock::time_point, kCapacity> arrivals_{};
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
  Enter, Backspace, Escape, Tab, Space,
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Insert, Delete,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};

KeyStroke NamedKeyStroke(NamedKey key);
// Ctrl+A ... Ctrl+Z give 1 ... 26; letter is 'A'-'Z' or 'a'-'z'.
KeyStroke CtrlLetterStroke(char letter);
// Alt+letter gives 0 and the letter key's scan code.
KeyStroke AltLetterStroke(char letter);

}  // namespace kk
