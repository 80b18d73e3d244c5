/*
 * Checks how stroke text is measured and drawn by reading the pixels back from the screen. Several
 * tests go through Drawn, which clears the screen, sets the style, writes the text and returns the
 * lit pixels; they then compare two such drawings with each other, so no stored pictures are
 * needed. Colour, style and pen position carry over from one call to the next within a test, so
 * the order of the calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "platform/graph.h"
#include "tests/graph/graph_test_support.h"

namespace kk::test {
namespace {

using namespace std::string_view_literals;

using TextTest = GraphTest;

// The pixels of the text drawn alone on a blank screen.
std::vector<Pixel> Drawn(int size, int x, int y, std::string_view text) {
  ClearDevice();
  SetTextStyle(kTriplexFont, kHorizDir, size);
  OutTextXY(x, y, text);
  // This counts on 15 being the drawing colour, which holds as long as the test has not called
  // SetColor.
  return PixelsOf(15);
}

// Pixels moved off the screen are dropped, so the result is what a clipped drawing at the new
// place should show. One offset for all of them keeps the row by row order.
std::vector<Pixel> Shifted(const std::vector<Pixel>& pixels, int dx, int dy) {
  std::vector<Pixel> moved;
  for (const Pixel& p : pixels) {
    const Pixel q{p.x + dx, p.y + dy};
    if (q.x >= 0 && q.x < kScreenWidth && q.y >= 0 && q.y < kScreenHeight) moved.push_back(q);
  }
  return moved;
}

std::set<Pixel> AsSet(const std::vector<Pixel>& pixels) { return {pixels.begin(), pixels.end()}; }

// Both helpers need a list that is not empty and is sorted by row, as PixelsOf returns it.
int TopRow(const std::vector<Pixel>& pixels) { return pixels.front().y; }
int BottomRow(const std::vector<Pixel>& pixels) { return pixels.back().y; }

TEST_F(TextTest, WidthIsTheScaledSumOfTheAdvances) {
  struct Case {
    int size;
    std::string_view text;
    int width;
  };
  // Size 4 gives the advances unscaled and size 3 gives three quarters: "1234" is 4 * 21 = 84,
  // then 84 * 3 / 4 = 63. Bytes 1, 31 and 255 add no width, and a zero byte ends the text, so
  // "A\0B" is as wide as "A". It needs the sv suffix, since a plain literal would already be cut
  // at the zero.
  const Case cases[] = {
      {4, "1234", 84},
      {3, "1234", 63},
      {4, "A", 20},
      {3, "A", 15},
      {4, " ", 16},
      {3, " ", 12},
      {3, "11", 31},  // trunc(42 * 3 / 4), not 2 * trunc(21 * 3 / 4)
      {4, "A\x01\x1f\xff", 20},
      {4, "A\0B"sv, 20},
      {4, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " \"" << c.text << "\"");
    SetTextStyle(kTriplexFont, kHorizDir, c.size);
    EXPECT_EQ(TextWidth(c.text), c.width);
  }
}

TEST_F(TextTest, NothingBeforeAStrokeFontIsChosen) {
  // The fixture has registered the font, but no SetTextStyle has selected it yet.
  EXPECT_EQ(TextWidth("1234"), 0);
  OutTextXY(100, 100, "1234");
  EXPECT_TRUE(PixelsOf(15).empty());
}

TEST_F(TextTest, CapitalsStandOnTheBaselineBelowTheTextPosition) {
  struct Case {
    int size;
    int baseline;  // rows below the text position
    int capital;   // scaled height of a capital
  };
  // Size 3 rounds three quarters down: 31 * 3 / 4 is 23 and 21 * 3 / 4 is 15. For a text position
  // of 100, the E covers rows 110 to 131 at size 4 and 108 to 123 at size 3.
  for (const Case& c : {Case{4, 31, 21}, Case{3, 23, 15}}) {
    SCOPED_TRACE(c.size);
    const std::vector<Pixel> e = Drawn(c.size, 100, 100, "E");
    // The row helpers read the first and last element, so an empty list has to end the test here.
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(BottomRow(e), 100 + c.baseline);
    EXPECT_EQ(TopRow(e), 100 + c.baseline - c.capital);
  }
}

TEST_F(TextTest, ThePenMovesOnByTheScaledAdvance) {
  for (const int size : {3, 4}) {
    SCOPED_TRACE(size);
    const std::vector<Pixel> one = Drawn(size, 100, 100, "1");
    std::set<Pixel> expected = AsSet(one);
    // The second digit starts 21 pixels on at size 4 and 63 / 4 = 15 at size 3. A set holds a
    // pixel once even if both digits light it.
    for (const Pixel& p : Shifted(one, 21 * size / 4, 0)) expected.insert(p);
    EXPECT_EQ(AsSet(Drawn(size, 100, 100, "11")), expected);
  }
}

TEST_F(TextTest, ControlCharactersDrawNothingAndZeroEndsTheText) {
  for (const int size : {3, 4}) {
    SCOPED_TRACE(size);
    const std::vector<Pixel> ab = Drawn(size, 100, 100, "AB");
    // The literal is split before B because B is a hex digit and would otherwise be read as part
    // of the \x1f escape.
    EXPECT_EQ(Drawn(size, 100, 100,
                    "A\x05\xff\x1f"
                    "B"),
              ab);
    EXPECT_EQ(Drawn(size, 100, 100, "A\0B"sv), Drawn(size, 100, 100, "A"));
    EXPECT_TRUE(Drawn(size, 100, 100, "\x01\x0d\xff").empty());
  }
}

TEST_F(TextTest, StrokesAreClippedToTheScreen) {
  const std::vector<Pixel> e = Drawn(4, 100, 100, "E");
  // At (-5, -20) the E would cover rows -10 to 11, so its upper part is cut off; the other
  // position pushes it towards the opposite corner.
  for (const Pixel& at : {Pixel{-5, -20}, Pixel{630, 460}}) {
    SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
    const std::vector<Pixel> clipped = Drawn(4, at.x, at.y, "E");
    // Without this, two empty drawings would count as equal.
    EXPECT_FALSE(clipped.empty());
    EXPECT_EQ(AsSet(clipped), AsSet(Shifted(e, at.x - 100, at.y - 100)));
  }
}

TEST_F(TextTest, DrawsInTheDrawingColourAndReportsTheCall) {
  SetTextStyle(kTriplexFont, kHorizDir, 3);
  SetColor(9);
  OutTextXY(20, 250, "PISTEET:\0hidden"sv);
  EXPECT_FALSE(PixelsOf(9).empty());
  EXPECT_TRUE(PixelsOf(15).empty());
  // The observer gets the text only up to the zero byte, together with position, colour 9 and size
  // 3.
  EXPECT_EQ(backend.textCalls, (std::vector<TextCall>{{20, 250, 9, 3, "PISTEET:"}}));
}

TEST_F(TextTest, LeavesThePenWhereItWas) {
  SetTextStyle(kTriplexFont, kHorizDir, 4);
  MoveTo(3, 3);
  OutTextXY(100, 100, "1");
  // The line starts at the pen, so (3, 3) is lit if OutTextXY left the pen there; a line from
  // beside the text would reach (3, 5) without touching it.
  LineTo(3, 5);
  EXPECT_EQ(PixelAt(3, 3), 15);
}

// The Nordic and French letters are their base letter with a mark above it,
// inside the text box.
TEST_F(TextTest, ComposedLettersAddAMarkAboveTheBaseLetter) {
  struct Case {
    char composed;
    char base;
  };
  const Case cases[] = {{'\x8E', 'A'}, {'\x84', 'a'}, {'\x99', 'O'}, {'\x94', 'o'}, {'\x8F', 'A'},
                        {'\x86', 'a'}, {'\x9A', 'U'}, {'\x81', 'u'}, {'\x90', 'E'}, {'\x82', 'e'}};
  for (const int size : {3, 4}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "size " << size << " byte " << int{static_cast<uint8_t>(c.composed)});
      const std::vector<Pixel> base = Drawn(size, 100, 100, std::string_view(&c.base, 1));
      const std::vector<Pixel> composed = Drawn(size, 100, 100, std::string_view(&c.composed, 1));
      SetTextStyle(kTriplexFont, kHorizDir, size);
      EXPECT_EQ(TextWidth(std::string_view(&c.composed, 1)),
                TextWidth(std::string_view(&c.base, 1)));
      const std::set<Pixel> basePixels = AsSet(base);
      std::vector<Pixel> mark;
      for (const Pixel& p : composed) {
        if (!basePixels.contains(p)) mark.push_back(p);
      }
      // std::includes needs both lists sorted by the comparator it is given. They are ordered by
      // row, while Pixel's own operator< compares x first, hence the lambda.
      EXPECT_TRUE(
          std::includes(composed.begin(), composed.end(), base.begin(), base.end(),
                        [](Pixel a, Pixel b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); }));
      ASSERT_FALSE(mark.empty());
      // Equality is allowed, so a mark may reach into the top row of the letter but no lower.
      EXPECT_LE(BottomRow(mark), TopRow(base));
      // The limit is row 100 + 31 - 24 = 107 at size 4 and 100 + 23 - 18 = 105 at size 3.
      EXPECT_GE(TopRow(mark), 100 + 31 * size / 4 - 24 * size / 4);  // the font's top
    }
    SCOPED_TRACE(size);
    // These pairs share a base letter, so the loop above would also pass if both had the same
    // mark.
    EXPECT_NE(Drawn(size, 100, 100, "\x8E"), Drawn(size, 100, 100, "\x8F"));
    EXPECT_NE(Drawn(size, 100, 100, "\x84"), Drawn(size, 100, 100, "\x86"));
  }
}

}  // namespace
}  // namespace kk::test
