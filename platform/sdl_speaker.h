// The PC speaker on an SDL audio device: a square wave at the frequency the
// timer would make of the asked one. Without an audio device the game plays
// on in silence.
#pragma once

#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace kk {

class SdlSpeaker {
 public:
  SdlSpeaker() = default;
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;
  ~SdlSpeaker() { Close(); }

  void Open();
  void Close();

  void ToneOn(uint16_t hz);
  void ToneOff();

 private:
  // One change of the tone as the game made it; hz 0 is silence.
  struct ToneChange {
    uint16_t hz = 0;
    std::chrono::steady_clock::time_point at{};
  };
  static constexpr uint32_t kQueueSize = 64;

  void Queue(uint16_t hz);
  static void SDLCALL FillCallback(void* speaker, Uint8* stream, int length);
  void Fill(int16_t* samples, std::size_t count);
  void TakeChanges();
  uint32_t PhaseStep(uint16_t hz) const;

  SDL_AudioDeviceID device_ = 0;
  bool audioStarted_ = false;
  int sampleRate_ = 0;

  // The game's thread writes changes, the audio thread reads them: one
  // writer, one reader, no locks.
  std::array<ToneChange, kQueueSize> changes_{};
  std::atomic<uint32_t> written_{0};
  std::atomic<uint32_t> read_{0};
  // The tone after the latest change, for when the queue was full.
  std::atomic<uint16_t> latestHz_{0};
  std::atomic<bool> overflowed_{false};

  // The audio thread's own: a 32-bit phase whose top bit is the wave.
  uint32_t phase_ = 0;
  uint32_t phaseStep_ = 0;
};

}  // namespace kk
