// The 80x25 text screen in memory: lines written at the cursor wrap at the
// right edge and scroll the screen up past the bottom row.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kk {

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TextScreen() { Clear(); }

  void Clear();
  // The text at the cursor, then a carriage return and a line feed.
  void WriteLine(std::string_view cp437);

  // Code page 437 bytes, row by row; blank cells are spaces.
  const std::array<uint8_t, kColumns * kRows>& Cells() const { return cells_; }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }

 private:
  void Put(uint8_t code);
  void LineFeed();

  std::array<uint8_t, kColumns * kRows> cells_{};
  int row_ = 0;
  int column_ = 0;
};

}  // namespace kk
