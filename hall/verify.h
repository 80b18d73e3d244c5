// A demo checked by replaying it with the game's own code: in a child
// process of the hall (the same program, run as --verify-demo FILE), bounded
// in time and in what it may write, with its files in the hall's data folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace kk::hall {

struct Verdict {
  bool verified = false;
  std::string reason;  // why not, for the sender
};

class Verifier {
 public:
  // `folder`: where the demos and the replays' tables go for the check.
  Verifier(std::filesystem::path folder, std::chrono::seconds limit);
  Verdict Check(const std::string& demo) const;

 private:
  std::filesystem::path folder_;
  std::chrono::seconds limit_;
};

// The child's side: limits itself, then runs the replay tool's --verify.
int VerifyDemoMain(const char* demoFile, int cpuSeconds);

}  // namespace kk::hall
