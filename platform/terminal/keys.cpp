#include "platform/terminal/keys.h"

#include <optional>

namespace kk {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr int kLargestNumber = 1000;

std::optional<KeyStroke> CursorKey(uint8_t final) {
  switch (final) {
    case 'A':
      return NamedKeyStroke(NamedKey::Up);
    case 'B':
      return NamedKeyStroke(NamedKey::Down);
    case 'C':
      return NamedKeyStroke(NamedKey::Right);
    case 'D':
      return NamedKeyStroke(NamedKey::Left);
    case 'H':
      return NamedKeyStroke(NamedKey::Home);
    case 'F':
      return NamedKeyStroke(NamedKey::End);
    case 'P':
      return NamedKeyStroke(NamedKey::F1);
    case 'Q':
      return NamedKeyStroke(NamedKey::F2);
    case 'R':
      return NamedKeyStroke(NamedKey::F3);
    case 'S':
      return NamedKeyStroke(NamedKey::F4);
    default:
      return std::nullopt;
  }
}

// The keys of "CSI number ~".
std::optional<KeyStroke> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return NamedKeyStroke(NamedKey::Home);
    case 2:
      return NamedKeyStroke(NamedKey::Insert);
    case 3:
      return NamedKeyStroke(NamedKey::Delete);
    case 4:
    case 8:
      return NamedKeyStroke(NamedKey::End);
    case 5:
      return NamedKeyStroke(NamedKey::PgUp);
    case 6:
      return NamedKeyStroke(NamedKey::PgDn);
    case 11:
      return NamedKeyStroke(NamedKey::F1);
    case 12:
      return NamedKeyStroke(NamedKey::F2);
    case 13:
      return NamedKeyStroke(NamedKey::F3);
    case 14:
      return NamedKeyStroke(NamedKey::F4);
    case 15:
      return NamedKeyStroke(NamedKey::F5);
    case 17:
      return NamedKeyStroke(NamedKey::F6);
    case 18:
      return NamedKeyStroke(NamedKey::F7);
    case 19:
      return NamedKeyStroke(NamedKey::F8);
    case 20:
      return NamedKeyStroke(NamedKey::F9);
    case 21:
      return NamedKeyStroke(NamedKey::F10);
    case 23:
      return NamedKeyStroke(NamedKey::F11);
    case 24:
      return NamedKeyStroke(NamedKey::F12);
    default:
      return std::nullopt;
  }
}

// The Linux console's "ESC [ [ A" ... "ESC [ [ E".
std::optional<KeyStroke> LinuxFunctionKey(uint8_t final) {
  switch (final) {
    case 'A':
      return NamedKeyStroke(NamedKey::F1);
    case 'B':
      return NamedKeyStroke(NamedKey::F2);
    case 'C':
      return NamedKeyStroke(NamedKey::F3);
    case 'D':
      return NamedKeyStroke(NamedKey::F4);
    case 'E':
      return NamedKeyStroke(NamedKey::F5);
    default:
      return std::nullopt;
  }
}

bool IsLetter(uint8_t byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }

void Add(std::optional<KeyStroke> key, std::vector<KeyStroke>& keys) {
  if (key) keys.push_back(*key);
}

}  // namespace

std::vector<KeyStroke> TerminalKeyParser::Feed(std::string_view bytes) {
  std::vector<KeyStroke> keys;
  for (const char byte : bytes) Take(static_cast<uint8_t>(byte), keys);
  return keys;
}

std::vector<KeyStroke> TerminalKeyParser::EndOfInput() {
  std::vector<KeyStroke> keys;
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
    // A typed character without a code page 437 byte is dropped.
    if (const std::optional<char32_t> ch = utf8_.Feed(byte)) {
      if (const std::optional<uint8_t> code = Cp437FromUnicode(*ch))
        keys.push_back(KeyStroke{*code, 0});
    }
    return;
  }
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
  if (byte == '[' && state_ == State::Csi && !anyParameter_) {
    state_ = State::LinuxFunction;
  } else if (byte >= '0' && byte <= '9') {
    if (!pastFirstParameter_ && number_ < kLargestNumber) number_ = number_ * 10 + (byte - '0');
    anyParameter_ = true;
  } else if (byte == ';') {
    pastFirstParameter_ = true;
    anyParameter_ = true;
  } else if (byte >= 0x20 && byte <= 0x3F) {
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
  state_ = State::Text;
  if (foreign_) return;
  switch (state) {
    case State::Csi:
      Add(final == '~' ? TildeKey(number_) : CursorKey(final), keys);
      break;
    case State::Ss3:
      Add(CursorKey(final), keys);
      break;
    case State::LinuxFunction:
      Add(LinuxFunctionKey(final), keys);
      break;
    case State::Text:
    case State::Escape:
      break;
  }
}

}  // namespace kk
