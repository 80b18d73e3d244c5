// The demo of a real game: a backend laid over the game's own that passes
// everything on and notes the lights of every game and every key and request
// to end with its time on the program's own clock, written at the end in the
// replay tool's script form, with the table the run started with and what
// each game gave.
//
// The program's clock is the one the replay tool keeps: it moves by exactly
// the length of every delay and, in a wait for a key, by how long the wait
// took. The replay puts a key into the buffer once its clock has reached the
// key's time, so a key is given the time at which the replay's key tests see
// it as the real ones did:
// - entered in a delay from T of ms: T plus how far into the delay it came,
//   rounded up to the next whole millisecond, at least 1 and at most ms; the
//   key test at T before the delay does not see it, the one after it does;
// - entered in a wait for a key: the end of the wait, at least 1 ms after its
//   start;
// - entered in a key test at T: T, as if at the end of the delay before;
//   between the two the program takes no keys (where it empties the buffer,
//   the key is thrown away either way);
// - dropped by the full buffer: nowhere, as it never entered it.
//
// A request to end (Ctrl+Break, or a quit: the window closed, SIGTERM,
// SIGHUP) is looked for at every call. One made during a delay or a wait, or
// before one began, is timed at its end, where the program sees it. One seen
// elsewhere is held for the end of the next delay or wait: the program has
// not acted on it when it goes on waiting. When the program ends before
// another, it acted on the request at its next look for one after it came,
// and the replay can bring it in only where a delay or wait ends:
// - at the end of the last one, where the replay's program finds it at its
//   first look after that end: right when the program had not looked there
//   (a break after a delay; the program looks for one in key tests, key
//   reads and lines written), or when it was seen in the key test right
//   after a delay (nothing changes between the look at the delay's end and
//   the test's);
// - else 1 ms later, where the replay's next wait for a key reaches it: the
//   program looked for it at the end of the last one (a quit at the end of
//   every delay and wait, a break at the end of a wait for a key), so it came
//   after, and it was acted on at a key read that found the buffer empty, as
//   the replay's is, or at a line written, where the replay does not see it
//   (the table saved before, as in the game; no "^C").
// A request that comes while the program reads keys that were typed ahead
// without waiting cannot be placed among those reads: the replay's program
// acts on it before the first of them or after the last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "demo/game_results.h"
#include "demo/script.h"
#include "platform/layered_backend.h"

namespace kk::replay {

class DemoRecorder final : public LayeredBackend {
 public:
  // The demo goes to the file `path` at the end, whole: it is written beside
  // it and takes its name once complete, so that another game recording to
  // the same name leaves one whole demo, not a mix of two.
  DemoRecorder(Backend& below, std::string path, RealClock::time_point (*now)() = RealClock::now);

  void Delay(uint16_t ms) override;
  void WaitForKey() override;
  void Poll() override;

  void Randomize() override;
  int Random(int range) override;

  // Writes the demo, then shuts the backend below down.
  void Shutdown(int status) override;

 private:
  struct HeldRequest {
    ScriptAction action;
    int64_t atExit;  // its time if the program ends before another delay or wait
  };

  // Looks for requests at a call that does not wait.
  void Before() override;
  // Notes the keys that entered the buffer from place `from` on, each at the
  // time `timeOf` gives for its arrival.
  template <typename TimeOf>
  void NoteKeysFrom(std::size_t from, TimeOf&& timeOf);
  // Holds the requests made since the last look; `inKeyTest`: in the key
  // test right after a delay.
  void HoldNewRequests(bool inKeyTest);
  // Notes the requests held, and any new, at the end of a delay or wait.
  void TimeRequestsAtWaitEnd();
  // Notes the requests held at the exit.
  void TimeRequestsAtExit();
  void Write();

  std::string path_;
  RealClock::time_point (*now_)();
  int64_t clock_ = 0;  // the program's clock, in milliseconds
  // False from the end of a delay or wait to the next call.
  bool calledSinceWait_ = true;
  // Whether the last delay or wait was a wait for a key.
  bool lastWaitForKey_ = false;
  Script demo_;
  // The table the run started with and what each game gave, for the demo
  // to be checked alone.
  GameResults results_;
  bool breakSeen_ = false;
  bool quitSeen_ = false;
  std::vector<HeldRequest> held_;
};

// The game's --record FILE: the file is opened before the game starts, so
// that one that cannot be written is refused before anything is played, and
// the recorder is laid over the desktop's backend (platform/sdl/desktop.h).
class DemoLayer {
 public:
  // False, with the message on standard error, when the file cannot be
  // made, is no regular file (a FIFO would stop the game until read, a link
  // could send the demo anywhere) or is the score table's file `table`, which
  // the demo would replace, whether it is there yet or not. A file already
  // there stays as it is until the demo takes its place.
  bool Open(const std::string& path, const std::string& table);
  // The recorder over the desktop's backend when a file is open, else that backend.
  Backend& operator()(Backend& desktop);

 private:
  std::string path_;
  std::optional<DemoRecorder> recorder_;
};

}  // namespace kk::replay
