// --verify: a backend laid over the replay's that notes what each game gave
// and, at the exit, prints each game's score and compares them with what the
// demo recorded. The program's own lines are left out of standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo/game_results.h"
#include "demo/script.h"
#include "platform/layered_backend.h"

namespace kk::replay {

// The status of a demo whose results the replay does not give.
inline constexpr int kResultsDifferStatus = 65;

// "game 2: 5 points, row 3 "Matti"" / "game 2: 0 points, no row".
std::string DescribeResult(int game, const GameResult& result);

// The first difference between what a demo recorded and what its replay
// gave, or empty when they are the same.
std::string FirstDifference(const std::vector<GameResult>& recorded,
                            const std::vector<GameResult>& replayed);

class DemoCheck final : public LayeredBackend {
 public:
  // `name` names the demo in the message of a difference.
  DemoCheck(Backend& below, std::vector<GameResult> recorded, std::string name);

  // The program's lines stop here: the check prints the games instead.
  void WriteTextLine(std::string_view) override { Before(); }
  void WriteStdoutLine(std::string_view) override { Before(); }
  void Randomize() override;
  // Prints the games, then ends with 0 when they are as recorded, else
  // with kResultsDifferStatus (or the out-of-keys status) after the first
  // difference.
  void Shutdown(int status) override;

 private:
  void Before() override { results_.Look(); }

  std::vector<GameResult> recorded_;
  std::string name_;
  GameResults results_;
};

}  // namespace kk::replay
