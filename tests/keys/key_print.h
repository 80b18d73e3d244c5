// Keystrokes in failure messages as "13" or "0+59".
#pragma once

#include <ostream>

#include "platform/keyboard.h"

namespace kk {

inline void PrintTo(const KeyStroke& key, std::ostream* out) {
  if (key.code == 0) {
    *out << "0+" << int{key.scan};
  } else {
    *out << int{key.code};
  }
}

}  // namespace kk
