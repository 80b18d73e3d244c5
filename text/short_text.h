// A text of at most 255 single-byte characters held in place, like the
// program's texts: copying one never allocates.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kk {

class ShortText {
 public:
  static constexpr std::size_t kCapacity = 255;

  ShortText() = default;
  ShortText(std::string_view text) { Assign(text); }  // NOLINT: texts convert like literals
  explicit ShortText(char ch) : length_(1) { bytes_[0] = ch; }

  // Keeps the first 255 bytes of a longer text.
  void Assign(std::string_view text) {
    length_ = static_cast<uint8_t>(std::min(text.size(), kCapacity));
    std::copy_n(text.data(), length_, bytes_);
  }
  void Append(char ch) {
    if (length_ < kCapacity) bytes_[length_++] = ch;
  }

  std::string_view View() const { return {bytes_, length_}; }
  operator std::string_view() const { return View(); }  // NOLINT

  friend bool operator==(const ShortText& a, std::string_view b) { return a.View() == b; }

 private:
  uint8_t length_ = 0;
  char bytes_[kCapacity] = {};
};

}  // namespace kk
