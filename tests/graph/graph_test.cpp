/*
 * Draws through the graphics calls and compares the screen in memory, pixel by pixel, with what
 * geometry or a table of cases demands. PixelsOf lists the pixels of one colour row by row, so
 * expected lists are built in that order. The fixture's backend counts opens, closes and changes,
 * which lets the tests check what is reported as well as what is painted. Many tests lean on the
 * state after InitGraph: drawing colour 15, solid fill, pen at (0, 0). Loops over cases therefore
 * clear the screen or reset the counters first.
 */
#include "platform/graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <tuple>
#include <vector>

#include "tests/graph/graph_test_support.h"

namespace kk::test {
namespace {

// What InitGraph must set: index 6 holds 20, and indexes 8 to 15 hold 56 to 63; the others hold
// their own number.
constexpr uint8_t kDefaultPalette[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
constexpr int kCx = 320;
constexpr int kCy = 240;

double Distance(const Pixel& p, int cx, int cy) { return std::hypot(p.x - cx, p.y - cy); }

// A bar whose corners coincide is one pixel. This leaves the fill colour changed, so a test sets
// its own again before it calls FloodFill.
void SetPixel(int x, int y, int color) {
  SetFillStyle(kSolidFill, color);
  Bar(x, y, x, y);
}

using CircleTest = GraphTest;

TEST_F(CircleTest, RoundSymmetricAndClosedAtEveryRadius) {
  for (const int radius : {2, 5, 17, 60, 100}) {
    SCOPED_TRACE(radius);
    // Pixels left from the previous radius would otherwise be counted in this outline.
    ClearDevice();
    Circle(kCx, kCy, radius);
    const std::vector<Pixel> outline = PixelsOf(15);
    ASSERT_FALSE(outline.empty());
    const std::set<Pixel> onOutline(outline.begin(), outline.end());
    for (const Pixel& p : outline) {
      const int dx = p.x - kCx;
      const int dy = p.y - kCy;
      EXPECT_NEAR(Distance(p, kCx, kCy), radius, 0.5) << p.x << "," << p.y;
      // Mirroring left to right, top to bottom and across the diagonal together gives all eight
      // octants: a pixel at offset (5, 2) demands (-5, 2), (5, -2) and (2, 5), and these demand
      // the rest.
      EXPECT_TRUE(onOutline.contains({kCx - dx, kCy + dy}));
      EXPECT_TRUE(onOutline.contains({kCx + dx, kCy - dy}));
      EXPECT_TRUE(onOutline.contains({kCx + dy, kCy + dx}));
    }
    EXPECT_TRUE(onOutline.contains({kCx + radius, kCy}));
    EXPECT_TRUE(onOutline.contains({kCx, kCy - radius}));

    // Closed: a fill from the centre paints the whole inside and stops there.
    SetFillStyle(kSolidFill, 2);
    FloodFill(kCx, kCy, 15);
    // The two loops bound the fill from both sides. For radius 5, no painted pixel may lie at
    // distance 5 or more, and no blank one at 4.5 or less, so neither a leak nor a hole gets
    // through.
    for (const Pixel& p : PixelsOf(2))
      EXPECT_LT(Distance(p, kCx, kCy), radius) << p.x << "," << p.y;
    for (const Pixel& p : PixelsOf(0))
      EXPECT_GT(Distance(p, kCx, kCy), radius - 0.5) << p.x << "," << p.y;
  }
}

// With the centre in the corner only a quarter of the circle is on screen. Its two end pixels must
// be there, and a pixel wrapped round to another edge would fail the distance check.
TEST_F(CircleTest, IsClippedAtTheScreenEdge) {
  Circle(0, 0, 60);
  const std::vector<Pixel> outline = PixelsOf(15);
  EXPECT_TRUE(std::find(outline.begin(), outline.end(), Pixel{60, 0}) != outline.end());
  EXPECT_TRUE(std::find(outline.begin(), outline.end(), Pixel{0, 60}) != outline.end());
  for (const Pixel& p : outline) EXPECT_NEAR(Distance(p, 0, 0), 60, 0.5);
}

using FloodFillTest = GraphTest;

// A border pixel on each of the four sides of (100, 100), corners open.
void DrawDiamond(bool withRightSide) {
  SetPixel(100, 99, 15);
  SetPixel(99, 100, 15);
  SetPixel(100, 101, 15);
  if (withRightSide) SetPixel(101, 100, 15);
}

// The closed diamond touches only at its corners, so a fill that also stepped diagonally would
// escape from it.
TEST_F(FloodFillTest, LeaksThroughFourNeighbourGapsOnly) {
  DrawDiamond(true);
  SetFillStyle(kSolidFill, 6);
  FloodFill(100, 100, 15);
  EXPECT_EQ(PixelsOf(6), (std::vector<Pixel>{{100, 100}}));

  ClearDevice();
  DrawDiamond(false);
  SetFillStyle(kSolidFill, 6);
  FloodFill(100, 100, 15);
  // Without the right side the fill gets out and paints the whole screen but the three border
  // pixels: 640 * 480 - 3 = 307197.
  EXPECT_EQ(PixelsOf(6).size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight - 3));
}

TEST_F(FloodFillTest, StartOnTheBorderColourPaintsNothing) {
  Circle(kCx, kCy, 60);
  const std::vector<uint8_t> before = PixelSnapshot();
  SetFillStyle(kSolidFill, 6);
  // This start is the rightmost pixel of the outline itself.
  FloodFill(kCx + 60, kCy, 15);
  EXPECT_EQ(PixelSnapshot(), before);
}

// A fill that took its own colour as a sign of pixels already done would stop at once here, as the
// ground has colour 5 before it starts.
TEST_F(FloodFillTest, PaintsAnAreaThatHasTheFillColourAlready) {
  SetFillStyle(kSolidFill, 5);
  Bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
  Circle(kCx, kCy, 60);
  const std::size_t outline = PixelsOf(15).size();
  SetFillStyle(kSolidFill, 3);
  Bar(kCx - 10, kCy - 10, kCx + 10, kCy + 10);
  // About 42 pixels from the centre, so inside the circle but clear of the square: the fill has to
  // cross ground of its own colour to reach it.
  SetPixel(kCx + 30, kCy + 30, 9);

  SetFillStyle(kSolidFill, 5);
  FloodFill(kCx, kCy, 15);
  EXPECT_TRUE(PixelsOf(3).empty());
  EXPECT_TRUE(PixelsOf(9).empty());
  EXPECT_EQ(PixelsOf(15).size(), outline);
  // Everything but the outline is now 5, inside and outside alike, and the outline has kept its
  // count.
  EXPECT_EQ(PixelsOf(5).size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight) - outline);
}

TEST_F(FloodFillTest, FromOutsideLeavesTheInsideAlone) {
  Circle(kCx, kCy, 60);
  SetFillStyle(kSolidFill, 4);
  FloodFill(0, 0, 15);
  EXPECT_EQ(PixelAt(kCx, kCy), 0);
  // One pixel inside the outline at radius 60, then one pixel outside it.
  EXPECT_EQ(PixelAt(kCx + 59, kCy), 0);
  EXPECT_EQ(PixelAt(kCx + 61, kCy), 4);
  // The corner opposite the start shows that the fill went all the way round the circle.
  EXPECT_EQ(PixelAt(kScreenWidth - 1, kScreenHeight - 1), 4);
}

struct BarCase {
  int x1, y1, x2, y2;
  int left, top, right, bottom;  // what is painted
};

using BarTest = GraphTest;

TEST_F(BarTest, PaintsTheRectangleCornersIncludedInAnyCornerOrder) {
  // The first four name one rectangle by each pair of opposite corners in both orders. The last
  // two are cut at the screen edge: (-5, -8) to (3, 2) leaves columns 0 to 3 and rows 0 to 2,
  // which is 12 pixels.
  const BarCase cases[] = {
      {10, 20, 30, 40, 10, 20, 30, 40},
      {30, 40, 10, 20, 10, 20, 30, 40},
      {30, 20, 10, 40, 10, 20, 30, 40},
      {10, 40, 30, 20, 10, 20, 30, 40},
      {5, 5, 5, 5, 5, 5, 5, 5},
      {-5, -8, 3, 2, 0, 0, 3, 2},
      {630, 470, 700, 500, 630, 470, 639, 479},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    ClearDevice();
    // A drawing colour unlike the fill would show up as missing edge pixels if Bar drew an
    // outline.
    SetColor(1);
    SetFillStyle(kSolidFill, 7);
    Bar(c.x1, c.y1, c.x2, c.y2);
    std::vector<Pixel> expected;
    for (int y = c.top; y <= c.bottom; ++y) {
      for (int x = c.left; x <= c.right; ++x) expected.push_back({x, y});
    }
    EXPECT_EQ(PixelsOf(7), expected);
  }
}

struct LineCase {
  int x0, y0, x1, y1;
};

using LineTest = GraphTest;

TEST_F(LineTest, OnePixelPerStepAlongTheMajorAxisOnTheIdealLine) {
  // Shallow lines in both directions, a vertical, a horizontal drawn leftwards, an exact diagonal,
  // a steep line and a single point.
  const LineCase cases[] = {{10, 10, 50, 30},   {50, 30, 10, 10}, {100, 100, 100, 150},
                            {200, 50, 150, 50}, {0, 0, 40, 40},   {300, 10, 310, 90},
                            {7, 7, 7, 7}};
  for (const LineCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    ClearDevice();
    SetColor(12);
    MoveTo(c.x0, c.y0);
    LineTo(c.x1, c.y1);
    const std::vector<Pixel> line = PixelsOf(12);
    const int dx = c.x1 - c.x0;
    const int dy = c.y1 - c.y0;
    const bool steep = std::abs(dy) > std::abs(dx);
    const int steps = std::max(std::abs(dx), std::abs(dy));
    // Both ends are painted: (10, 10) to (50, 30) has 40 steps along x and so 41 pixels.
    EXPECT_EQ(line.size(), static_cast<std::size_t>(steps + 1));
    EXPECT_EQ(PixelAt(c.x0, c.y0), 12);
    EXPECT_EQ(PixelAt(c.x1, c.y1), 12);
    std::set<int> majors;
    for (const Pixel& p : line) {
      majors.insert(steep ? p.y : p.x);
      if (steep) {
        // A steep line has a dy other than 0, so the division is sound. On (300, 10) to (310, 90),
        // row 50 must have its pixel within half a column of 305.
        EXPECT_NEAR(p.x, c.x0 + dx * static_cast<double>(p.y - c.y0) / dy, 0.5);
      } else if (dx != 0) {
        // The single point has a dx of 0 and is kept out of this division.
        EXPECT_NEAR(p.y, c.y0 + dy * static_cast<double>(p.x - c.x0) / dx, 0.5);
      }
    }
    // No two pixels share a position along the major axis; with the count above, that leaves
    // exactly one per step and no gap.
    EXPECT_EQ(majors.size(), line.size());
  }
}

TEST_F(LineTest, LineToStartsAtThePenAndMovesIt) {
  MoveTo(10, 10);
  LineTo(20, 10);
  LineTo(20, 20);
  std::vector<Pixel> expected;
  for (int x = 10; x <= 20; ++x) expected.push_back({x, 10});
  // Starts at 11 because the corner (20, 10) is already in the list and is painted only once on
  // screen.
  for (int y = 11; y <= 20; ++y) expected.push_back({20, y});
  // Sorted by row and then column, to match the order of PixelsOf.
  std::sort(expected.begin(), expected.end(),
            [](Pixel a, Pixel b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
  EXPECT_EQ(PixelsOf(15), expected);
}

TEST_F(LineTest, IsClippedToTheScreen) {
  struct ClipCase {
    LineCase line;
    std::vector<Pixel> ends;  // first and last pixel on screen, none when off it
    std::size_t count;
  };
  // Counts are of the pixels left on screen: (-10, -10) to (10, 10) keeps 0 to 10, so 11, and
  // (630, 470) to (650, 490) keeps columns 630 to 639, so 10.
  const ClipCase cases[] = {
      {{-100, 240, 700, 240}, {{0, 240}, {639, 240}}, 640},
      {{-10, -10, 10, 10}, {{0, 0}, {10, 10}}, 11},
      {{630, 470, 650, 490}, {{630, 470}, {639, 479}}, 10},
      {{-50, -50, -10, -10}, {}, 0},
      {{700, 0, 700, 479}, {}, 0},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.line.x0 << "," << c.line.y0 << " " << c.line.x1 << "," << c.line.y1);
    ClearDevice();
    MoveTo(c.line.x0, c.line.y0);
    LineTo(c.line.x1, c.line.y1);
    const std::vector<Pixel> line = PixelsOf(15);
    // Has to stop the test on a mismatch, since front and back below must not be called on an
    // empty list.
    ASSERT_EQ(line.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(line.front(), c.ends[0]);
      EXPECT_EQ(line.back(), c.ends[1]);
    }
  }
}

TEST(ColorValueTest, BitsGiveThirdsOfRedGreenBlue) {
  // In the low bits, 1, 2 and 4 add 0xAA to blue, green and red; the high bits add 0x55. So 20 is
  // 4 + 16, red 0xAA with green 0x55, which gives 0xAA5500.
  const std::pair<uint8_t, uint32_t> cases[] = {
      {0, 0x000000},  {1, 0x0000AA},  {2, 0x00AA00},  {4, 0xAA0000},
      {20, 0xAA5500}, {56, 0x555555}, {62, 0xFFFF55}, {63, 0xFFFFFF},
  };
  for (const auto& [value, rgb] : cases) EXPECT_EQ(ColorValueToRgb(value), rgb) << int{value};
}

using PaletteTest = GraphTest;

TEST_F(PaletteTest, GetPaletteGivesTheDefaultAfterInitGraph) {
  PaletteType palette;
  GetPalette(palette);
  EXPECT_EQ(palette.Size, 16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(palette.Colors[i], kDefaultPalette[i]) << i;
    EXPECT_EQ(Screen().palette[i], kDefaultPalette[i]) << i;
  }
}

TEST_F(PaletteTest, SetPaletteTakesIndexes0To15AndColoursFrom0) {
  struct Case {
    int index, color;
    bool takes;
  };
  const Case cases[] = {{3, 9, true},   {0, 63, true},  {15, 0, true},
                        {16, 5, false}, {-1, 5, false}, {3, -1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.index << " " << c.color);
    backend.paletteCalls.clear();
    backend.changes = 0;
    // Copied afresh for each case, because the changes of earlier cases stay in the palette.
    uint8_t expected[16];
    std::copy(std::begin(Screen().palette), std::end(Screen().palette), expected);
    if (c.takes) expected[c.index] = static_cast<uint8_t>(c.color);

    SetPalette(c.index, c.color);
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), Screen().palette));
    const std::vector<PaletteCall> reported = {{c.index, c.color}};
    // A refused call must leave no trace: neither a report nor a screen change.
    EXPECT_EQ(backend.paletteCalls, c.takes ? reported : std::vector<PaletteCall>{});
    EXPECT_EQ(backend.changes, c.takes ? 1 : 0);
  }
}

TEST_F(PaletteTest, SetAllPaletteSkipsNegativeEntriesAndThoseBeyondSize) {
  // The entries of -1 at indexes 0, 2 and 13 leave the defaults 0, 2 and 61 in place.
  PaletteType full{16, {-1, 9, -1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, -1, 21, 22}};
  SetAllPalette(full);
  const std::array<uint8_t, 16> afterFull = {0,  9,  2,  10, 11, 12, 13, 14,
                                             15, 16, 17, 18, 19, 61, 21, 22};
  EXPECT_TRUE(std::equal(afterFull.begin(), afterFull.end(), Screen().palette));

  // Only the first two entries count; 32 and 33 lie beyond Size and are ignored.
  PaletteType shorter{2, {30, 31, 32, 33}};
  SetAllPalette(shorter);
  // Starts from the result of the first call: entries not set keep their current value and do not
  // go back to the default.
  std::array<uint8_t, 16> afterShorter = afterFull;
  afterShorter[0] = 30;
  afterShorter[1] = 31;
  EXPECT_TRUE(std::equal(afterShorter.begin(), afterShorter.end(), Screen().palette));

  // The backend is told the whole palette as it stands after the call, not the entries that were
  // passed in.
  EXPECT_EQ(backend.paletteAllCalls,
            (std::vector<std::array<uint8_t, 16>>{afterFull, afterShorter}));
  EXPECT_EQ(backend.changes, 3);  // InitGraph and the two calls
}

using InitGraphTest = GraphTest;

TEST_F(InitGraphTest, StartsFromTheDefaults) {
  // Moves each setting off its default, so that the second InitGraph has something to put back.
  SetColor(3);
  SetFillStyle(kSolidFill, 4);
  Bar(0, 0, 50, 50);
  SetPalette(0, 7);
  MoveTo(50, 50);
  CloseGraph();
  InitGraph(kDetect, "");

  // The fixture's own InitGraph is the first of the two opens.
  EXPECT_EQ(backend.openCount, 2);
  EXPECT_EQ(backend.closeCount, 1);
  EXPECT_EQ(backend.graphEvents, (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(std::equal(std::begin(kDefaultPalette), std::end(kDefaultPalette), Screen().palette));
  EXPECT_EQ(PixelsOf(0).size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight));

  LineTo(5, 0);         // from (0, 0) in colour 15
  Bar(10, 10, 10, 10);  // solid fill in 15
  EXPECT_EQ(PixelsOf(15),
            (std::vector<Pixel>{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {10, 10}}));
}

TEST_F(InitGraphTest, CloseGraphWhenClosedDoesNothing) {
  CloseGraph();
  CloseGraph();
  // Three calls could have closed it by now if the test cared only for the calls; one close shows
  // that a closed state is remembered.
  EXPECT_EQ(backend.closeCount, 1);
  EXPECT_EQ(backend.graphEvents, (std::vector<bool>{true, false}));
}

TEST_F(InitGraphTest, ClearDeviceBlanksAndHomesThePen) {
  Circle(kCx, kCy, 60);
  MoveTo(100, 100);
  ClearDevice();
  EXPECT_EQ(backend.clearDeviceCount, 1);
  EXPECT_EQ(PixelsOf(0).size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight));
  // The line shows where the pen is: from (100, 100) it would paint far more than these three
  // pixels.
  LineTo(0, 2);
  EXPECT_EQ(PixelsOf(15), (std::vector<Pixel>{{0, 0}, {0, 1}, {0, 2}}));
}

TEST_F(InitGraphTest, EveryDrawingTellsTheBackendOnce) {
  const std::function<void()> drawings[] = {
      [] { ClearDevice(); },   [] { Circle(kCx, kCy, 60); }, [] { FloodFill(0, 0, 15); },
      [] { Bar(1, 1, 2, 2); }, [] { LineTo(5, 5); },         [] { OutTextXY(10, 10, "A"); },
  };
  SetTextStyle(kTriplexFont, kHorizDir, 4);
  for (std::size_t i = 0; i < std::size(drawings); ++i) {
    SCOPED_TRACE(i);
    // Reset for each drawing, so that one change means one report per call, however many pixels it
    // paints.
    backend.changes = 0;
    drawings[i]();
    EXPECT_EQ(backend.changes, 1);
  }
}

// EXPECT_EXIT matches a regular expression, hence the escaped parentheses. The anchors allow no
// other output around the two lines.
const char* const kBgiError =
    "^BGI Error: Graphics not initialized \\(use InitGraph\\)\nshutdown 1\n$";

using GraphErrorTest = GraphTest;

TEST_F(GraphErrorTest, DrawingWithoutGraphicsEndsTheProgram) {
  CloseGraph();
  const std::function<void()> calls[] = {
      [] { ClearDevice(); }, [] { SetPalette(1, 1); },     [] { Circle(kCx, kCy, 60); },
      [] { SetColor(1); },   [] { OutTextXY(0, 0, "A"); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    // The call runs in a child process, so its exit leaves this loop free to go on with the next
    // one.
    EXPECT_EXIT(calls[i](), testing::ExitedWithCode(1), kBgiError);
  }
}

TEST_F(GraphErrorTest, AFailedOpenLeavesGraphicsOff) {
  CloseGraph();
  backend.opens = false;
  InitGraph(kDetect, "");
  EXPECT_EQ(backend.openCount, 2);
  // The failed attempt counts as an open but sends no graph event: the two here are from the
  // fixture's start and the close.
  EXPECT_EQ(backend.graphEvents, (std::vector<bool>{true, false}));
  EXPECT_EXIT(ClearDevice(), testing::ExitedWithCode(1), kBgiError);
}

}  // namespace
}  // namespace kk::test
