/*
 * Turns named keys, typed characters and Ctrl or Alt letters into keystrokes, and queues
 * keystrokes with their arrival times in a fixed ring. The conversions keep no state: they look up
 * tables or do arithmetic. The ring is a head index and a count; Push fills the place behind the
 * newest key and Pop moves the head on. Pop hands back the key alone, so a caller that wants its
 * arrival time must ask ArrivalAt(0) first.
 */
#include "platform/keyboard.h"

#include <cassert>
#include <iterator>

#include "platform/cp437.h"

namespace kk {
namespace {

constexpr uint8_t kEscapeCode = 27;
constexpr uint8_t kTabCode = 9;
constexpr uint8_t kSpaceCode = 32;

constexpr KeyStroke Ordinary(uint8_t code) { return KeyStroke{code, 0}; }
constexpr KeyStroke Extended(uint8_t scan) { return KeyStroke{0, scan}; }

// 0 for 'A' or 'a' ... 25 for 'Z' or 'z'.
int LetterIndex(char letter) {
  // Anything but a small letter is measured from 'A', so '1' gives 49 - 65 = -16 and fails the
  // assert.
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

struct NamedKeyStrokeRow {
  NamedKey key;
  KeyStroke stroke;
};

// In the order of NamedKey, so that a key is its own row's index.
constexpr NamedKeyStrokeRow kNamedKeyStrokes[] = {
    {NamedKey::Enter, Ordinary(kEnter)},
    {NamedKey::Backspace, Ordinary(kBackspace)},
    {NamedKey::Escape, Ordinary(kEscapeCode)},
    {NamedKey::Tab, Ordinary(kTabCode)},
    {NamedKey::Space, Ordinary(kSpaceCode)},
    {NamedKey::Up, Extended(72)},
    {NamedKey::Down, Extended(80)},
    {NamedKey::Left, Extended(75)},
    {NamedKey::Right, Extended(77)},
    {NamedKey::Home, Extended(71)},
    {NamedKey::End, Extended(79)},
    {NamedKey::PgUp, Extended(73)},
    {NamedKey::PgDn, Extended(81)},
    {NamedKey::Insert, Extended(82)},
    {NamedKey::Delete, Extended(83)},
    {NamedKey::F1, Extended(59)},
    {NamedKey::F2, Extended(60)},
    {NamedKey::F3, Extended(61)},
    {NamedKey::F4, Extended(62)},
    {NamedKey::F5, Extended(63)},
    {NamedKey::F6, Extended(64)},
    {NamedKey::F7, Extended(65)},
    {NamedKey::F8, Extended(66)},
    {NamedKey::F9, Extended(67)},
    {NamedKey::F10, Extended(68)},
    {NamedKey::F11, Extended(133)},
    {NamedKey::F12, Extended(134)},
};

constexpr bool InNamedKeyOrder() {
  for (std::size_t i = 0; i < std::size(kNamedKeyStrokes); ++i) {
    if (static_cast<std::size_t>(kNamedKeyStrokes[i].key) != i) return false;
  }
  // A table that lacks its last rows passes the loop, so the count is checked too: F12 is 26, and
  // 27 rows are needed.
  return static_cast<std::size_t>(NamedKey::F12) + 1 == std::size(kNamedKeyStrokes);
}
static_assert(InNamedKeyOrder());

}  // namespace

bool TypeAhead::Push(KeyStroke key, RealClock::time_point arrival) {
  if (count_ == kCapacity) return false;
  // Slot(count_) is the first free place: with the head at 13 and 4 keys held, (13 + 4) % 15 = 2.
  // Both arrays use it, so count_ may grow only after both writes.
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

RealClock::time_point TypeAhead::ArrivalAt(std::size_t n) const {
  assert(n < count_);
  return arrivals_[Slot(n)];
}

KeyStroke NamedKeyStroke(NamedKey key) {
  const std::size_t index = static_cast<std::size_t>(key);
  assert(index < std::size(kNamedKeyStrokes) && "unknown named key");
  return kNamedKeyStrokes[index].stroke;
}

std::optional<KeyStroke> TypedCharacterStroke(char32_t ch) {
  const std::optional<uint8_t> code = Cp437FromUnicode(ch);
  if (!code) return std::nullopt;
  return Ordinary(*code);
}

KeyStroke CtrlLetterStroke(char letter) {
  // 'C' and 'c' have index 2 and give 3. Ctrl+H gives 8 and Ctrl+M 13, the same strokes as
  // Backspace and Enter.
  return Ordinary(static_cast<uint8_t>(LetterIndex(letter) + 1));
}

KeyStroke AltLetterStroke(char letter) { return Extended(kLetterScan[LetterIndex(letter)]); }

}  // namespace kk
