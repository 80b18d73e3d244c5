#include "platform/terminal/terminal.h"

#include <errno.h>
#include <langinfo.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/posix_io.h"
#include "platform/linux/real_clock.h"

namespace kk {
namespace {

// How long the rest of an escape sequence may take to arrive before the
// Escape key is taken as pressed on its own.
constexpr std::chrono::milliseconds kSequenceGap{10};

constexpr const char* kSourceCharsets[] = {"IBM437", "CP437"};

// Shared with the signal handlers, so plain data only.
termios savedSettings;
termios rawSettings;
// The program keeps the terminal raw from Start to Restore; whether it is raw
// at this moment.
volatile sig_atomic_t rawWanted = 0;
volatile sig_atomic_t rawMode = 0;

// Every signal whose default action ends the program, but the interrupt,
// the termination, the hang-up and the broken pipe, which are handled on
// their own. The real-time signals end it too.
constexpr int kEndingSignals[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// From here to InstallSignalHandlers everything is async-signal-safe.

void RestoreSettings() {
  if (rawMode != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
    rawMode = 0;
  }
}

// Raw again, unless the program now runs in the background, where the
// terminal belongs to the shell: the next continue in the foreground does it.
void ResumeRawMode() {
  if (rawWanted != 0 && tcgetpgrp(STDIN_FILENO) == getpgrp() &&
      tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings) == 0) {
    rawMode = 1;
  }
}

void RestoreAtExit() { RestoreSettings(); }

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// The signal's own default action, taken with the terminal restored: the
// process ends or stops as the signal would have made it, core dump included.
void TakeDefaultAction(int signal) {
  RestoreSettings();
  Handle(signal, SIG_DFL, 0);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
  raise(signal);
}

// An interrupt or a termination from outside asks for Ctrl+Break or a quit,
// and wakes the wait that sleeps, which may be on another thread.
void Ask(void (*request)()) {
  request();
  WakeWaits();
}

// A request to end that another follows closely (a hang-up and a
// termination at a logout) is acted on once: the second adds nothing. Only
// one that finds the first unanswered this long ends the program at once, as
// a kill does: the program hangs, in a window system that does not answer,
// unable to act on the first or to finish ending.
constexpr int64_t kStuckAfterNs = 2'000'000'000;
// When the first request came, 0 before; one the window made is timed from
// the first signal after it.
volatile int64_t firstRequestAt = 0;
void (*stuckRescue)() = nullptr;

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool Stuck() { return NowNs() - firstRequestAt >= kStuckAfterNs; }

void AskFirst(void (*request)()) {
  if (BreakPending() || QuitPending()) return;
  firstRequestAt = NowNs();
  Ask(request);
}

void AskOnceThenEnd(int signal, void (*request)()) {
  if (!BreakPending() && !QuitPending()) {
    AskFirst(request);
  } else if (firstRequestAt == 0) {
    firstRequestAt = NowNs();
  } else if (Stuck()) {
    if (stuckRescue != nullptr) stuckRescue();
    TakeDefaultAction(signal);
  }
}

void OnBreakSignal(int signal) { AskOnceThenEnd(signal, RequestBreak); }
void OnQuitSignal(int signal) { AskOnceThenEnd(signal, RequestQuit); }

// A hang-up often comes twice, from the terminal and from its shell: it only asks.
void OnHangUpSignal(int) { AskFirst(RequestQuit); }

void OnEndingSignal(int signal) { TakeDefaultAction(signal); }

// Stopped with the terminal given back cooked; raw again on continuing.
void OnStopSignal(int signal) {
  const int savedErrno = errno;
  TakeDefaultAction(signal);
  // Continued, or never stopped: an orphaned process group ignores the stop.
  Handle(signal, OnStopSignal, SA_RESTART);
  ResumeRawMode();
  errno = savedErrno;
}

void OnContinueSignal(int) {
  const int savedErrno = errno;
  ResumeRawMode();
  errno = savedErrno;
}

bool IgnoredAtStart(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

void InstallSignalHandlers() {
  // Ctrl+C typed at the terminal is a key in raw mode; an interrupt sent from
  // outside is Ctrl+Break.
  Handle(SIGINT, OnBreakSignal, SA_RESTART);
  Handle(SIGTERM, OnQuitSignal, SA_RESTART);
  Handle(SIGHUP, OnHangUpSignal, SA_RESTART);
  // A write to a reader that has gone fails instead of ending the program
  // with the table unsaved.
  Handle(SIGPIPE, SIG_IGN, 0);
  Handle(SIGCONT, OnContinueSignal, SA_RESTART);
  // A signal ignored by whoever started the program stays ignored.
  if (!IgnoredAtStart(SIGTSTP)) Handle(SIGTSTP, OnStopSignal, SA_RESTART);
  auto handleEnding = [](int signal) {
    // Reset on entry, so that a fault in the handler takes the default too.
    if (!IgnoredAtStart(signal)) Handle(signal, OnEndingSignal, SA_RESETHAND | SA_NODEFER);
  };
  for (const int signal : kEndingSignals) handleEnding(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) handleEnding(signal);
}

void EnterRawMode() {
  if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return;
  rawSettings = savedSettings;
  rawSettings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  rawSettings.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
  // A read waits for a byte: the program polls before it reads anyway, and a
  // shell that gets the terminal as it is left (the program killed or
  // stopped by SIGSTOP) reads keys instead of an end of file, which ends it.
  rawSettings.c_cc[VMIN] = 1;
  rawSettings.c_cc[VTIME] = 0;
  rawWanted = 1;
  // In the background this stops the program until it is in the foreground.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &rawSettings) == 0) rawMode = 1;
}

void WriteAll(std::string_view bytes, int fd = STDOUT_FILENO) {
  // Nowhere to write to: the text is lost.
  static_cast<void>(kk::WriteAll(fd, bytes));
}

void WriteLine(std::string_view text, int fd) {
  std::string line(text);
  line += '\n';
  WriteAll(line, fd);
}

// The locale's character set; but where the locale is C or POSIX (none set,
// as in containers and minimal systems) and the output is a terminal, UTF-8,
// as terminals are today: the C locale's ASCII would show ä and ö as "?".
std::string OutputCharset() {
  std::setlocale(LC_CTYPE, "");
  // A locale asked for but not installed leaves the C locale in force.
  const std::string_view locale = std::setlocale(LC_CTYPE, nullptr);
  if ((locale == "C" || locale == "POSIX") && isatty(STDOUT_FILENO)) return "UTF-8";
  return nl_langinfo(CODESET);
}

void PushKeys(const std::vector<KeyStroke>& keys) {
  for (const KeyStroke& key : keys) Keyboard().Push(key);
}

}  // namespace

void SetStuckRescue(void (*rescue)()) { stuckRescue = rescue; }

Terminal::~Terminal() {
  if (toTerminal_ != reinterpret_cast<iconv_t>(-1)) iconv_close(toTerminal_);
}

void Terminal::Start() {
  const std::string target = OutputCharset() + "//TRANSLIT";
  for (const char* source : kSourceCharsets) {
    toTerminal_ = iconv_open(target.c_str(), source);
    if (toTerminal_ != reinterpret_cast<iconv_t>(-1)) break;
  }

  InstallSignalHandlers();
  std::atexit(RestoreAtExit);
  EnterRawMode();
}

bool Terminal::InputIsTheTerminal() {
  // Another session's terminal (setsid) is read by that session's shell.
  return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) != -1;
}

void Terminal::Restore() {
  rawWanted = 0;
  RestoreSettings();
}

void Terminal::ClearText() { WriteAll("\x1b[H\x1b[2J"); }

void Terminal::WriteTextLine(std::string_view cp437) {
  std::string line = ToTerminalCharset(cp437);
  // Raw mode may leave the line feed without its carriage return.
  line += rawMode != 0 ? "\r\n" : "\n";
  WriteAll(line);
}

void Terminal::WriteStdoutLine(std::string_view text) { WriteLine(text, STDOUT_FILENO); }

void Terminal::WriteErrorLine(std::string_view text) { WriteLine(text, STDERR_FILENO); }

void Terminal::WriteNotice(std::string_view text) { notices_.emplace_back(text); }

void Terminal::ShowNotices() {
  for (const std::string& notice : notices_) WriteErrorLine(notice);
  notices_.clear();
}

std::string Terminal::ToTerminalCharset(std::string_view cp437) {
  std::string converted;
  if (toTerminal_ == reinterpret_cast<iconv_t>(-1)) {
    // No converter: ASCII shows as it is, the rest as question marks.
    for (const char byte : cp437) converted += static_cast<uint8_t>(byte) < 0x80 ? byte : '?';
    return converted;
  }
  iconv(toTerminal_, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> input(cp437.begin(), cp437.end());
  char* in = input.data();
  std::size_t inLeft = input.size();
  std::vector<char> output(4 * input.size() + 16);
  while (inLeft > 0) {
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(toTerminal_, &in, &inLeft, &out, &outLeft);
    converted.append(output.data(), output.size() - outLeft);
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // A character the terminal cannot show.
      converted += '?';
      ++in;
      --inLeft;
    }
  }
  return converted;
}

void Terminal::ReadKeys() {
  if (!reading_) return;
  bool arrived = false;
  char buffer[256];
  // Read only what poll shows: a read waits for a byte.
  const int input[] = {STDIN_FILENO};
  while (reading_ && InputWaiting(input)) {
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) break;
    if (count <= 0) {
      // A terminal that gives no byte after poll has shown it readable has
      // hung up (0 bytes, or EIO): a hang-up, whether or not a SIGHUP comes.
      // The session leader that should pass it on may ignore it.
      reading_ = false;
      PushKeys(parser_.EndOfInput());
      RequestQuit();
      break;
    }
    PushKeys(parser_.Feed(std::string_view(buffer, static_cast<std::size_t>(count))));
    arrived = true;
  }
  const RealClock::time_point now = RealClock::now();
  if (arrived) {
    lastInput_ = now;
  } else if (parser_.Pending() && now - lastInput_ >= kSequenceGap) {
    PushKeys(parser_.EndOfInput());
  }
}

int Terminal::InputDescriptor() const { return reading_ ? STDIN_FILENO : -1; }

std::optional<RealClock::time_point> Terminal::SequenceDeadline() const {
  if (!reading_ || !parser_.Pending()) return std::nullopt;
  return lastInput_ + kSequenceGap;
}

}  // namespace kk
