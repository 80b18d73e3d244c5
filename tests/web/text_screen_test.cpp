/*
 * Checks the text screen as a grid of 80 columns and 25 rows: writing, wrapping, scrolling and
 * clearing. The tests write whole lines, then compare single rows of the cells, blanks included,
 * and the cursor's place.
 */
#include "platform/web/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace kk {
namespace {

// The row must lie on the screen, as nothing here checks it.
std::string Row(const TextScreen& screen, int row) {
  const auto& cells = screen.Cells();
  return std::string(cells.begin() + row * TextScreen::kColumns,
                     cells.begin() + (row + 1) * TextScreen::kColumns);
}

// Cells without text hold spaces, so a short expected text is filled up to the full width.
std::string Padded(std::string text) {
  text.resize(TextScreen::kColumns, ' ');
  return text;
}

TEST(TextScreen, LinesGoDownFromTheTop) {
  TextScreen screen;
  screen.WriteLine(
      "KIPIN\x8E"
      "KISA");
  screen.WriteLine("");
  screen.WriteLine("MOI");
  EXPECT_EQ(Row(screen, 0), Padded("KIPIN\x8E"
                                   "KISA"));
  EXPECT_EQ(Row(screen, 1), Padded(""));
  EXPECT_EQ(Row(screen, 2), Padded("MOI"));
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorColumn(), 0);
}

TEST(TextScreen, WrapsAtTheRightEdge) {
  TextScreen screen;
  screen.WriteLine(std::string(85, 'x'));
  EXPECT_EQ(Row(screen, 0), std::string(80, 'x'));
  EXPECT_EQ(Row(screen, 1), Padded("xxxxx"));
  EXPECT_EQ(screen.CursorRow(), 2);
  // A full row moves the cursor on at once, so its line end leaves a blank row.
  screen.WriteLine(std::string(80, 'y'));
  screen.WriteLine("z");
  EXPECT_EQ(Row(screen, 3), Padded(""));
  EXPECT_EQ(Row(screen, 4), Padded("z"));
}

TEST(TextScreen, ScrollsUpPastTheBottomRow) {
  TextScreen screen;
  // Each line ends with a move down, so 30 lines need row 30; the last row is 24, so six lines
  // scroll off and 6 is on top.
  for (int line = 0; line < 30; ++line) screen.WriteLine(std::to_string(line));
  EXPECT_EQ(Row(screen, 0), Padded("6"));
  EXPECT_EQ(Row(screen, 23), Padded("29"));
  EXPECT_EQ(Row(screen, 24), Padded(""));
  EXPECT_EQ(screen.CursorRow(), 24);
}

TEST(TextScreen, ClearBlanksAndHomes) {
  TextScreen screen;
  screen.WriteLine("^C");
  screen.Clear();
  EXPECT_EQ(Row(screen, 0), Padded(""));
  EXPECT_EQ(screen.CursorRow(), 0);
  screen.WriteLine("MOI");
  EXPECT_EQ(Row(screen, 0), Padded("MOI"));
}

}  // namespace
}  // namespace kk
