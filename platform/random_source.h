// Where the program's random numbers come from.
#pragma once

#include <random>

namespace kk {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Randomize() = 0;
  virtual int Random(int range) = 0;
};

// The game's own: uniform, seeded from the time of day at every Randomize.
class ClockRandom final : public RandomSource {
 public:
  void Randomize() override;
  int Random(int range) override;

 private:
  std::mt19937 generator_;
};

}  // namespace kk
