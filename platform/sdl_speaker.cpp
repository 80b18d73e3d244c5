#include "platform/sdl_speaker.h"

#include <cmath>

namespace kk {
namespace {

constexpr int kWantedRate = 48000;
constexpr Uint16 kWantedSamples = 256;
constexpr double kTimerClock = 1193181.0;
constexpr uint32_t kTimerClockHz = 1193181;
// A fifth of full scale: loud enough, not harsh.
constexpr int16_t kAmplitude = 6554;

}  // namespace

void SdlSpeaker::Open() {
  if (device_ != 0) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  audioStarted_ = true;
  SDL_AudioSpec wanted{};
  wanted.freq = kWantedRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kWantedSamples;
  wanted.callback = FillCallback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // SDL converts format and channels; rate and buffer size are taken as the
  // device has them.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    Close();
    return;
  }
  sampleRate_ = obtained.freq;
  SDL_PauseAudioDevice(device_, 0);
}

void SdlSpeaker::Close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioStarted_ = false;
}

void SdlSpeaker::ToneOn(uint16_t hz) { Queue(hz); }

void SdlSpeaker::ToneOff() { Queue(0); }

void SdlSpeaker::Queue(uint16_t hz) {
  if (device_ == 0) return;
  latestHz_.store(hz, std::memory_order_relaxed);
  const uint32_t written = written_.load(std::memory_order_relaxed);
  if (written - read_.load(std::memory_order_acquire) == kQueueSize) {
    overflowed_.store(true, std::memory_order_release);
    return;
  }
  changes_[written % kQueueSize] = ToneChange{hz, std::chrono::steady_clock::now()};
  written_.store(written + 1, std::memory_order_release);
}

void SDLCALL SdlSpeaker::FillCallback(void* speaker, Uint8* stream, int length) {
  static_cast<SdlSpeaker*>(speaker)->Fill(reinterpret_cast<int16_t*>(stream),
                                          static_cast<std::size_t>(length) / sizeof(int16_t));
}

void SdlSpeaker::TakeChanges() {
  const uint32_t written = written_.load(std::memory_order_acquire);
  uint32_t read = read_.load(std::memory_order_relaxed);
  bool changed = false;
  uint16_t hz = 0;
  for (; read != written; ++read) {
    hz = changes_[read % kQueueSize].hz;
    changed = true;
  }
  read_.store(read, std::memory_order_release);
  if (overflowed_.exchange(false, std::memory_order_acquire)) {
    hz = latestHz_.load(std::memory_order_relaxed);
    changed = true;
  }
  if (changed) phaseStep_ = PhaseStep(hz);
}

// The timer divides its clock by a whole number, so 420 Hz sounds at
// 1193181 / 2840 = 420.13 Hz. A step beyond the sample rate wraps round,
// which is what sampling such a wave gives.
uint32_t SdlSpeaker::PhaseStep(uint16_t hz) const {
  if (hz == 0) return 0;
  const double frequency = kTimerClock / static_cast<double>(kTimerClockHz / hz);
  const double step = std::round(frequency / sampleRate_ * 4294967296.0);
  return static_cast<uint32_t>(static_cast<uint64_t>(step));
}

void SdlSpeaker::Fill(int16_t* samples, std::size_t count) {
  TakeChanges();
  for (std::size_t i = 0; i < count; ++i) {
    if (phaseStep_ == 0) {
      samples[i] = 0;
      continue;
    }
    // The phase runs on through every change, so a new tone joins the old
    // one without a click.
    samples[i] = (phase_ & 0x80000000u) != 0 ? static_cast<int16_t>(-kAmplitude) : kAmplitude;
    phase_ += phaseStep_;
  }
}

}  // namespace kk
