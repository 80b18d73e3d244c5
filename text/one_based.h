// An array indexed from 1, as the program counts its rounds, presses and
// table rows.
#pragma once

#include <array>

namespace kk {

template <typename T, int N>
struct OneBased {
  std::array<T, N> items{};
  T& operator[](int n) { return items[n - 1]; }
  const T& operator[](int n) const { return items[n - 1]; }
  bool operator==(const OneBased&) const = default;
};

}  // namespace kk
