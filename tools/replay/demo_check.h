// --verify: a backend laid over the replay's that notes what each game gave
// and, at the exit, prints each game's score and compares them with what the
// demo recorded. The program's own lines are left out of standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo/game_results.h"
#include "demo/script.h"
#include "platform/backend.h"

namespace kk::replay {

// The status of a demo whose results the replay does not give.
inline constexpr int kResultsDifferStatus = 65;

// "game 2: 5 points, row 3 "Matti"" / "game 2: 0 points, no row".
std::string DescribeResult(int game, const GameResult& result);

// The first difference between what a demo recorded and what its replay
// gave, or empty when they are the same.
std::string FirstDifference(const std::vector<GameResult>& recorded,
                            const std::vector<GameResult>& replayed);

class DemoCheck final : public Backend {
 public:
  // `name` names the demo in the message of a difference.
  DemoCheck(Backend& below, std::vector<GameResult> recorded, std::string name);

  bool OpenGraphics() override {
    Look();
    return below_.OpenGraphics();
  }
  void CloseGraphics() override {
    Look();
    below_.CloseGraphics();
  }
  void ScreenChanged() override {
    Look();
    below_.ScreenChanged();
  }
  void ClearText() override {
    Look();
    below_.ClearText();
  }
  void WriteTextLine(std::string_view) override { Look(); }
  void WriteStdoutLine(std::string_view) override { Look(); }
  void Delay(uint16_t ms) override {
    Look();
    below_.Delay(ms);
  }
  void WaitForKey() override {
    Look();
    below_.WaitForKey();
  }
  void Poll() override {
    Look();
    below_.Poll();
  }
  void ToneOn(uint16_t hz) override {
    Look();
    below_.ToneOn(hz);
  }
  void ToneOff() override {
    Look();
    below_.ToneOff();
  }
  void Randomize() override;
  int Random(int range) override {
    Look();
    return below_.Random(range);
  }
  // Prints the games, then ends with 0 when they are as recorded, else
  // with kResultsDifferStatus (or the out-of-keys status) after the first
  // difference.
  void Shutdown(int status) override;

 private:
  void Look() { results_.Look(); }

  Backend& below_;
  std::vector<GameResult> recorded_;
  std::string name_;
  GameResults results_;
};

}  // namespace kk::replay
