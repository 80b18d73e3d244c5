// The PC speaker on an SDL audio device: a square wave at the frequency the
// timer would make of the asked one, each change at the sample that matches
// the moment it was made (see tone_stream.h). Without an audio device the
// game plays on in silence.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>

#include "platform/linux/real_clock.h"
#include "platform/spsc_ring.h"
#include "platform/tone_stream.h"

namespace kk {

class SdlSpeaker {
 public:
  SdlSpeaker() = default;
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;
  ~SdlSpeaker() { Close(); }

  void Open();
  void Close();

  // While nothing sounds and the program waits for a key, the device rests
  // (it is closed, so its thread no longer wakes) and opens again when a
  // wait that leads to tones begins: a tone made while it rests comes late.
  // RestTime gives when it may rest, a while after the change that silenced
  // it, so that the change has long been played; none while it sounds,
  // rests, or without a device.
  std::optional<RealClock::time_point> RestTime() const;
  void Rest();
  void Wake();

  // `at`: when the game made the change; the stream puts it at that moment.
  void ToneOn(uint16_t hz, RealClock::time_point at = RealClock::now());
  void ToneOff(RealClock::time_point at = RealClock::now());

  // The audio thread reports what it did with every change, for measuring;
  // off unless asked for before Open.
  void KeepEvents() { keepEvents_ = true; }
  bool TakeEvent(AudioEvent& event) { return events_.Pop(event); }

  // A device that rests is had all the same.
  bool HasDevice() const { return device_ != 0 || resting_; }
  // 0 without a device.
  int SampleRate() const { return stream_ ? stream_->SampleRate() : 0; }
  int BufferFrames() const { return bufferFrames_; }

 private:
  static constexpr std::size_t kEventsPerBuffer = 16;

  // False when the device could not be opened.
  bool OpenDevice();
  void Queue(uint16_t hz, RealClock::time_point at);
  static void SDLCALL FillCallback(void* speaker, Uint8* stream, int length);
  void Fill(int16_t* samples, std::size_t count);

  SDL_AudioDeviceID device_ = 0;
  bool audioStarted_ = false;
  bool resting_ = false;
  bool sounding_ = false;
  RealClock::time_point lastChange_{};
  int bufferFrames_ = 0;
  bool keepEvents_ = false;

  ToneQueue changes_;
  SpscRing<AudioEvent, 1024> events_;
  // The audio thread's own while the device is open.
  std::optional<ToneStream> stream_;
  std::array<AudioEvent, kEventsPerBuffer> bufferEvents_{};
  bool threadPrepared_ = false;
};

}  // namespace kk
