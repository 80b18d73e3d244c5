#include "platform/keyboard.h"

#include <cassert>

namespace kk {
namespace {

constexpr uint8_t kEscapeCode = 27;
constexpr uint8_t kTabCode = 9;
constexpr uint8_t kSpaceCode = 32;

constexpr KeyStroke Ordinary(uint8_t code) { return KeyStroke{code, 0}; }
constexpr KeyStroke Extended(uint8_t scan) { return KeyStroke{0, scan}; }

// 0 for 'A' or 'a' ... 25 for 'Z' or 'z'.
int LetterIndex(char letter) {
  const int index = (letter >= 'a' && letter <= 'z') ? letter - 'a' : letter - 'A';
  assert(index >= 0 && index < 26);
  return index;
}

// The scan code of each letter key, 'A' to 'Z', from its place on the
// keyboard's three letter rows.
constexpr uint8_t kLetterScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A-M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N-Z
};

}  // namespace

bool TypeAhead::Push(KeyStroke key, Clock::time_point arrival) {
  if (count_ == kCapacity) return false;
  keys_[Slot(count_)] = key;
  arrivals_[Slot(count_)] = arrival;
  ++count_;
  return true;
}

KeyStroke TypeAhead::Pop() {
  assert(count_ > 0);
  const KeyStroke key = keys_[head_];
  head_ = (head_ + 1) % kCapacity;
  --count_;
  return key;
}

KeyStroke TypeAhead::At(std::size_t n) const {
  assert(n < count_);
  return keys_[Slot(n)];
}

TypeAhead::Clock::time_point TypeAhead::ArrivalAt(std::size_t n) const {
  assert(n < count_);
  return arrivals_[Slot(n)];
}

KeyStroke NamedKeyStroke(NamedKey key) {
  switch (key) {
    case NamedKey::Enter:
      return Ordinary(kEnter);
    case NamedKey::Backspace:
      return Ordinary(kBackspace);
    case NamedKey::Escape:
      return Ordinary(kEscapeCode);
    case NamedKey::Tab:
      return Ordinary(kTabCode);
    case NamedKey::Space:
      return Ordinary(kSpaceCode);
    case NamedKey::Up:
      return Extended(72);
    case NamedKey::Down:
      return Extended(80);
    case NamedKey::Left:
      return Extended(75);
    case NamedKey::Right:
      return Extended(77);
    case NamedKey::Home:
      return Extended(71);
    case NamedKey::End:
      return Extended(79);
    case NamedKey::PgUp:
      return Extended(73);
    case NamedKey::PgDn:
      return Extended(81);
    case NamedKey::Insert:
      return Extended(82);
    case NamedKey::Delete:
      return Extended(83);
    case NamedKey::F1:
      return Extended(59);
    case NamedKey::F2:
      return Extended(60);
    case NamedKey::F3:
      return Extended(61);
    case NamedKey::F4:
      return Extended(62);
    case NamedKey::F5:
      return Extended(63);
    case NamedKey::F6:
      return Extended(64);
    case NamedKey::F7:
      return Extended(65);
    case NamedKey::F8:
      return Extended(66);
    case NamedKey::F9:
      return Extended(67);
    case NamedKey::F10:
      return Extended(68);
    case NamedKey::F11:
      return Extended(133);
    case NamedKey::F12:
      return Extended(134);
  }
  assert(false && "unknown named key");
  return {};
}

KeyStroke CtrlLetterStroke(char letter) {
  return Ordinary(static_cast<uint8_t>(LetterIndex(letter) + 1));
}

KeyStroke AltLetterStroke(char letter) { return Extended(kLetterScan[LetterIndex(letter)]); }

}  // namespace kk
