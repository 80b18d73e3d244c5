// A replay script: one scripted event a line, "TIME KEY", with TIME in virtual
// milliseconds from the start or "+N" after the previous line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/keyboard.h"

namespace kk::replay {

enum class ScriptAction {
  Key,    // the keystroke enters the type-ahead buffer
  Break,  // Ctrl+Break
  Close,  // the window is closed
  Shot,   // a screenshot, no key
  Stop,   // the run stops (SIGSTOP) until continued, for a test to act meanwhile
};

struct ScriptEvent {
  int64_t time = 0;
  ScriptAction action = ScriptAction::Key;
  KeyStroke key;  // for ScriptAction::Key only
  bool operator==(const ScriptEvent&) const = default;
};

struct ScriptError {
  int line = 0;
  std::string message;
};

using ScriptParse = std::variant<std::vector<ScriptEvent>, ScriptError>;

// The events in script order, or the first line that cannot be understood.
// A character without a code page 437 byte gives no event.
ScriptParse ParseScript(std::string_view text);

}  // namespace kk::replay
