/*
 * Checks the mappings from named keys, Ctrl and Alt letters and typed characters to the codes the
 * program reads. A keystroke is a pair of code and scan: an ordinary key has a code and scan 0, an
 * extended key has code 0 and a scan. Typed characters go through code page 437, which is checked
 * in both directions.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "tests/keys/key_print.h"

namespace kk {
namespace {

struct NamedCase {
  NamedKey key;
  KeyStroke stroke;
};

TEST(KeyMapping, NamedKeysGiveTheirPcCodes) {
  // F1 to F10 run from 59 to 68, but F11 and F12 jump to 133 and 134, and the cursor block skips
  // 74, 76 and 78. The scans therefore cannot be computed as one run.
  const NamedCase cases[] = {
      {NamedKey::Enter, {13, 0}}, {NamedKey::Backspace, {8, 0}}, {NamedKey::Escape, {27, 0}},
      {NamedKey::Tab, {9, 0}},    {NamedKey::Space, {32, 0}},    {NamedKey::F1, {0, 59}},
      {NamedKey::F2, {0, 60}},    {NamedKey::F3, {0, 61}},       {NamedKey::F4, {0, 62}},
      {NamedKey::F5, {0, 63}},    {NamedKey::F6, {0, 64}},       {NamedKey::F7, {0, 65}},
      {NamedKey::F8, {0, 66}},    {NamedKey::F9, {0, 67}},       {NamedKey::F10, {0, 68}},
      {NamedKey::F11, {0, 133}},  {NamedKey::F12, {0, 134}},     {NamedKey::Home, {0, 71}},
      {NamedKey::Up, {0, 72}},    {NamedKey::PgUp, {0, 73}},     {NamedKey::Left, {0, 75}},
      {NamedKey::Right, {0, 77}}, {NamedKey::End, {0, 79}},      {NamedKey::Down, {0, 80}},
      {NamedKey::PgDn, {0, 81}},  {NamedKey::Insert, {0, 82}},   {NamedKey::Delete, {0, 83}},
  };
  for (const NamedCase& c : cases) {
    EXPECT_EQ(NamedKeyStroke(c.key), c.stroke) << "named key " << static_cast<int>(c.key);
  }
}

TEST(KeyMapping, CtrlLettersAreOneToTwentySix) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // A gives 1, C gives 3 and Z gives 26; the lower case letter must give the same.
    const uint8_t expected = static_cast<uint8_t>(letter - 'A' + 1);
    EXPECT_EQ(CtrlLetterStroke(letter), (KeyStroke{expected, 0})) << letter;
    EXPECT_EQ(CtrlLetterStroke(static_cast<char>(letter - 'A' + 'a')), (KeyStroke{expected, 0}));
  }
}

TEST(KeyMapping, AltLettersGiveTheLetterKeysScanCodes) {
  // The three letter rows of the keyboard and the scan code of each row's first key.
  const struct {
    const char* row;
    uint8_t firstScan;
  } rows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};
  int letters = 0;
  for (const auto& r : rows) {
    for (int i = 0; r.row[i] != '\0'; ++i, ++letters) {
      // Scan codes rise by one along a row: R is at index 3 of the first row, so it gets 16 + 3 =
      // 19.
      const KeyStroke expected{0, static_cast<uint8_t>(r.firstScan + i)};
      EXPECT_EQ(AltLetterStroke(r.row[i]), expected) << r.row[i];
      EXPECT_EQ(AltLetterStroke(static_cast<char>(r.row[i] - 'A' + 'a')), expected) << r.row[i];
    }
  }
  // The rows hold 10 + 9 + 7 letters; the count catches one missing from the table.
  EXPECT_EQ(letters, 26);
}

TEST(KeyMapping, TypedCharactersGiveTheirCodePageBytes) {
  // A character without a byte in the code page gives nullopt and no substitute. The emoji lies
  // above U+FFFF, so it also checks that the value is not cut down to a byte that exists.
  const struct {
    char32_t ch;
    std::optional<uint8_t> code;
  } cases[] = {
      {U'a', 'a'},      {U'1', '1'},          {U' ', ' '},          {U'~', '~'},
      {U'ä', 132},      {U'ö', 148},          {U'Ä', 142},          {U'Ö', 153},
      {U'å', 134},      {U'Å', 143},          {U'é', 130},          {U'ü', 129},
      {U'ß', 225},      {U'½', 171},          {U'─', 196},          {U'█', 219},
      {U'\u00A0', 255}, {U'€', std::nullopt}, {U'õ', std::nullopt}, {U'😀', std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp437FromUnicode(c.ch), c.code) << "U+" << std::hex << static_cast<uint32_t>(c.ch);
  }
}

TEST(KeyMapping, EveryCodePageByteHasItsOwnCharacter) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    const char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(code));
    // If two bytes shared a character, one of them would come back as the other and fail here.
    EXPECT_EQ(Cp437FromUnicode(ch), code) << "byte " << code;
  }
  // Control bytes map to the control characters themselves, not to the symbols the code page can
  // show for them.
  EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u007F');
  EXPECT_EQ(Cp437ToUnicode(0x0D), U'\r');
  EXPECT_EQ(Cp437ToUnicode(0xB3), U'│');
  EXPECT_EQ(Cp437ToUnicode(0xE3), U'π');
  EXPECT_EQ(Cp437ToUnicode(0x9E), U'₧');
}

}  // namespace
}  // namespace kk
