// The speaker's samples straight to an ALSA device, without a sound server,
// through alsa-lib on a thread of its own: a small buffer kept full, and
// every change placed from the card's own report of when the next frame
// written is heard (see DeviceTiming), so the first tone is as late as the
// last. The game's thread only tells the output's thread to start or stop:
// opening, playing and closing the device are all that thread's, and a
// device that errors or hangs leaves the speaker silent.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/sound_output.h"
#include "platform/tone_stream.h"

namespace kk {

class AlsaOutput final : public SoundOutput {
 public:
  static constexpr int kRate = 48000;

  explicit AlsaOutput(ToneQueue& changes) : changes_(changes) {}
  AlsaOutput(const AlsaOutput&) = delete;
  AlsaOutput& operator=(const AlsaOutput&) = delete;
  ~AlsaOutput() override { Stop(); }

  // False when ALSA's configuration has no default device; whether it opens
  // is found out on the output's thread.
  bool Start(AudioEvents* events) override;
  // Waits a few milliseconds at most: a thread still busy with its device
  // then finishes alone, without touching the changes or events again.
  void Stop() override;
  bool Started() const override { return shared_ != nullptr; }

  // A device that, though asked for, has taken no samples did not open,
  // failed, or hangs.
  bool AnsweredWithin(int64_t nowNs, int64_t windowNs) const override;

  // As the device granted them once open, else the asked: its rate, the
  // samples it takes at a time, and all it holds.
  int SampleRate() const override;
  int BufferFrames() const override;
  int TargetFrames() const override;
  int64_t LatencyNs() const override;
  std::string AudioThreadPriority() const override;

  // What the game's thread and the output's share, held by both: the output's
  // thread may outlive the output when its device hangs.
  struct Shared;

 private:
  // What the last device granted, kept while the output rests.
  struct Granted {
    int rate = kRate;
    int periodFrames = kRate * 2 / 1000;
    int bufferFrames = kRate * 8 / 1000;
    int64_t latencyNs = 0;
    std::string priority;
  };

  ToneQueue& changes_;
  std::shared_ptr<Shared> shared_;
  Granted granted_;
};

}  // namespace kk
