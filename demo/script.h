// A replay script: one scripted event a line, "TIME KEY", with TIME in virtual
// milliseconds from the start or "+N" after the previous line, and at most
// one line "lights L" with the lights of the games. A recorded game (a demo)
// is written in the same form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "demo/fixed_lights.h"
#include "platform/keyboard.h"

namespace kk::replay {

enum class ScriptAction {
  Key,    // the keystroke enters the type-ahead buffer
  Break,  // Ctrl+Break
  Close,  // the window is closed
  Quit,   // a request to end from outside (window closed, SIGTERM, SIGHUP), window or not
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

struct Script {
  std::vector<ScriptEvent> events;  // in script order
  LightLists lights;                // empty without a "lights" line
  bool operator==(const Script&) const = default;
};

using ScriptParse = std::variant<Script, ScriptError>;

// The script, or the first line that cannot be understood. A character
// without a code page 437 byte gives no event.
ScriptParse ParseScript(std::string_view text);

// The name a script gives the key: one that ParseScript reads back as the
// same keystroke.
std::string KeyName(KeyStroke key);

// The script as text, times absolute, the lights line first.
std::string FormatScript(const Script& script);

}  // namespace kk::replay
