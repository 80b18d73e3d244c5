// A number as the screens show it: decimal, no leading zeros or spaces, a
// minus sign when negative. Held in place: making one never allocates.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace kk {

class DecimalText {
 public:
  explicit DecimalText(int32_t value)
      : length_(static_cast<std::size_t>(
            std::to_chars(digits_, digits_ + sizeof digits_, value).ptr - digits_)) {}
  operator std::string_view() const { return {digits_, length_}; }  // NOLINT

 private:
  char digits_[12];
  std::size_t length_;
};

}  // namespace kk
