// The PC speaker on the desktop's sound: a square wave at the frequency the
// timer would make of the asked one, each change at the sample that matches
// the moment it was made (see tone_stream.h). Classic PulseAudio is reached
// with its own client (platform/pulse/), PipeWire with its own
// (platform/pipewire/), a bare ALSA device too (platform/alsa/), anything
// else through SDL's audio. Without an audio device the game plays on in
// silence.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/alsa/alsa_output.h"
#include "platform/linux/real_clock.h"
#include "platform/pipewire/pipewire_output.h"
#include "platform/pulse/pulse_output.h"
#include "platform/spsc_ring.h"
#include "platform/tone_stream.h"

namespace kk {

// The drivers to try, in order: "pulse" is the PulseAudio client, "pw" the
// PipeWire client, "alsa" the ALSA client, any other name one of SDL's.
// KIPINAKISA_AUDIO (a comma-separated list) has the first word, then
// SDL_AUDIODRIVER (as SDL takes it); without either, a sound server before
// the sound card itself, and PipeWire's own client where PipeWire serves the
// PulseAudio protocol too, as on a PipeWire desktop.
std::vector<std::string> AudioDriverOrder(const char* kipinakisaAudio, const char* sdlAudioDriver,
                                          bool pulseServedByPipeWire = false);

// Whether the PulseAudio server the client would reach is PipeWire's, found
// without waiting for it.
bool PulseServedByPipeWire();

class SdlSpeaker {
 public:
  // Where the speaker says, once, that the sound is gone, and on request
  // (KIPINAKISA_AUDIO_DEBUG set) which driver it took.
  using NoticeWriter = std::function<void(std::string_view)>;

  SdlSpeaker() = default;
  SdlSpeaker(const SdlSpeaker&) = delete;
  SdlSpeaker& operator=(const SdlSpeaker&) = delete;
  ~SdlSpeaker() { Close(); }

  void Open(NoticeWriter notice = {});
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
  bool HasDevice() const { return Playing() || resting_; }
  // 0 without a device.
  int SampleRate() const;
  int BufferFrames() const;
  // A sound server's or an ALSA device's: what it holds of ours in all, and
  // the latency from a change to its sound that the stream keeps; 0
  // elsewhere.
  int TargetFrames() const;
  int64_t LatencyNs() const;
  // "pulse", "pw", "alsa", SDL's name of its driver, or empty without a
  // device.
  std::string DriverName() const;
  // The own client's audio thread's scheduling, once known; else empty
  // (SDL's threads raise their own).
  std::string AudioThreadPriority() const;

 private:
  static constexpr std::size_t kEventsPerBuffer = 16;

  bool Playing() const { return device_ != 0 || (own_ != nullptr && own_->Started()); }
  // The program's own client of that name, or none for one of SDL's.
  SoundOutput* OwnOutput(std::string_view driver);
  bool OpenDriver(const std::string& driver);
  // False when the device could not be opened.
  bool OpenDevice();
  void CloseDevice();
  void Queue(uint16_t hz, RealClock::time_point at);
  void WatchServer(RealClock::time_point at);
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
  AudioEvents events_;
  PulseOutput pulse_{changes_};
  PipeWireOutput pipewire_{changes_};
  AlsaOutput alsa_{changes_};
  // The one of them in use, and its driver's name; none with SDL's audio.
  SoundOutput* own_ = nullptr;
  std::string ownName_;
  bool silenceTold_ = false;
  bool debug_ = false;
  bool priorityTold_ = false;
  NoticeWriter notice_;
  // The audio thread's own while the device is open.
  std::optional<ToneStream> stream_;
  std::array<AudioEvent, kEventsPerBuffer> bufferEvents_{};
  bool threadPrepared_ = false;
};

}  // namespace kk
