// The keys in the bytes a terminal in raw mode sends: UTF-8 text, control
// bytes and the escape sequences of the function and cursor keys.
#pragma once

#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace kk {

class TerminalKeyParser {
 public:
  // The keys completed by these bytes. A sequence or character cut off at
  // the end waits for the next bytes.
  std::vector<KeyStroke> Feed(std::string_view bytes);
  // No more bytes came: an Escape on its own is the key itself, any other
  // unfinished sequence or character is dropped.
  std::vector<KeyStroke> EndOfInput();
  // True while a sequence or character is unfinished.
  bool Pending() const { return state_ != State::Text || utf8_.Pending(); }

 private:
  enum class State { Text, Escape, Csi, Ss3, LinuxFunction };

  void Take(uint8_t byte, std::vector<KeyStroke>& keys);
  void TakeText(uint8_t byte, std::vector<KeyStroke>& keys);
  void TakeAfterEscape(uint8_t byte, std::vector<KeyStroke>& keys);
  void TakeInSequence(uint8_t byte, std::vector<KeyStroke>& keys);
  void StartSequence(State state);
  void FinishSequence(uint8_t final, std::vector<KeyStroke>& keys);

  State state_ = State::Text;
  Utf8Decoder utf8_;
  // The sequence's first parameter; modifiers after it are ignored.
  int number_ = 0;
  bool pastFirstParameter_ = false;
  // Parameter or intermediate bytes no key sequence uses.
  bool foreign_ = false;
  bool anyParameter_ = false;
};

}  // namespace kk
