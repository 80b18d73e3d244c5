#include "demo/script.h"

#include <array>
#include <cassert>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/cp437.h"

namespace kk::replay {
namespace {

constexpr std::array<std::pair<std::string_view, NamedKey>, 27> kNamedKeys{{
    {"Enter", NamedKey::Enter}, {"Backspace", NamedKey::Backspace},
    {"Escape", NamedKey::Escape}, {"Tab", NamedKey::Tab}, {"Space", NamedKey::Space},
    {"Up", NamedKey::Up}, {"Down", NamedKey::Down}, {"Left", NamedKey::Left},
    {"Right", NamedKey::Right}, {"Home", NamedKey::Home}, {"End", NamedKey::End},
    {"PgUp", NamedKey::PgUp}, {"PgDn", NamedKey::PgDn}, {"Insert", NamedKey::Insert},
    {"Delete", NamedKey::Delete}, {"F1", NamedKey::F1}, {"F2", NamedKey::F2},
    {"F3", NamedKey::F3}, {"F4", NamedKey::F4}, {"F5", NamedKey::F5},
    {"F6", NamedKey::F6}, {"F7", NamedKey::F7}, {"F8", NamedKey::F8},
    {"F9", NamedKey::F9}, {"F10", NamedKey::F10}, {"F11", NamedKey::F11},
    {"F12", NamedKey::F12},
}};

constexpr std::array<std::pair<std::string_view, ScriptAction>, 5> kActions{{
    {"Break", ScriptAction::Break}, {"Close", ScriptAction::Close}, {"Quit", ScriptAction::Quit},
    {"Shot", ScriptAction::Shot},   {"Stop", ScriptAction::Stop},
}};

constexpr std::string_view kLightsWord = "lights";

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// A whole text of decimal digits, without sign.
std::optional<int64_t> ParseCount(std::string_view digits) {
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<KeyStroke> NamedStroke(std::string_view name) {
  for (const auto& [keyName, key] : kNamedKeys) {
    if (name == keyName) return NamedKeyStroke(key);
  }
  constexpr std::string_view kCtrl = "Ctrl+";
  constexpr std::string_view kAlt = "Alt+";
  if (name.size() == kCtrl.size() + 1 && name.starts_with(kCtrl) && IsLetter(name.back())) {
    return CtrlLetterStroke(name.back());
  }
  if (name.size() == kAlt.size() + 1 && name.starts_with(kAlt) && IsLetter(name.back())) {
    return AltLetterStroke(name.back());
  }
  if (name.size() > 1 && name.front() == '\\') {
    const std::optional<int64_t> byte = ParseCount(name.substr(1));
    if (byte && *byte <= 255) return KeyStroke{static_cast<uint8_t>(*byte), 0};
  }
  return std::nullopt;
}

struct LineParse {
  std::optional<ScriptEvent> event;  // none for a dropped character
  std::string error;
};

LineParse ParseKey(std::string_view key, int64_t time) {
  for (const auto& [name, action] : kActions) {
    if (key == name) return {ScriptEvent{time, action, {}}, {}};
  }
  if (const std::optional<KeyStroke> stroke = NamedStroke(key)) {
    return {ScriptEvent{time, ScriptAction::Key, *stroke}, {}};
  }
  if (const std::optional<char32_t> ch = SingleUtf8Character(key)) {
    const std::optional<KeyStroke> stroke = TypedCharacterStroke(*ch);
    if (!stroke) return {};
    return {ScriptEvent{time, ScriptAction::Key, *stroke}, {}};
  }
  return {std::nullopt, "unknown key \"" + std::string(key) + "\""};
}

}  // namespace

ScriptParse ParseScript(std::string_view text) {
  Script script;
  bool lightsGiven = false;
  int64_t previous = 0;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = TrimBlanks(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;

    std::size_t timeEnd = 0;
    while (timeEnd < line.size() && !IsBlank(line[timeEnd])) ++timeEnd;
    const std::string_view timeText = line.substr(0, timeEnd);
    const std::string_view key = TrimBlanks(line.substr(timeEnd));

    if (timeText == kLightsWord) {
      if (lightsGiven) return ScriptError{lineNumber, "lights given twice"};
      std::optional<LightLists> lights = ParseLights(key);
      if (!lights) return ScriptError{lineNumber, "bad lights \"" + std::string(key) + "\""};
      script.lights = std::move(*lights);
      lightsGiven = true;
      continue;
    }
    const bool relative = timeText.starts_with('+');
    const std::optional<int64_t> count = ParseCount(relative ? timeText.substr(1) : timeText);
    if (!count) return ScriptError{lineNumber, "bad time \"" + std::string(timeText) + "\""};
    if (relative && *count > std::numeric_limits<int64_t>::max() - previous) {
      return ScriptError{lineNumber, "time too large"};
    }
    const int64_t time = relative ? previous + *count : *count;
    if (time < previous) return ScriptError{lineNumber, "time goes back"};
    if (key.empty()) return ScriptError{lineNumber, "missing key"};

    LineParse parsed = ParseKey(key, time);
    if (!parsed.error.empty()) return ScriptError{lineNumber, std::move(parsed.error)};
    if (parsed.event) script.events.push_back(*parsed.event);
    previous = time;
  }
  return script;
}

std::string KeyName(KeyStroke key) {
  for (const auto& [name, named] : kNamedKeys) {
    if (key == NamedKeyStroke(named)) return std::string(name);
  }
  if (key.code == 0 && key.scan != 0) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (key == AltLetterStroke(letter)) return std::string("Alt+") + letter;
    }
    assert(false && "an extended key without a name");
  }
  if (key.code >= 1 && key.code <= 26) {
    return std::string("Ctrl+") + static_cast<char>('A' + key.code - 1);
  }
  if (key.code > ' ' && key.code < 127) return std::string(1, static_cast<char>(key.code));
  // The upper half as its characters, but the no-break space, which looks like none.
  if (key.code >= 128 && key.code < 255) {
    const char byte = static_cast<char>(key.code);
    return Cp437ToUtf8({&byte, 1});
  }
  return "\\" + std::to_string(key.code);
}

std::string FormatScript(const Script& script) {
  std::string text;
  if (!script.lights.empty()) {
    text += std::string(kLightsWord) + " " + FormatLights(script.lights) + "\n";
  }
  for (const ScriptEvent& event : script.events) {
    text += std::to_string(event.time);
    text += ' ';
    if (event.action == ScriptAction::Key) {
      text += KeyName(event.key);
    } else {
      for (const auto& [name, action] : kActions) {
        if (action == event.action) text += name;
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace kk::replay
