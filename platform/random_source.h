// Where the program's random numbers come from.
#pragma once

namespace kk {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Randomize() = 0;
  virtual int Random(int range) = 0;
};

}  // namespace kk
