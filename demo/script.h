// A replay script: one scripted event a line, "TIME KEY", with TIME in virtual
// milliseconds from the start or "+N" after the previous line, and at most
// one line "lights L" with the lights of the games. A recorded game (a demo)
// is written in the same form, with the table the run started with before
// the keys ("table ROW SCORE NAME", ten lines) and each game's result after
// them ("result GAME SCORE ROW NAME"), so that it can be checked alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "demo/fixed_lights.h"
#include "platform/keyboard.h"
#include "scores/score_table.h"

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

// A row of the table a demo's run started with; the name in code page 437.
struct TableRow {
  int score = 0;
  std::string name;
  bool operator==(const TableRow&) const = default;
};

// What a finished game gave: its score, and the row it took (0: none) with
// the name typed there.
struct GameResult {
  int score = 0;
  int row = 0;
  std::string name;
  bool operator==(const GameResult&) const = default;
};

struct ScriptError {
  int line = 0;
  std::string message;
};

struct Script {
  std::vector<ScriptEvent> events;  // in script order
  LightLists lights;                // empty without a "lights" line
  std::vector<TableRow> table;      // empty, or every row of the table, the first first
  std::vector<GameResult> results;  // each finished game's, in the order played
  bool operator==(const Script&) const = default;
};

using ScriptParse = std::variant<Script, ScriptError>;

// Scripts are files people exchange: the limits of what is read.
inline constexpr std::size_t kMaxScriptBytes = 8 << 20;
inline constexpr std::size_t kMaxLineBytes = 64 << 10;
// About 31 years: every time and sum stays far from overflowing, also as
// nanoseconds on the real clock.
inline constexpr int64_t kMaxScriptTime = 1'000'000'000'000;

// The script, or the first line that cannot be understood. A character
// without a code page 437 byte gives no event.
ScriptParse ParseScript(std::string_view text);

// Outside text quoted in a message: control bytes and broken UTF-8 escaped
// as \xHH, cut after `limit` bytes, so that it cannot drive a terminal or
// fill a screen.
std::string QuoteForMessage(std::string_view text, std::size_t limit = 40);

// A code page 437 name as a script writes it: its characters in UTF-8, with
// \NNN (three digits) for blanks, control bytes, the backslash and byte 255.
std::string NameText(std::string_view cp437);

// The name a script gives the key: one that ParseScript reads back as the
// same keystroke.
std::string KeyName(KeyStroke key);

// The score table of a demo's starting rows (all ten of them).
ScoreTableType StartingTable(const std::vector<TableRow>& rows);

// Gives the program a key or request line (Key, Break, Close, Quit): what a
// replay and a page watching a demo do when its time comes. A close is a quit
// only while `windowOpen`. False for the other lines, which are the caller's.
bool GiveToProgram(const ScriptEvent& event, bool windowOpen);

// The script as text, times absolute: the table, the lights line, the keys,
// the results.
std::string FormatScript(const Script& script);

}  // namespace kk::replay
