/*
 * Feeds bytes as a terminal sends them to a parser and checks the keystrokes that come out. Input
 * may be cut anywhere, so the parser holds an unfinished escape sequence or UTF-8 character from
 * one Feed to the next, and Pending tells whether it holds one. EndOfInput settles what is left: a
 * lone escape byte becomes the Escape key, and a sequence or character broken off gives nothing.
 * The table runs through Parse, while the last test looks at the parser between the calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/keys.h"
#include "tests/keys/key_print.h"

namespace kk {
namespace {

KeyStroke Code(uint8_t code) { return KeyStroke{code, 0}; }
KeyStroke Named(NamedKey key) { return NamedKeyStroke(key); }

// Feeds the chunks in turn, then says that no more bytes came.
std::vector<KeyStroke> Parse(const std::vector<std::string>& chunks) {
  TerminalKeyParser parser;
  std::vector<KeyStroke> keys;
  for (const std::string& chunk : chunks) {
    for (const KeyStroke& key : parser.Feed(chunk)) keys.push_back(key);
  }
  // This step is needed for input ending in an escape byte: Feed holds that byte back, since more
  // of a sequence could follow, and only here does it become code 27.
  for (const KeyStroke& key : parser.EndOfInput()) keys.push_back(key);
  return keys;
}

// Where the chunks are cut is part of the case: each one is a separate call to Feed.
struct SequenceCase {
  std::vector<std::string> chunks;
  std::vector<KeyStroke> keys;
};

TEST(TerminalKeys, BytesBecomeKeystrokes) {
  // Joining strings at run time keeps the escape byte apart from what follows; in the single
  // literal "\x1ba" the a would be read as another hex digit.
  const std::string esc = "\x1b";
  // Both line ends give 13, and both 0x7F and backspace give 8. Escape before a letter means Alt,
  // but before a digit it stays a key of its own, so "1" gives two keys. Escape with O is Alt+O at
  // the end of input but the start of Up in "OA", so the parser has to wait for one more byte.
  // Modifier numbers are ignored: "[1;5A" is Up just like "[A". After a character broken off, the
  // z still counts, and the carriage return that breaks a sequence off gives its own 13.
  const SequenceCase cases[] = {
      // Text and control bytes.
      {{"k1 "}, {Code('k'), Code('1'), Code(' ')}},
      {{"\r"}, {Code(13)}},
      {{"\n"}, {Code(13)}},
      {{"\x7f"}, {Code(8)}},
      {{"\b"}, {Code(8)}},
      {{"\t"}, {Code(9)}},
      {{"\x03"}, {Code(3)}},
      {{"\x01\x1a"}, {Code(1), Code(26)}},
      {{"\xc3\xa4\xc3\xb6\xc3\x84\xc3\x96"}, {Code(132), Code(148), Code(142), Code(153)}},
      {{"\xc3", "\xa4"}, {Code(132)}},
      {{"a\xe2\x82\xac"
        "b"},
       {Code('a'), Code('b')}},  // the euro sign has no code
      {{"\xa4z"}, {Code('z')}},  // a stray continuation byte
      {{"\xc3z"}, {Code('z')}},  // a character broken off
      // Escape and Alt.
      {{esc}, {Code(27)}},
      {{"x", esc}, {Code('x'), Code(27)}},
      {{esc + esc}, {Code(27), Code(27)}},
      {{esc + "a"}, {AltLetterStroke('a')}},
      {{esc + "Q"}, {AltLetterStroke('q')}},
      {{esc + "1"}, {Code(27), Code('1')}},
      {{esc + "O"}, {AltLetterStroke('o')}},
      // Cursor keys in both forms, with and without modifiers.
      {{esc + "[A", esc + "[B", esc + "[C", esc + "[D"},
       {Named(NamedKey::Up), Named(NamedKey::Down), Named(NamedKey::Right), Named(NamedKey::Left)}},
      {{esc + "OA", esc + "OB", esc + "OC", esc + "OD"},
       {Named(NamedKey::Up), Named(NamedKey::Down), Named(NamedKey::Right), Named(NamedKey::Left)}},
      {{esc + "[1;5A", esc + "[1;2D"}, {Named(NamedKey::Up), Named(NamedKey::Left)}},
      {{esc + "[H", esc + "[F", esc + "OH", esc + "OF"},
       {Named(NamedKey::Home), Named(NamedKey::End), Named(NamedKey::Home), Named(NamedKey::End)}},
      {{esc + "[1~", esc + "[4~", esc + "[7~", esc + "[8~"},
       {Named(NamedKey::Home), Named(NamedKey::End), Named(NamedKey::Home), Named(NamedKey::End)}},
      {{esc + "[2~", esc + "[3~", esc + "[5~", esc + "[6~"},
       {Named(NamedKey::Insert), Named(NamedKey::Delete), Named(NamedKey::PgUp),
        Named(NamedKey::PgDn)}},
      {{esc + "[5;5~"}, {Named(NamedKey::PgUp)}},
      // Function keys.
      {{esc + "OP", esc + "OQ", esc + "OR", esc + "OS"},
       {Named(NamedKey::F1), Named(NamedKey::F2), Named(NamedKey::F3), Named(NamedKey::F4)}},
      {{esc + "[11~", esc + "[12~", esc + "[13~", esc + "[14~"},
       {Named(NamedKey::F1), Named(NamedKey::F2), Named(NamedKey::F3), Named(NamedKey::F4)}},
      {{esc + "[1;2P"}, {Named(NamedKey::F1)}},
      {{esc + "[15~", esc + "[17~", esc + "[18~", esc + "[19~"},
       {Named(NamedKey::F5), Named(NamedKey::F6), Named(NamedKey::F7), Named(NamedKey::F8)}},
      {{esc + "[20~", esc + "[21~", esc + "[23~", esc + "[24~"},
       {Named(NamedKey::F9), Named(NamedKey::F10), Named(NamedKey::F11), Named(NamedKey::F12)}},
      {{esc + "[[A", esc + "[[E"}, {Named(NamedKey::F1), Named(NamedKey::F5)}},
      // Sequences cut across chunks.
      {{esc, "[", "2", "4", "~"}, {Named(NamedKey::F12)}},
      {{"1" + esc, "OP2"}, {Code('1'), Named(NamedKey::F1), Code('2')}},
      // Sequences no key sends are dropped whole.
      {{esc + "[99~x"}, {Code('x')}},
      {{esc + "[?1;2cx"}, {Code('x')}},
      {{esc + "[Zx"}, {Code('x')}},
      // A sequence broken off by a control byte; a sequence unfinished at the end.
      {{esc + "[1\r"}, {Code(13)}},
      {{esc + "[1;5"}, {}},
  };
  for (const SequenceCase& c : cases) {
    std::string shown;
    // The bar before each chunk shows in the failure message where the input was cut.
    for (const std::string& chunk : c.chunks) shown += "|" + chunk;
    EXPECT_EQ(Parse(c.chunks), c.keys) << "chunks " << testing::PrintToString(shown);
  }
}

TEST(TerminalKeys, PendingWhileASequenceOrCharacterIsUnfinished) {
  TerminalKeyParser parser;
  EXPECT_FALSE(parser.Pending());
  EXPECT_TRUE(parser.Feed("\x1b").empty());
  EXPECT_TRUE(parser.Pending());
  // The escape byte held since the previous Feed joins these two bytes to make Up; on their own
  // they would be plain text.
  EXPECT_EQ(parser.Feed("[A"), std::vector<KeyStroke>{Named(NamedKey::Up)});
  EXPECT_FALSE(parser.Pending());
  // 0xC3 starts a two-byte character, so it is held back in the same way as an escape byte.
  EXPECT_TRUE(parser.Feed("\xc3").empty());
  EXPECT_TRUE(parser.Pending());
  // Unlike a lone escape byte, half a character gives no key when the input ends.
  EXPECT_TRUE(parser.EndOfInput().empty());
  EXPECT_FALSE(parser.Pending());
  // The 0xA4 now comes too late to complete the 0xC3, which would have given 132, and is dropped
  // as a stray byte. The literal is split because a is a hex digit.
  EXPECT_EQ(parser.Feed("\xa4"
                        "a"),
            std::vector<KeyStroke>{Code('a')});
}

}  // namespace
}  // namespace kk
