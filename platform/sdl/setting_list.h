// A setting that names drivers in a comma-separated list, as SDL's own
// SDL_VIDEODRIVER and SDL_AUDIODRIVER do.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace kk {

// The names in order; empty ones ("x11,,wayland", a trailing comma) are left
// out.
inline std::vector<std::string> SettingList(std::string_view text) {
  std::vector<std::string> names;
  while (!text.empty()) {
    const std::size_t comma = std::min(text.find(','), text.size());
    if (comma > 0) names.emplace_back(text.substr(0, comma));
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  return names;
}

}  // namespace kk
