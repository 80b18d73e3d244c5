/*
 * Checks how the bytes of a score file become a table, and which bytes are refused with error 106.
 * One list of cases serves two tests: the first parses each case into a table filled with old
 * values and compares all rows, the second asks LoadProblem about the same bytes and expects a
 * report exactly where the parse fails. A case added to the list is therefore covered by both.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scores/score_file.h"

namespace kk {
namespace {

// The score has 16 bits, so expected values are written as they are after wrapping.
struct Row {
  int16_t score;
  std::string name;
};

// The file's bytes and what the load makes of them: the result and the
// leading rows; every later row must be score 0 with an empty name.
struct ParseCase {
  const char* label;
  // A std::string rather than a C string, because some cases contain NUL bytes.
  std::string bytes;
  int result;
  // Not looked at when the result is an error, so those cases leave it empty.
  std::vector<Row> rows;
};

// Parentheses matter: with braces the compiler would prefer the constructor that takes a list of
// characters.
std::string Repeat(char ch, std::size_t count) { return std::string(count, ch); }

// Twenty lines, a score and a name for each row, which fill the table exactly. Anything appended
// must go unread.
std::string TenRecords() {
  std::string text;
  for (int row = 1; row <= 10; ++row)
    text += std::to_string(row) + "\r\nrow" + std::to_string(row) + "\r\n";
  return text;
}

// The rows TenRecords must load as; the two have to change together.
std::vector<Row> TenRows() {
  std::vector<Row> rows;
  for (int row = 1; row <= 10; ++row)
    rows.push_back({static_cast<int16_t>(row), "row" + std::to_string(row)});
  return rows;
}

// Scores keep their low 16 bits: 40000 - 65536 is -25536, and 2147483647 ends in $FFFF, which is
// -1. A number beyond 32 signed bits is refused instead of wrapped. In the 32-byte token cases, 31
// zeros and the 7 fill the token, so the 5 is skipped with the line. An empty score line shifts
// the pairing: 42 becomes the score and 5 its name. \032 is octal for Ctrl-Z, byte 26, and takes
// at most three digits, so "\0323" is Ctrl-Z and then a 3.
const std::vector<ParseCase> kCases = {
    {"EmptyFile", "", 0, {}},
    {"ThreeRecords",
     "100\r\nAnna\r\n50\r\nBob\r\n7\r\nCid\r\n",
     0,
     {{100, "Anna"}, {50, "Bob"}, {7, "Cid"}}},
    {"LinesAfterTheTwentiethIgnored", TenRecords() + "99\r\nextra\r\n", 0, TenRows()},
    {"NoLineEndAtTheEnd", "12", 0, {{12, ""}}},
    {"SpacesAroundSignedNumber", " -7 \r\nA\r\n", 0, {{-7, "A"}}},
    {"TextAfterNumberSkipped", "12 more text\r\nB\r\n", 0, {{12, "B"}}},
    {"ControlBytesAndBlankLinesBeforeNumber", "\r\n\t\x01 \r\n+5\r\nC\r\n", 0, {{5, "C"}}},
    {"LeadingZeros", "007\r\nD\r\n", 0, {{7, "D"}}},
    {"BlanksOfEveryKindBeforeNumber",
     std::string("\0\x01\x10\x1f \t\r\n", 8) + Repeat(' ', 9) + "7\r\nN\r\n",
     0,
     {{7, "N"}}},
    {"HighByteAfterSevenBlanks", Repeat(' ', 7) + "\xa1\r\n", 106, {}},
    {"ExclamationMarkAfterFifteenBlanks", Repeat(' ', 15) + "!\r\n", 106, {}},
    {"Hex", "$1F\r\nH\r\n", 0, {{31, "H"}}},
    {"SignedHexAnyCase", "+$1F\r\na\r\n-$1f\r\nb\r\n", 0, {{31, "a"}, {-31, "b"}}},
    {"LettersAfterDigits", "12abc\r\n", 106, {}},
    {"MinusAlone", "-\r\n", 106, {}},
    {"PlusAlone", "+\r\n", 106, {}},
    {"DollarAlone", "$\r\n", 106, {}},
    {"SignAfterDollar", "$-1\r\n", 106, {}},
    {"TwoSigns", "+-1\r\n", 106, {}},
    {"CPrefixedHex", "0x1F\r\n", 106, {}},
    {"NotAHexDigit", "$1G\r\n", 106, {}},
    {"HighByteInToken", "1\x84\r\n", 106, {}},
    // A token ends after 32 bytes; the line skip takes what follows.
    {"TokenCutAfter32Bytes", Repeat('0', 31) + "75\r\nN\r\n", 0, {{7, "N"}}},
    {"CutTokenHidesTrailingLetter", Repeat('0', 31) + "9x\r\nN\r\n", 0, {{9, "N"}}},
    {"CutTokenTooLarge", Repeat('1', 33) + "\r\n", 106, {}},
    {"WrapsToNegative", "40000\r\nW\r\n", 0, {{-25536, "W"}}},
    {"LowSixteenBits",
     "65535\r\na\r\n65536\r\nb\r\n32768\r\nc\r\n$FFFF\r\nd\r\n",
     0,
     {{-1, "a"}, {0, "b"}, {-32768, "c"}, {-1, "d"}}},
    {"LargestValues",
     "2147483647\r\na\r\n-2147483648\r\nb\r\n-$80000000\r\nc\r\n",
     0,
     {{-1, "a"}, {0, "b"}, {0, "c"}}},
    {"DecimalBeyond32Bits", "2147483648\r\n", 106, {}},
    {"HexBeyond32SignedBits", "$80000000\r\n", 106, {}},
    {"AllOnesHexBeyond32SignedBits", "$FFFFFFFF\r\n", 106, {}},
    // An empty score line: the number reader goes on into the name line.
    {"EmptyScoreLineBeforeTextName", "\r\nBob\r\n", 106, {}},
    {"EmptyScoreLineBeforeNumericName", "\r\n42\r\n5\r\n9\r\n", 0, {{42, "5"}, {9, ""}}},
    // A file without any carriage return was written with line feeds alone:
    // they end its lines. One carriage return anywhere and they do not.
    {"LineFeedsOnly", "5\nab\n3\ncd\n", 0, {{5, "ab"}, {3, "cd"}}},
    {"LineFeedsOnlyWithBlankLinesAndSpaces", "\n \n 7 x\n a b \n\n\n", 0, {{7, " a b "}}},
    {"LineFeedsOnlyEmptyScoreLine", "\nBob\n", 106, {}},
    {"LineFeedsOnlyName300CutTo255",
     "1\n" + Repeat('b', 300) + "\n2\nB\n",
     0,
     {{1, Repeat('b', 255)}, {2, "B"}}},
    {"LineFeedsOnlyUpToCtrlZ", "5\nab\n\0323\r\ncd\r\n", 0, {{5, "ab"}}},
    {"OneCarriageReturnAtTheEnd", "5\nab\n3\ncd\r", 0, {{5, ""}}},
    {"OneCarriageReturnFirst", "5\r\nab\n3\ncd\n", 0, {{5, "ab\n3\ncd\n"}}},
    {"CarriageReturnsOnly", "5\rab\r3\rcd\r", 0, {{5, "ab"}, {3, "cd"}}},
    {"LineFeedAloneInName", "1\r\na\nb\r\n2\r\n\nc\r\n", 0, {{1, "a\nb"}, {2, "\nc"}}},
    {"NameKeepsSpacesAndHighBytes", "1\r\n  A \x84 \r\n", 0, {{1, "  A \x84 "}}},
    {"CtrlZInNameEndsTheFile", "5\r\nab\032cd\r\n3\r\nX\r\n", 0, {{5, "ab"}}},
    {"CtrlZEndsToken", "1\0322\r\n", 0, {{1, ""}}},
    {"CtrlZHidesBadNumber", "1\r\nA\r\n\032bad\r\n", 0, {{1, "A"}}},
    {"Name255Kept",
     "1\r\n" + Repeat('a', 255) + "\r\n2\r\nB\r\n",
     0,
     {{1, Repeat('a', 255)}, {2, "B"}}},
    {"Name300CutTo255",
     "1\r\n" + Repeat('b', 300) + "\r\n2\r\nB\r\n",
     0,
     {{1, Repeat('b', 255)}, {2, "B"}}},
};

// Shows the label in failure messages instead of the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.label; }

class ParseScoreFileTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseScoreFileTest, ReadsAsTheLoadDoes) {
  const ParseCase& c = GetParam();
  ScoreTableType table;
  // Rows must be overwritten, not left as they were.
  for (ScoreEntry& entry : table.items) entry = {ShortText("stale"), 123};
  // A wrong result ends the test here, since comparing rows would then only add noise.
  ASSERT_EQ(ParseScoreFile(c.bytes, table), c.result);
  // After a refusal the test asks nothing about the table's contents.
  if (c.result != 0) return;
  for (int row = 1; row <= kScoreRows; ++row) {
    // Table rows count from 1 and the expected rows from 0. With three expected rows, row 3 is
    // compared with c.rows[2], and rows 4 to 10 with score 0 and an empty name.
    const Row expected = row <= static_cast<int>(c.rows.size()) ? c.rows[row - 1] : Row{0, ""};
    EXPECT_EQ(table[row].Score, expected.score) << "row " << row;
    EXPECT_EQ(table[row].Name.View(), expected.name) << "row " << row;
  }
}

// The label becomes the end of the test's name, so labels must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Files, ParseScoreFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& tested) { return std::string(tested.param.label); });

// Loops over the cases in one test, so the label is streamed to tell which one failed.
TEST(LoadProblem, IsTheLoadsReportOrNothing) {
  for (const ParseCase& c : kCases) {
    const std::optional<std::string> problem = LoadProblem(c.bytes);
    if (c.result == 0) {
      EXPECT_FALSE(problem.has_value()) << c.label;
    } else {
      // Comparing the optional directly is enough: an empty one is unequal to the text and is not
      // dereferenced. One message serves because every refusal in the list is 106.
      EXPECT_EQ(problem, "Runtime error 106 at LoadScores: read a score from enkat.enk.")
          << c.label;
    }
  }
}

}  // namespace
}  // namespace kk
