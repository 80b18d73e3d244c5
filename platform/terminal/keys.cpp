/*
 * Turns a terminal's bytes into key strokes with a state machine that takes one byte at a time.
 * Take hands each byte to the method for the current state: plain text, just after an Escape, or
 * inside a sequence, whose final byte is looked up in a table. The state lasts from one Feed to
 * the next, so a sequence may arrive in pieces; once the bytes stop, the caller uses EndOfInput to
 * settle what is left.
 */
#include "platform/terminal/keys.h"

#include <optional>

namespace kk {
namespace {

constexpr uint8_t kEsc = 0x1B;
// Digits are added only while the number is below this, so it ends at 9999 at most and a long run
// of digits cannot overflow the int.
constexpr int kLargestNumber = 1000;

// The keys of "CSI letter" and "SS3 letter".
constexpr NamedKeyRow<uint8_t> kCursorFinals[] = {
    {'A', NamedKey::Up},   {'B', NamedKey::Down}, {'C', NamedKey::Right}, {'D', NamedKey::Left},
    {'H', NamedKey::Home}, {'F', NamedKey::End},  {'P', NamedKey::F1},    {'Q', NamedKey::F2},
    {'R', NamedKey::F3},   {'S', NamedKey::F4},
};

// The keys of "CSI number ~".
constexpr NamedKeyRow<int> kTildeNumbers[] = {
    {1, NamedKey::Home}, {7, NamedKey::Home}, {2, NamedKey::Insert}, {3, NamedKey::Delete},
    {4, NamedKey::End},  {8, NamedKey::End},  {5, NamedKey::PgUp},   {6, NamedKey::PgDn},
    {11, NamedKey::F1},  {12, NamedKey::F2},  {13, NamedKey::F3},    {14, NamedKey::F4},
    {15, NamedKey::F5},  {17, NamedKey::F6},  {18, NamedKey::F7},    {19, NamedKey::F8},
    {20, NamedKey::F9},  {21, NamedKey::F10}, {23, NamedKey::F11},   {24, NamedKey::F12},
};

// The Linux console's "ESC [ [ A" ... "ESC [ [ E".
constexpr NamedKeyRow<uint8_t> kLinuxFunctionFinals[] = {
    {'A', NamedKey::F1}, {'B', NamedKey::F2}, {'C', NamedKey::F3},
    {'D', NamedKey::F4}, {'E', NamedKey::F5},
};

bool IsLetter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

void Add(std::optional<NamedKey> key, std::vector<KeyStroke>& keys) {
  if (key) keys.push_back(NamedKeyStroke(*key));
}

}  // namespace

std::vector<KeyStroke> TerminalKeyParser::Feed(std::string_view bytes) {
  std::vector<KeyStroke> keys;
  for (const char byte : bytes) Take(static_cast<uint8_t>(byte), keys);
  return keys;
}

std::vector<KeyStroke> TerminalKeyParser::EndOfInput() {
  std::vector<KeyStroke> keys;
  // A lone Escape looks like the start of a sequence until the bytes stop coming.
  if (state_ == State::Escape) keys.push_back(NamedKeyStroke(NamedKey::Escape));
  // "ESC O" with nothing after it was Alt+Shift+O.
  if (state_ == State::Ss3 && !anyParameter_) keys.push_back(AltLetterStroke('O'));
  state_ = State::Text;
  utf8_.Reset();
  return keys;
}

void TerminalKeyParser::Take(uint8_t byte, std::vector<KeyStroke>& keys) {
  switch (state_) {
    case State::Text:
      TakeText(byte, keys);
      break;
    case State::Escape:
      TakeAfterEscape(byte, keys);
      break;
    case State::Csi:
    case State::Ss3:
    case State::LinuxFunction:
      TakeInSequence(byte, keys);
      break;
  }
}

void TerminalKeyParser::TakeText(uint8_t byte, std::vector<KeyStroke>& keys) {
  if (byte >= 0x80) {
    if (const std::optional<char32_t> ch = utf8_.Feed(byte)) {
      if (const std::optional<KeyStroke> stroke = TypedCharacterStroke(*ch)) {
        keys.push_back(*stroke);
      }
    }
    return;
  }
  // An ASCII byte breaks off an unfinished UTF-8 character, which is dropped.
  utf8_.Reset();
  switch (byte) {
    case kEsc:
      state_ = State::Escape;
      break;
    case '\r':
    case '\n':
      keys.push_back(NamedKeyStroke(NamedKey::Enter));
      break;
    case 0x7F:
    case 0x08:
      keys.push_back(NamedKeyStroke(NamedKey::Backspace));
      break;
    case 0x00:
      break;  // Ctrl+Space: a lone 0 would read as the start of an extended key
    default:
      keys.push_back(KeyStroke{byte, 0});
      break;
  }
}

void TerminalKeyParser::TakeAfterEscape(uint8_t byte, std::vector<KeyStroke>& keys) {
  if (byte == '[') {
    StartSequence(State::Csi);
  } else if (byte == 'O') {
    StartSequence(State::Ss3);
  } else if (IsLetter(byte)) {
    keys.push_back(AltLetterStroke(static_cast<char>(byte)));
    state_ = State::Text;
  } else {
    keys.push_back(NamedKeyStroke(NamedKey::Escape));
    // The state must change before Take, or the byte would come straight back here without end.
    // Escape followed by 1 gives the Escape key and then 1.
    state_ = State::Text;
    Take(byte, keys);
  }
}

void TerminalKeyParser::StartSequence(State state) {
  state_ = state;
  number_ = 0;
  pastFirstParameter_ = false;
  foreign_ = false;
  anyParameter_ = false;
}

void TerminalKeyParser::TakeInSequence(uint8_t byte, std::vector<KeyStroke>& keys) {
  // Tested first because [ also lies in the range of final bytes below and would end the sequence.
  if (byte == '[' && state_ == State::Csi && !anyParameter_) {
    state_ = State::LinuxFunction;
  } else if (byte >= '0' && byte <= '9') {
    // In ESC [ 1 ; 5 C the 1 is kept, the 5 after the semicolon is skipped, and C gives Right
    // without its modifier.
    if (!pastFirstParameter_ && number_ < kLargestNumber) number_ = number_ * 10 + (byte - '0');
    anyParameter_ = true;
  } else if (byte == ';') {
    pastFirstParameter_ = true;
    anyParameter_ = true;
  } else if (byte >= 0x20 && byte <= 0x3F) {
    // The sequence is still read to its final byte, so that the rest of it does not turn up as
    // typed text.
    foreign_ = true;
    anyParameter_ = true;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    FinishSequence(byte, keys);
  } else {
    // A control or non-ASCII byte cannot be inside a sequence: the sequence
    // was broken off, and the byte counts on its own.
    state_ = State::Text;
    Take(byte, keys);
  }
}

void TerminalKeyParser::FinishSequence(uint8_t final, std::vector<KeyStroke>& keys) {
  const State state = state_;
  // Set before any return, so that the next byte starts afresh even after a sequence that gives no
  // key.
  state_ = State::Text;
  if (foreign_) return;
  switch (state) {
    case State::Csi:
      // Only ~ uses the number: 15 with ~ is F5, while A is Up whatever number came before it.
      Add(final == '~' ? FindNamedKey(kTildeNumbers, number_) : FindNamedKey(kCursorFinals, final),
          keys);
      break;
    case State::Ss3:
      Add(FindNamedKey(kCursorFinals, final), keys);
      break;
    case State::LinuxFunction:
      Add(FindNamedKey(kLinuxFunctionFinals, final), keys);
      break;
    // Take sends no byte to a sequence in these two states.
    case State::Text:
    case State::Escape:
      break;
  }
}

}  // namespace kk
