// The desktop backend: the SDL window and audio with the terminal as text
// screen. Runs the program and returns its exit status.
#pragma once

namespace kk {

// Where the program's random numbers come from.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void Randomize() = 0;
  virtual int Random(int range) = 0;
};

// The game's own: uniform, seeded from the clock at every Randomize.
int RunDesktop(void (*program)());
// The same desktop with another source of lights (the end-to-end test build).
int RunDesktop(void (*program)(), RandomSource& random);

}  // namespace kk
