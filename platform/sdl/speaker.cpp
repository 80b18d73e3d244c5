#include "platform/sdl/speaker.h"

#include <chrono>
#include <span>

#include "platform/linux/real_clock.h"

namespace kk {
namespace {

constexpr int kWantedRate = 48000;
// 3 ms a buffer: a change reaches the output within about that much and the
// margin. A whole number of milliseconds also keeps a file device, which
// sleeps whole milliseconds between buffers, close to the real rate.
constexpr Uint16 kWantedFrames = 144;
// Far longer than any device takes to play what it was given.
constexpr auto kRestAfter = std::chrono::milliseconds(250);

int64_t NsOf(RealClock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

int64_t NowNs() { return NsOf(RealClock::now()); }

}  // namespace

void SdlSpeaker::Open() {
  if (audioStarted_) return;
  // A sound server first, then the sound card itself; without either the
  // game plays in silence. SDL_AUDIODRIVER, when set, has the last word.
  // The PulseAudio protocol comes before SDL's own PipeWire client, which
  // PipeWire also answers through its PulseAudio server: that way the
  // latency is longer but constant, while the PipeWire client leaves gaps of
  // silence inside tones on a loaded machine.
  SDL_SetHint(SDL_HINT_AUDIODRIVER, "pulseaudio,pipewire,alsa");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  audioStarted_ = true;
  if (!OpenDevice()) Close();
}

bool SdlSpeaker::OpenDevice() {
  SDL_AudioSpec wanted{};
  wanted.freq = kWantedRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = kWantedFrames;
  wanted.callback = FillCallback;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // SDL converts format, channels and buffer size (a device whose buffer
  // differs calls for several of ours at a time); the rate is taken as the
  // device has it. Taking the device's buffer size instead is not safe: SDL
  // 2.26 then hands a callback more bytes than its buffer holds on devices
  // that round the size up.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) return false;
  stream_.emplace(obtained.freq);
  bufferFrames_ = obtained.samples;
  threadPrepared_ = false;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlSpeaker::Close() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
  resting_ = false;
  if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioStarted_ = false;
}

std::optional<RealClock::time_point> SdlSpeaker::RestTime() const {
  if (device_ == 0 || sounding_) return std::nullopt;
  return lastChange_ + kRestAfter;
}

void SdlSpeaker::Rest() {
  if (device_ == 0 || sounding_) return;
  SDL_CloseAudioDevice(device_);
  device_ = 0;
  resting_ = true;
}

void SdlSpeaker::Wake() {
  if (!resting_) return;
  resting_ = false;
  // A device that does not open again leaves the game silent.
  OpenDevice();
}

void SdlSpeaker::ToneOn(uint16_t hz, RealClock::time_point at) {
  Wake();
  Queue(hz, at);
}

// A device that rests is silent already.
void SdlSpeaker::ToneOff(RealClock::time_point at) { Queue(0, at); }

void SdlSpeaker::Queue(uint16_t hz, RealClock::time_point at) {
  sounding_ = hz != 0;
  lastChange_ = at;
  if (device_ == 0) return;
  changes_.Push(ToneChange{hz, NsOf(at)});
}

void SDLCALL SdlSpeaker::FillCallback(void* speaker, Uint8* stream, int length) {
  static_cast<SdlSpeaker*>(speaker)->Fill(reinterpret_cast<int16_t*>(stream),
                                          static_cast<std::size_t>(length) / sizeof(int16_t));
}

void SdlSpeaker::Fill(int16_t* samples, std::size_t count) {
  if (!threadPrepared_) {
    // A device that paces itself by sleeping keeps closer to time.
    UseFineTimerSlack();
    threadPrepared_ = true;
  }
  const std::size_t eventCount =
      stream_->Fill(std::span<int16_t>(samples, count), NowNs(), changes_, bufferEvents_);
  if (!keepEvents_) return;
  const int64_t leftNs = NowNs();
  for (std::size_t i = 0; i < eventCount; ++i) {
    bufferEvents_[i].leftNs = leftNs;
    events_.Push(bufferEvents_[i]);
  }
}

}  // namespace kk
