// The terminal as the text screen and a second keyboard, and the process's
// signals. Standard input must be the terminal; it is put in raw mode, so
// that Ctrl+C is an ordinary key, and the settings found at start come back
// on every way out, a signal's or a crash's included, and while the program
// is stopped. Output that is not a terminal works too, as a plain byte
// stream, and output that cannot be written is lost without harm.
#pragma once

#include <iconv.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/real_time.h"
#include "platform/terminal/keys.h"

namespace kk {

// What a signal handler calls when a second request to end finds the first
// unanswered for seconds, before the program ends by the signal: the program
// is stuck, and this saves what it must not lose. It must be
// async-signal-safe and return in a bounded time.
void SetStuckRescue(void (*rescue)());

class Terminal {
 public:
  Terminal() = default;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal();

  // Whether standard input is a terminal the program can play in: its
  // session's own.
  static bool InputIsTheTerminal();
  // Raw mode, the signal handlers, and the restoring of the settings at exit.
  void Start();
  // Back to the settings found at start; harmless when repeated.
  void Restore();

  // Blanks the terminal and puts the cursor top left.
  void ClearText();
  // Code page 437 text in the terminal's own character set, and a line end.
  void WriteTextLine(std::string_view cp437);
  void WriteStdoutLine(std::string_view text);
  // A message of the program's own on standard error.
  void WriteErrorLine(std::string_view text);
  // A message of the program's own for the player, kept for ShowNotices:
  // written before the title screen, it would be cleared away with the
  // terminal unread.
  void WriteNotice(std::string_view text);
  // The notices kept, on standard error below the text written so far; the
  // program calls it as it waits for a key, the title's text complete.
  void ShowNotices();

  // The keys in the bytes that have arrived go into Keyboard(). A terminal
  // that has hung up is a request to quit, as SIGHUP is.
  void ReadKeys();
  // The descriptor a wait watches for the terminal's input; -1 once it has
  // hung up.
  int InputDescriptor() const;
  // When the start of an escape sequence that came without its rest is to
  // be taken as the Escape key alone; none when nothing is pending.
  std::optional<RealClock::time_point> SequenceDeadline() const;

 private:
  std::string ToTerminalCharset(std::string_view cp437);

  TerminalKeyParser parser_;
  iconv_t toTerminal_ = reinterpret_cast<iconv_t>(-1);
  std::vector<std::string> notices_;
  bool reading_ = true;  // until the terminal hangs up
  RealClock::time_point lastInput_{};
};

}  // namespace kk
