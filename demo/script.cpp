/*
 * Turns the text of a replay script into a Script and back, and hands single events to the running
 * program. ParseScript cuts the text into lines and gives each that is neither blank nor a comment
 * to one ScriptReader, which keeps the order of the parts and the time of the last key line; the
 * first error ends the parse with its line number. FormatScript writes the parts in an order the
 * reader accepts, with KeyName and NameText spelling keys and names so that ParseKey and ParseName
 * can read them.
 */
#include "demo/script.h"

#include <array>
#include <cassert>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/backend.h"
#include "platform/cp437.h"
#include "scores/score_table.h"

namespace kk::replay {
namespace {

// Read both ways: NamedStroke looks for the name, KeyName for the stroke.
constexpr std::array<std::pair<std::string_view, NamedKey>, 27> kNamedKeys{{
    {"Enter", NamedKey::Enter},   {"Backspace", NamedKey::Backspace},
    {"Escape", NamedKey::Escape}, {"Tab", NamedKey::Tab},
    {"Space", NamedKey::Space},   {"Up", NamedKey::Up},
    {"Down", NamedKey::Down},     {"Left", NamedKey::Left},
    {"Right", NamedKey::Right},   {"Home", NamedKey::Home},
    {"End", NamedKey::End},       {"PgUp", NamedKey::PgUp},
    {"PgDn", NamedKey::PgDn},     {"Insert", NamedKey::Insert},
    {"Delete", NamedKey::Delete}, {"F1", NamedKey::F1},
    {"F2", NamedKey::F2},         {"F3", NamedKey::F3},
    {"F4", NamedKey::F4},         {"F5", NamedKey::F5},
    {"F6", NamedKey::F6},         {"F7", NamedKey::F7},
    {"F8", NamedKey::F8},         {"F9", NamedKey::F9},
    {"F10", NamedKey::F10},       {"F11", NamedKey::F11},
    {"F12", NamedKey::F12},
}};

// An action without a word here would be written by FormatScript as a bare time, which the reader
// refuses as "missing key".
constexpr std::array<std::pair<std::string_view, ScriptAction>, 5> kActions{{
    {"Break", ScriptAction::Break},
    {"Close", ScriptAction::Close},
    {"Quit", ScriptAction::Quit},
    {"Shot", ScriptAction::Shot},
    {"Stop", ScriptAction::Stop},
}};

// These words cannot be mistaken for a key line, whose first word starts with a digit or '+'.
constexpr std::string_view kLightsWord = "lights";
constexpr std::string_view kTableWord = "table";
constexpr std::string_view kResultWord = "result";
// Counted in code page 437 bytes after decoding, not in the bytes of the script's text.
constexpr int kMaxNameBytes = 255;
// A score's range in the table's file, and a game's: beyond every round.
constexpr int kMinTableScore = -32768;
// These bounds are those of int16_t, so the cast in StartingTable keeps a parsed score unchanged.
constexpr int kMaxTableScore = 32767;
constexpr int kMaxGameScore = 1'000'000;

// The carriage return is a blank so that lines ending in CR LF read the same as those ending in
// LF.
bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// A whole text of decimal digits, without sign.
std::optional<int64_t> ParseCount(std::string_view digits) {
  // from_chars would take a leading minus, so the first character is tested here. Below, a number
  // too large gives an error, and "12x" stops short of the end.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A whole decimal number with an optional minus sign, within [low, high].
std::optional<int> ParseNumber(std::string_view text, int low, int high) {
  const bool negative = text.starts_with('-');
  const std::optional<int64_t> count = ParseCount(negative ? text.substr(1) : text);
  if (!count) return std::nullopt;
  // The count is never negative, so negating it cannot overflow, and the range test comes before
  // the narrowing to int.
  const int64_t value = negative ? -*count : *count;
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

// The first word of a text, and the rest without its leading blanks.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  // "table 3 120 Bob" gives "table" and "3 120 Bob"; with no second word the rest is empty, which
  // the callers refuse or take as an empty name.
  return {text.substr(0, end), TrimBlanks(text.substr(end))};
}

// Blanks would be trimmed or split a line, and a backslash starts a code. NameText and ParseName
// share this test, so a byte the one writes as a code is refused by the other in plain form.
bool Escaped(uint8_t byte) { return byte <= ' ' || byte == '\\' || byte == 127 || byte == 255; }

// A name as NameText writes it, back in code page 437.
std::optional<std::string> ParseName(std::string_view text) {
  std::string name;
  Utf8Decoder decoder;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<uint8_t>(text[at]);
    const bool continuation = byte >= 0x80 && byte < 0xC0;
    // A multi-byte character must be finished before anything else starts; otherwise a backslash
    // code could slip in between its bytes.
    if (decoder.Pending() && !continuation) return std::nullopt;
    if (byte == '\\') {
      // Exactly three digits must follow: "\032" is byte 32, a space. The step of 3 below and the
      // loop's own pass the four characters.
      const std::optional<int64_t> code =
          at + 3 < text.size() ? ParseCount(text.substr(at + 1, 3)) : std::nullopt;
      if (!code || *code > 255) return std::nullopt;
      name += static_cast<char>(*code);
      at += 3;
      continue;
    }
    if (byte <= ' ' || byte == 127) return std::nullopt;
    const std::optional<char32_t> ch = decoder.Feed(byte);
    if (!ch) {
      // No character and nothing pending means the byte was malformed; with something pending,
      // more bytes are due.
      if (!decoder.Pending()) return std::nullopt;
      continue;
    }
    const std::optional<uint8_t> code = Cp437FromUnicode(*ch);
    // A character outside the code page is refused, and so is one whose byte needs a code: the
    // no-break space, byte 255, must be written "\255".
    if (!code || Escaped(*code)) return std::nullopt;
    name += static_cast<char>(*code);
  }
  // The text may also stop in the middle of a multi-byte character.
  if (decoder.Pending() || name.size() > kMaxNameBytes) return std::nullopt;
  return name;
}

std::optional<KeyStroke> NamedStroke(std::string_view name) {
  for (const auto& [keyName, key] : kNamedKeys) {
    if (name == keyName) return NamedKeyStroke(key);
  }
  constexpr std::string_view kCtrl = "Ctrl+";
  constexpr std::string_view kAlt = "Alt+";
  // The length test allows exactly one letter after the prefix, so "Ctrl+AB" and "Ctrl+1" do not
  // match.
  if (name.size() == kCtrl.size() + 1 && name.starts_with(kCtrl) && IsLetter(name.back())) {
    return CtrlLetterStroke(name.back());
  }
  if (name.size() == kAlt.size() + 1 && name.starts_with(kAlt) && IsLetter(name.back())) {
    return AltLetterStroke(name.back());
  }
  // A lone backslash is the key itself and is left to the single character test in ParseKey.
  if (name.size() > 1 && name.front() == '\\') {
    const std::optional<int64_t> byte = ParseCount(name.substr(1));
    if (byte && *byte <= 255) return KeyStroke{static_cast<uint8_t>(*byte), 0};
  }
  return std::nullopt;
}

// With both members empty the line is valid but adds no event.
struct LineParse {
  std::optional<ScriptEvent> event;  // none for a dropped character
  std::string error;
};

// Action words and key names are tried before single characters, so "Tab" is the key and "T" the
// letter.
LineParse ParseKey(std::string_view key, int64_t time) {
  for (const auto& [name, action] : kActions) {
    if (key == name) return {ScriptEvent{time, action, {}}, {}};
  }
  if (const std::optional<KeyStroke> stroke = NamedStroke(key)) {
    return {ScriptEvent{time, ScriptAction::Key, *stroke}, {}};
  }
  if (const std::optional<char32_t> ch = SingleUtf8Character(key)) {
    const std::optional<KeyStroke> stroke = TypedCharacterStroke(*ch);
    // The character has no keystroke, so it is dropped without an error; KeyLine still moves the
    // script's time on to this line.
    if (!stroke) return {};
    return {ScriptEvent{time, ScriptAction::Key, *stroke}, {}};
  }
  return {std::nullopt, "unknown key " + QuoteForMessage(key)};
}

// The parse of one script, line by line: the table comes before the keys,
// the results after them.
class ScriptReader {
 public:
  // An error message for the line, or empty.
  std::string Line(std::string_view line) {
    const auto [word, rest] = SplitWord(line);
    if (word == kLightsWord) return Lights(rest);
    if (word == kTableWord) return TableLine(rest);
    if (word == kResultWord) return ResultLine(rest);
    // Whatever is left must be a key line, so a misspelt first word is reported as a bad time.
    return KeyLine(word, rest);
  }
  // An error message for the end of the script, or empty.
  std::string End() const { return TableProblem(); }
  Script& Result() { return script_; }

 private:
  std::string Lights(std::string_view text) {
    // Lights may stand anywhere in the script, but only once.
    if (lightsGiven_) return "lights given twice";
    std::optional<LightLists> lights = ParseLights(text);
    if (!lights) return "bad lights " + QuoteForMessage(text);
    script_.lights = std::move(*lights);
    lightsGiven_ = true;
    return {};
  }

  std::string TableLine(std::string_view text) {
    // The results are tested too, as a script may have results without a key line before them.
    if (keysBegun_ || !script_.results.empty()) return "table after the keys";
    const auto [rowText, rest] = SplitWord(text);
    const auto [scoreText, nameText] = SplitWord(rest);
    // Rows must come in order: with two rows stored, row 3 is due, and the range [3, 3] below
    // accepts nothing else.
    const int due = static_cast<int>(script_.table.size()) + 1;
    if (due > kScoreRows) return "more than " + std::to_string(kScoreRows) + " table rows";
    if (ParseNumber(rowText, due, due) != due) {
      return "table row " + QuoteForMessage(rowText) + " where row " + std::to_string(due) +
             " is due";
    }
    const std::optional<int> score = ParseNumber(scoreText, kMinTableScore, kMaxTableScore);
    if (!score) return "bad table score " + QuoteForMessage(scoreText);
    std::optional<std::string> name = ParseName(nameText);
    if (!name) return "bad name " + QuoteForMessage(nameText);
    script_.table.push_back({*score, std::move(*name)});
    return {};
  }

  std::string ResultLine(std::string_view text) {
    // A table begun must be complete by now, since TableLine takes no more rows once a result is
    // stored.
    if (std::string problem = TableProblem(); !problem.empty()) return problem;
    const auto [gameText, rest] = SplitWord(text);
    const auto [scoreText, rest2] = SplitWord(rest);
    const auto [rowText, nameText] = SplitWord(rest2);
    const int due = static_cast<int>(script_.results.size()) + 1;
    if (ParseNumber(gameText, due, due) != due) {
      return "result of game " + QuoteForMessage(gameText) + " where game " + std::to_string(due) +
             " is due";
    }
    const std::optional<int> score = ParseNumber(scoreText, 0, kMaxGameScore);
    if (!score) return "bad result score " + QuoteForMessage(scoreText);
    const std::optional<int> row = ParseNumber(rowText, 0, kScoreRows);
    if (!row) return "bad result row " + QuoteForMessage(rowText);
    std::optional<std::string> name = ParseName(nameText);
    // Row 0 means the score took no place in the table, so no name can go with it; a placed score
    // may have an empty name.
    if (!name || (*row == 0 && !name->empty())) return "bad name " + QuoteForMessage(nameText);
    script_.results.push_back({*score, *row, std::move(*name)});
    return {};
  }

  std::string KeyLine(std::string_view timeText, std::string_view key) {
    if (!script_.results.empty()) return "key after the results";
    if (std::string problem = TableProblem(); !problem.empty()) return problem;
    // The list of events could not tell this, as a dropped character leaves none.
    keysBegun_ = true;
    const bool relative = timeText.starts_with('+');
    const std::optional<int64_t> count = ParseCount(relative ? timeText.substr(1) : timeText);
    if (!count) return "bad time " + QuoteForMessage(timeText);
    // The limit is compared by subtraction, so the sum below is formed only when it fits: after a
    // time of 1000, "+250" gives 1250 and passes if the limit is at least that.
    if (*count > kMaxScriptTime || (relative && *count > kMaxScriptTime - previous_)) {
      return "time too large";
    }
    const int64_t time = relative ? previous_ + *count : *count;
    // Equal times are allowed, and their events keep the order of the lines.
    if (time < previous_) return "time goes back";
    if (key.empty()) return "missing key";

    LineParse parsed = ParseKey(key, time);
    if (!parsed.error.empty()) return std::move(parsed.error);
    if (parsed.event) script_.events.push_back(*parsed.event);
    previous_ = time;
    return {};
  }

  std::string TableProblem() const {
    const std::size_t rows = script_.table.size();
    // A table is given whole or not at all, because StartingTable reads every row.
    if (rows == 0 || rows == kScoreRows) return {};
    return "the table has " + std::to_string(rows) + " of " + std::to_string(kScoreRows) + " rows";
  }

  Script script_;
  bool lightsGiven_ = false;
  bool keysBegun_ = false;
  int64_t previous_ = 0;
};

// A byte that would make a line no text: a control byte but the blanks.
// A last word after a blank, or nothing for none.
std::string WithBlank(const std::string& word) { return word.empty() ? word : " " + word; }

bool IsBinary(char ch) {
  // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control byte
  // without this cast.
  const auto byte = static_cast<uint8_t>(ch);
  return byte < ' ' && ch != '\t' && ch != '\r';
}

}  // namespace

ScriptParse ParseScript(std::string_view text) {
  if (text.size() > kMaxScriptBytes) {
    return ScriptError{1, "longer than " + std::to_string(kMaxScriptBytes) + " bytes"};
  }
  ScriptReader reader;
  int lineNumber = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view whole = text.substr(0, end);
    // Takes the newline away too; a last line without one uses up the text and ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNumber;
    // This test and the next come before comments are skipped, so they hold for comment lines as
    // well.
    if (whole.size() > kMaxLineBytes) {
      return ScriptError{lineNumber,
                         "line longer than " + std::to_string(kMaxLineBytes) + " bytes"};
    }
    if (std::find_if(whole.begin(), whole.end(), IsBinary) != whole.end()) {
      return ScriptError{lineNumber, "binary data, not a script"};
    }
    const std::string_view line = TrimBlanks(whole);
    if (line.empty() || line.front() == '#') continue;
    if (std::string problem = reader.Line(line); !problem.empty()) {
      return ScriptError{lineNumber, std::move(problem)};
    }
  }
  if (std::string problem = reader.End(); !problem.empty()) {
    // A table left incomplete is reported at the last line read.
    return ScriptError{lineNumber, std::move(problem)};
  }
  return std::move(reader.Result());
}

std::string QuoteForMessage(std::string_view text, std::size_t limit) {
  const bool cut = text.size() > limit;
  // The cut counts bytes and may split a character; its remaining bytes are then shown as hex
  // escapes.
  if (cut) text = text.substr(0, limit);
  std::string quoted = "\"";
  const auto escape = [&quoted](uint8_t byte) {
    constexpr char kHex[] = "0123456789abcdef";
    quoted += "\\x";
    // The high half of the byte comes first: 0x1B gives 1 and 11, so "\x1b".
    quoted += kHex[byte >> 4];
    quoted += kHex[byte & 15];
  };
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(static_cast<uint8_t>(text[at]));
    const std::optional<char32_t> ch =
        at + length <= text.size() ? SingleUtf8Character(text.substr(at, length)) : std::nullopt;
    // C1 controls are terminal commands too.
    const bool control = ch && (*ch < ' ' || (*ch >= 0x7F && *ch < 0xA0));
    // After a malformed byte only that one is passed over, so a good character right behind it is
    // still shown as itself.
    const std::size_t bytes = ch ? length : 1;
    if (!ch || control) {
      for (std::size_t n = 0; n < bytes; ++n) escape(static_cast<uint8_t>(text[at + n]));
    } else {
      quoted.append(text.substr(at, bytes));
    }
    at += bytes;
  }
  quoted += cut ? "\"..." : "\"";
  return quoted;
}

std::string NameText(std::string_view cp437) {
  std::string text;
  for (const char ch : cp437) {
    const auto byte = static_cast<uint8_t>(ch);
    if (Escaped(byte)) {
      // Room for the backslash, three digits and the closing zero. The fixed width keeps a digit
      // that follows apart: a space and then "5" become "\0325".
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(byte));
      text += escape;
    } else {
      text += Cp437ToUtf8({&ch, 1});
    }
  }
  return text;
}

std::string KeyName(KeyStroke key) {
  // Named keys go first, so a stroke that is also a control letter gets the key's name.
  for (const auto& [name, named] : kNamedKeys) {
    if (key == NamedKeyStroke(named)) return std::string(name);
  }
  // Code 0 with a scan code marks an extended key, which has no character to be written as.
  if (key.code == 0 && key.scan != 0) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (key == AltLetterStroke(letter)) return std::string("Alt+") + letter;
    }
    assert(false && "an extended key without a name");
  }
  if (key.code >= 1 && key.code <= 26) {
    // Code 3 gives 'A' + 2, so "Ctrl+C".
    return std::string("Ctrl+") + static_cast<char>('A' + key.code - 1);
  }
  // The space is left out, since a bare one would be trimmed from the line.
  if (key.code > ' ' && key.code < 127) return std::string(1, static_cast<char>(key.code));
  // The upper half as its characters, but the no-break space, which looks like none.
  if (key.code >= 128 && key.code < 255) {
    const char byte = static_cast<char>(key.code);
    return Cp437ToUtf8({&byte, 1});
  }
  // Unnamed codes without a visible character end here: 28 becomes "\28", which NamedStroke reads
  // back.
  return "\\" + std::to_string(key.code);
}

std::string FormatScript(const Script& script) {
  std::string text;
  for (std::size_t row = 0; row < script.table.size(); ++row) {
    const TableRow& entry = script.table[row];
    text += std::string(kTableWord) + " " + std::to_string(row + 1) + " " +
            std::to_string(entry.score) + WithBlank(NameText(entry.name)) + "\n";
  }
  // Without lists the line is left out, as the reader refuses the word "lights" with nothing after
  // it.
  if (!script.lights.empty()) {
    text += std::string(kLightsWord) + " " + FormatLights(script.lights) + "\n";
  }
  for (const ScriptEvent& event : script.events) {
    // Times are written in full, never as '+' steps, so the events must already be in time order
    // to be read back.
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
  for (std::size_t game = 0; game < script.results.size(); ++game) {
    const GameResult& result = script.results[game];
    text += std::string(kResultWord) + " " + std::to_string(game + 1) + " " +
            std::to_string(result.score) + " " + std::to_string(result.row) +
            WithBlank(NameText(result.name)) + "\n";
  }
  return text;
}

// The rows must number at least kScoreRows, so an empty list must not be passed. The table counts
// from 1 and the vector from 0: table[1] comes from rows[0].
ScoreTableType StartingTable(const std::vector<TableRow>& rows) {
  ScoreTableType table;
  for (int row = 1; row <= kScoreRows; ++row) {
    const TableRow& given = rows[static_cast<std::size_t>(row - 1)];
    table[row] = {ShortText(given.name), static_cast<int16_t>(given.score)};
  }
  return table;
}

// True when the event was dealt with here, even if it had no effect; false for Shot and Stop,
// which are left to the caller.
bool GiveToProgram(const ScriptEvent& event, bool windowOpen) {
  switch (event.action) {
    case ScriptAction::Key:
      // A full buffer drops the key, as the keyboard does.
      Keyboard().Push(event.key);
      return true;
    case ScriptAction::Break:
      RequestBreak();
      return true;
    case ScriptAction::Close:
      // Without an open window there is nothing to close, so the event passes without a request.
      if (windowOpen) RequestQuit();
      return true;
    case ScriptAction::Quit:
      RequestQuit();
      return true;
    case ScriptAction::Shot:
    case ScriptAction::Stop:
      break;
  }
  return false;
}

}  // namespace kk::replay
