#include "platform/web/text_screen.h"

#include <algorithm>

namespace kk {

void TextScreen::Clear() {
  cells_.fill(' ');
  row_ = 0;
  column_ = 0;
}

void TextScreen::WriteLine(std::string_view cp437) {
  for (const char ch : cp437) Put(static_cast<uint8_t>(ch));
  column_ = 0;
  LineFeed();
}

// As on the PC, the cursor goes to the next line as soon as the last column
// is written.
void TextScreen::Put(uint8_t code) {
  cells_[row_ * kColumns + column_] = code;
  if (++column_ == kColumns) {
    column_ = 0;
    LineFeed();
  }
}

void TextScreen::LineFeed() {
  if (row_ < kRows - 1) {
    ++row_;
    return;
  }
  std::copy(cells_.begin() + kColumns, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kColumns, cells_.end(), ' ');
}

}  // namespace kk
