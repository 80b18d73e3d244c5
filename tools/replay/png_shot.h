// Screenshots of the memory screen as 640x480 RGB PNG files.
#pragma once

#include <filesystem>

#include "platform/backend.h"

namespace kk::replay {

// Every pixel shown through the screen's palette; false when the file
// cannot be written.
bool WritePngShot(const std::filesystem::path& file, const ScreenBuffer& screen);

}  // namespace kk::replay
