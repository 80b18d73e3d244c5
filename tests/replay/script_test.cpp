/*
 * Checks both directions of the script format: text read into a Script or a ScriptError, and keys
 * and whole scripts written back as text. Two tables of cases drive the reading tests, one of
 * scripts that must give exact events and one of scripts that must fail with an exact line and
 * message. The later tests mostly go round: they format a value, parse the text and compare with
 * the start, so a change on one side alone shows up. The tests share helper functions but no
 * mutable state.
 */
#include "demo/script.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace kk::replay {
namespace {

using Action = ScriptAction;

// Character keys carry their byte in code and leave scan 0. Keys without a byte have code 0 and a
// scan code instead, so Up is Key(0, 0, 72).
ScriptEvent Key(int64_t time, uint8_t code, uint8_t scan = 0) {
  return ScriptEvent{time, Action::Key, KeyStroke{code, scan}};
}
// A request has no keystroke, so the key is value-initialized.
ScriptEvent Do(int64_t time, Action action) { return ScriptEvent{time, action, {}}; }

// One script and the events it must give, in order. The name becomes part of the test's name, so
// it must be unique in its table and made of letters, digits or underscores.
struct ParseCase {
  const char* name;
  std::string script;
  std::vector<ScriptEvent> events;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a case, not the bytes
// of the struct.
void PrintTo(const ParseCase& each, std::ostream* out) { *out << each.name; }

class ScriptParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ScriptParseTest, GivesTheEvents) {
  const ScriptParse parsed = ParseScript(GetParam().script);
  // get_if gives null when the variant holds the error, so the next check must stop the test
  // before the pointer is used.
  const auto* script = std::get_if<Script>(&parsed);
  // The streamed part is evaluated only on failure, when the variant does hold a ScriptError.
  // Evaluated on success, std::get would throw.
  ASSERT_NE(script, nullptr) << std::get<ScriptError>(parsed).message;
  EXPECT_EQ(script->events, GetParam().events);
}

// A time with + counts from the line before: 100, +50 and +0 give 100, 150, 150, then 400 and +1
// give 401. A character that code page 437 lacks gives no event, but its time still counts, so "10
// €" followed by "+5 a" puts the a at 15. Ctrl+letter is the letter's place in the alphabet, so
// Ctrl+Z is 26. The number after a backslash is decimal. A # starts a comment only at the start of
// a line; after a time it is the key itself.
INSTANTIATE_TEST_SUITE_P(
    GoodScripts, ScriptParseTest,
    testing::Values(
        ParseCase{"Empty", "", {}},
        ParseCase{
            "AbsoluteTimes", "0 a\n250 b\n250 c\n", {Key(0, 'a'), Key(250, 'b'), Key(250, 'c')}},
        ParseCase{"RelativeTimes",
                  "100 1\n+50 2\n+0 3\n400 4\n+1 5",
                  {Key(100, '1'), Key(150, '2'), Key(150, '3'), Key(400, '4'), Key(401, '5')}},
        ParseCase{"OrdinaryNames",
                  "0 Enter\n0 Backspace\n0 Escape\n0 Tab\n0 Space",
                  {Key(0, 13), Key(0, 8), Key(0, 27), Key(0, 9), Key(0, 32)}},
        ParseCase{"ExtendedNames",
                  "0 Up\n0 Down\n0 Left\n0 Right\n0 Home\n0 End\n0 PgUp\n0 PgDn\n0 Insert\n"
                  "0 Delete\n0 F1\n0 F10\n0 F11\n0 F12",
                  {Key(0, 0, 72), Key(0, 0, 80), Key(0, 0, 75), Key(0, 0, 77), Key(0, 0, 71),
                   Key(0, 0, 79), Key(0, 0, 73), Key(0, 0, 81), Key(0, 0, 82), Key(0, 0, 83),
                   Key(0, 0, 59), Key(0, 0, 68), Key(0, 0, 133), Key(0, 0, 134)}},
        ParseCase{"CtrlAndAlt",
                  "0 Ctrl+A\n0 Ctrl+c\n0 Ctrl+Z\n0 Alt+X\n0 Alt+q",
                  {Key(0, 1), Key(0, 3), Key(0, 26), Key(0, 0, 45), Key(0, 0, 16)}},
        ParseCase{"Bytes",
                  "0 \\0\n0 \\7\n0 \\132\n0 \\255",
                  {Key(0, 0), Key(0, 7), Key(0, 132), Key(0, 255)}},
        ParseCase{"OneCharacters",
                  "0 k\n0 \\\n0 #\n0 +\n0 K",
                  {Key(0, 'k'), Key(0, '\\'), Key(0, '#'), Key(0, '+'), Key(0, 'K')}},
        ParseCase{"Utf8MapsToCodePage", "0 ä\n0 Ö\n0 █", {Key(0, 132), Key(0, 153), Key(0, 219)}},
        ParseCase{"CharacterWithoutCodeIsDropped", "10 €\n+5 a\n20 😀\n", {Key(15, 'a')}},
        ParseCase{
            "Requests",
            "5 Break\n6 Close\n7 Shot\n8 Stop",
            {Do(5, Action::Break), Do(6, Action::Close), Do(7, Action::Shot), Do(8, Action::Stop)}},
        ParseCase{"QuitFromOutside", "9 Quit", {Do(9, Action::Quit)}},
        ParseCase{
            "CommentsAndBlankLines", "# title\n\n   \n\t# indented\n10 x\n#20 y\n", {Key(10, 'x')}},
        ParseCase{"BlanksAndCrLf", "  10\t\tEnter  \r\n+5 z\r\n", {Key(10, 13), Key(15, 'z')}}),
    [](const testing::TestParamInfo<ParseCase>& each) { return each.param.name; });

std::string TenRows() {
  std::string rows;
  for (int row = 1; row <= 10; ++row) rows += "table " + std::to_string(row) + " 0\n";
  return rows;
}

struct ErrorCase {
  const char* name;
  std::string script;
  int line;
  std::string message;
};

void PrintTo(const ErrorCase& each, std::ostream* out) { *out << each.name; }

class ScriptErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ScriptErrorTest, NamesTheLine) {
  const ScriptParse parsed = ParseScript(GetParam().script);
  const auto* error = std::get_if<ScriptError>(&parsed);
  // An accepted script leaves this null, and the assertion ends the test before the two reads
  // below.
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->line, GetParam().line);
  EXPECT_EQ(error->message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    BadScripts, ScriptErrorTest,
    testing::Values(
        ErrorCase{"TimeGoesBack", "100 a\n# c\n\n50 b\n", 4, "time goes back"},
        ErrorCase{"TimeGoesBackAfterRelative", "100 a\n+20 b\n110 c\n", 3, "time goes back"},
        ErrorCase{"UnknownName", "0 a\n0 Foo\n", 2, "unknown key \"Foo\""},
        ErrorCase{"LowerCaseName", "0 enter", 1, "unknown key \"enter\""},
        ErrorCase{"TwoCharacters", "0 ab", 1, "unknown key \"ab\""},
        ErrorCase{"CtrlDigit", "0 Ctrl+1", 1, "unknown key \"Ctrl+1\""},
        ErrorCase{"ByteTooLarge", "0 \\256", 1, "unknown key \"\\256\""},
        ErrorCase{"BrokenUtf8", "0 \xC3", 1, "unknown key \"\\xc3\""},
        ErrorCase{"BrokenUtf8ThenLetter",
                  "0 \xC3"
                  "a",
                  1,
                  "unknown key \"\\xc3"
                  "a\""},
        ErrorCase{"TerminalCommandEscapedAndCut",
                  "0 \xC2\x9B"
                  "2J" +
                      std::string(60, 'x'),
                  1, "unknown key \"\\xc2\\x9b2J" + std::string(36, 'x') + "\"..."},
        ErrorCase{"BinaryData", "0 a\n1 b\x01\n", 2, "binary data, not a script"},
        ErrorCase{"NulByteInAComment", std::string("# \0\n", 4), 1, "binary data, not a script"},
        ErrorCase{"LineTooLong", "0 a\n" + std::string(kMaxLineBytes + 1, '#'), 2,
                  "line longer than 65536 bytes"},
        ErrorCase{"MissingKey", "0 a\n\n+10\n", 3, "missing key"},
        ErrorCase{"MissingKeyAfterBlanks", "7   \t", 1, "missing key"},
        ErrorCase{"WordForTime", "soon a", 1, "bad time \"soon\""},
        ErrorCase{"NegativeTime", "-5 a", 1, "bad time \"-5\""},
        ErrorCase{"PlusAlone", "+ a", 1, "bad time \"+\""},
        ErrorCase{"TimeWithLetters", "10ms a", 1, "bad time \"10ms\""},
        ErrorCase{"TimeTooLarge", "99999999999999999999 a", 1, "bad time \"99999999999999999999\""},
        ErrorCase{"LargestTime", "9223372036854775807 a", 1, "time too large"},
        ErrorCase{"TimePastTheBound", "1000000000001 a", 1, "time too large"},
        ErrorCase{"SumTooLarge", "1000000000000 a\n+1 b", 2, "time too large"},
        ErrorCase{"LightsTwice", "lights 12\n0 a\nlights 34", 3, "lights given twice"},
        ErrorCase{"LightOutOfRange", "lights 1252", 1, "bad lights \"1252\""},
        ErrorCase{"LightsMissing", "lights", 1, "bad lights \"\""},
        ErrorCase{"TableAfterTheKeys", "0 a\ntable 1 5 X", 2, "table after the keys"},
        ErrorCase{"TableRowSkipped", "table 1 5 X\ntable 3 5 X", 2,
                  "table row \"3\" where row 2 is due"},
        ErrorCase{"TableShort", "table 1 5 X\ntable 2 4 Y\n0 a", 3, "the table has 2 of 10 rows"},
        ErrorCase{"TableShortAtTheEnd", "table 1 5 X\n", 1, "the table has 1 of 10 rows"},
        ErrorCase{"TableRowEleven", TenRows() + "table 11 0", 11, "more than 10 table rows"},
        ErrorCase{"TableScoreTooLarge", "table 1 32768 X", 1, "bad table score \"32768\""},
        ErrorCase{"NameWithABlank", "table 1 5 A B", 1, "bad name \"A B\""},
        ErrorCase{"NameWithoutCodePage", "table 1 5 A\xE2\x82\xAC", 1, "bad name \"A€\""},
        ErrorCase{"NameEscapeShort", "table 1 5 A\\12", 1, "bad name \"A\\12\""},
        ErrorCase{"KeyAfterTheResults", "0 a\nresult 1 0 0\n5 b", 3, "key after the results"},
        ErrorCase{"ResultOutOfOrder", "result 2 0 0", 1,
                  "result of game \"2\" where game 1 is due"},
        ErrorCase{"ResultRowEleven", "result 1 5 11 X", 1, "bad result row \"11\""},
        ErrorCase{"ResultNameWithoutRow", "result 1 5 0 X", 1, "bad name \"X\""},
        ErrorCase{"ResultNegative", "result 1 -1 0", 1, "bad result score \"-1\""}),
    [](const testing::TestParamInfo<ErrorCase>& each) { return each.param.name; });

// A comma separates the games and each digit is one light, in the order written: 1234,41 gives {1,
// 2, 3, 4} and {4, 1}. The line stands between two keys and has blanks around it, yet the events
// stay as if it were absent.
TEST(ScriptLights, ALightsLineGivesEachGamesLightsWhereverItStands) {
  const ScriptParse parsed = ParseScript("0 Space\n  lights\t1234,41 \n5 1\n");
  const auto* script = std::get_if<Script>(&parsed);
  ASSERT_NE(script, nullptr) << std::get<ScriptError>(parsed).message;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(script->lights, (LightLists{{1, 2, 3, 4}, {4, 1}}));
  EXPECT_EQ(script->events, (std::vector<ScriptEvent>{Key(0, ' '), Key(5, '1')}));
}

// Every keystroke the input sources make: each byte, and 0 with the scan
// code of a named or Alt+letter key.
std::vector<KeyStroke> EveryKeyStroke() {
  std::vector<KeyStroke> keys;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code <= 255; ++code) keys.push_back(KeyStroke{static_cast<uint8_t>(code), 0});
  // Walks the enumerators by number from 0, with F12 taken as the last. A key added after F12
  // would go untested until this bound moves.
  for (int named = 0; named <= static_cast<int>(NamedKey::F12); ++named) {
    keys.push_back(NamedKeyStroke(static_cast<NamedKey>(named)));
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) keys.push_back(AltLetterStroke(letter));
  return keys;
}

TEST(ScriptWriting, EveryKeysNameIsReadBackAsTheSameKey) {
  for (const KeyStroke key : EveryKeyStroke()) {
    // The leading time turns the bare name into a complete script line.
    const std::string line = "0 " + KeyName(key);
    const ScriptParse parsed = ParseScript(line);
    const auto* script = std::get_if<Script>(&parsed);
    ASSERT_NE(script, nullptr) << line;
    // A character without a code is dropped without an error, so the parse can succeed with no
    // event. The count must be checked before events[0] is read.
    ASSERT_EQ(script->events.size(), 1u) << line;
    EXPECT_EQ(script->events[0].key, key) << line;
  }
}

// The round trip alone would accept any name that reads back, so these pin the chosen spelling: 13
// is Enter rather than a Ctrl name, 127 and 255 are decimal escapes, and a lower-case Alt letter
// is written in upper case.
TEST(ScriptWriting, NamesAreTheReadableOnes) {
  EXPECT_EQ(KeyName(KeyStroke{'1', 0}), "1");
  EXPECT_EQ(KeyName(KeyStroke{13, 0}), "Enter");
  EXPECT_EQ(KeyName(KeyStroke{' ', 0}), "Space");
  EXPECT_EQ(KeyName(KeyStroke{3, 0}), "Ctrl+C");
  EXPECT_EQ(KeyName(KeyStroke{132, 0}), "ä");
  EXPECT_EQ(KeyName(KeyStroke{255, 0}), "\\255");
  EXPECT_EQ(KeyName(KeyStroke{127, 0}), "\\127");
  EXPECT_EQ(KeyName(NamedKeyStroke(NamedKey::F11)), "F11");
  EXPECT_EQ(KeyName(AltLetterStroke('x')), "Alt+X");
}

TEST(ScriptWriting, AWrittenScriptIsReadBackWhole) {
  // The braces hold events, lights, table and results, in that order. Two pairs share a time, 2413
  // and 9000, to show that events of equal time keep their order.
  const Script script{{Key(0, ' '), Key(2413, '1'), Do(2413, Action::Break), Key(9000, 13),
                       Do(9000, Action::Quit), Key(9001, 0, 72)},
                      {{1, 2, 3, 4}, {2}},
                      {},
                      {}};
  const std::string text = FormatScript(script);
  // The lights lead and the times are written as absolute numbers. The empty table and results
  // write no lines.
  EXPECT_EQ(text, "lights 1234,2\n0 Space\n2413 1\n2413 Break\n9000 Enter\n9000 Quit\n9001 Up\n");
  const ScriptParse parsed = ParseScript(text);
  ASSERT_TRUE(std::holds_alternative<Script>(parsed));
  EXPECT_EQ(std::get<Script>(parsed), script);
}

}  // namespace
}  // namespace kk::replay

namespace kk::replay {
namespace {

TEST(ScriptWriting, ADemoWithItsTableAndResultsIsReadBackWhole) {
  Script demo{{Key(0, ' '), Key(2000, '1')}, {{1, 1}}, {}, {{0, 0, ""}, {3, 1, "Ab"}}};
  // Scores are 10 - row, so row 2 has 8 and row 3 has 7. The space after \x84 also ends the hex
  // escape.
  for (int row = 1; row <= 10; ++row) demo.table.push_back({10 - row, row == 2 ? "M\x84 x\\" : ""});
  // Index 9 is row 10. The length 3 is needed because the name starts with a NUL byte.
  demo.table[9] = {-5, std::string("\0\x1a\xff", 3)};
  const std::string text = FormatScript(demo);
  // The line feeds at both ends make the search match a whole line. Byte 132 is written as ä,
  // while the blank and the backslash become three-digit decimal escapes, 032 and 092.
  EXPECT_NE(text.find("\ntable 2 8 Mä\\032x\\092\n"), std::string::npos) << text;
  // An empty name leaves no blank after the score.
  EXPECT_NE(text.find("\ntable 3 7\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ntable 10 -5 \\000\\026\\255\n"), std::string::npos) << text;
  // A result gives the game, the score, the row and the name. Row 0 goes without a name, and the
  // parser refuses a name there.
  EXPECT_TRUE(text.ends_with("2000 1\nresult 1 0 0\nresult 2 3 1 Ab\n")) << text;
  const ScriptParse parsed = ParseScript(text);
  ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << std::get<ScriptError>(parsed).message;
  EXPECT_EQ(std::get<Script>(parsed), demo);
}

TEST(ScriptWriting, ANameOfEveryByteIsReadBackTheSame) {
  Script demo;
  // All ten rows are needed, as a shorter table is refused.
  for (int row = 0; row < 10; ++row) demo.table.push_back({0, ""});
  // code / 128 puts bytes 0 to 127 in the first name and 128 to 255 in the second.
  for (int code = 0; code < 256; ++code) demo.table[code / 128].name += static_cast<char>(code);
  const ScriptParse parsed = ParseScript(FormatScript(demo));
  ASSERT_TRUE(std::holds_alternative<Script>(parsed)) << std::get<ScriptError>(parsed).message;
  EXPECT_EQ(std::get<Script>(parsed).table, demo.table);
}

TEST(ScriptLimits, AScriptPastItsSizeIsRefusedWhole) {
  // Blank lines are valid, so only the size, one byte past the limit, can cause the refusal.
  const ScriptParse parsed = ParseScript(std::string(kMaxScriptBytes + 1, '\n'));
  ASSERT_TRUE(std::holds_alternative<ScriptError>(parsed));
  EXPECT_EQ(std::get<ScriptError>(parsed).message, "longer than 8388608 bytes");
}

}  // namespace
}  // namespace kk::replay
