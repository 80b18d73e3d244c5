// The table of a program stuck where it cannot end itself. With its window
// system stopped (an X server that does not answer) the program hangs in a
// frame and never acts on a request to end; a second request then ends it
// at once (platform/terminal/terminal.h). Before that, what it must not
// lose is saved on a thread of the rescue's own, and only while the
// program's thread stands still inside the backend: every call the program
// makes passes through the rescue's layer, which lets the rescuer in for the
// call's length and keeps it out while the program's own code runs.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"

namespace kk {

class StuckRescue {
 public:
  // The save: nothing when it saved, else the one-line report of its
  // failure, which goes to standard output.
  using Save = std::optional<std::string> (*)();

  explicit StuckRescue(Save save);
  ~StuckRescue();
  StuckRescue(const StuckRescue&) = delete;
  StuckRescue& operator=(const StuckRescue&) = delete;

  // Lays the layer over the backend and starts the rescuer; called once, on
  // the program's thread, before the program starts.
  Backend& operator()(Backend& below);

 private:
  class Layer;
  Save save_;
  std::unique_ptr<Layer> layer_;
};

}  // namespace kk
