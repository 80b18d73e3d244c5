#include "platform/sdl/speaker.h"

#include <chrono>
#include <cstdlib>
#include <span>
#include <utility>

#include "platform/linux/real_clock.h"
#include "platform/linux/socket_owner.h"
#include "platform/sdl/setting_list.h"

namespace kk {
namespace {

constexpr int kWantedRate = 48000;
// 3 ms a buffer: a change reaches the output within about that much and the
// margin. A whole number of milliseconds also keeps a file device, which
// sleeps whole milliseconds between buffers, close to the real rate.
constexpr Uint16 kWantedFrames = 144;
// Far longer than any device takes to play what it was given.
constexpr auto kRestAfter = std::chrono::milliseconds(250);
// A running stream is asked for samples every few milliseconds.
constexpr auto kAnswerWait = std::chrono::seconds(1);

int64_t NsOf(RealClock::time_point time) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

int64_t NowNs() { return NsOf(RealClock::now()); }

}  // namespace

std::vector<std::string> AudioDriverOrder(const char* kipinakisaAudio, const char* sdlAudioDriver,
                                          bool pulseServedByPipeWire) {
  const char* asked =
      kipinakisaAudio != nullptr && *kipinakisaAudio != '\0' ? kipinakisaAudio : sdlAudioDriver;
  // PipeWire's PulseAudio server gives no stream less than 16 ms, its own
  // client a graph cycle of the stream's asking. A PipeWire daemon beside
  // classic PulseAudio may have no output, so that stays with the
  // PulseAudio client. SDL's PipeWire client is for a PipeWire without
  // either: it leaves gaps of silence inside tones on a loaded machine.
  if (asked == nullptr || *asked == '\0') {
    if (pulseServedByPipeWire) return {"pw", "pulse", "pipewire", "alsa"};
    return {"pulse", "pipewire", "alsa"};
  }
  return SettingList(asked);
}

bool PulseServedByPipeWire() {
  // Where libpulse looks, short of a server named over the network or in
  // its configuration files, which stay with the PulseAudio client.
  std::string socket;
  if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != '\0') {
    socket = std::string_view(server).starts_with("unix:") ? server + 5 : server;
  } else if (const char* pulseRuntime = std::getenv("PULSE_RUNTIME_PATH")) {
    socket = std::string(pulseRuntime) + "/native";
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    socket = std::string(runtime) + "/pulse/native";
  }
  // PipeWire's PulseAudio server is PipeWire's program under another name.
  return socket.starts_with('/') && SocketOwnerProgram(socket).starts_with("pipewire");
}

void SdlSpeaker::Open(NoticeWriter notice) {
  if (Playing() || resting_) return;
  notice_ = std::move(notice);
  const std::vector<std::string> order = AudioDriverOrder(
      std::getenv("KIPINAKISA_AUDIO"), std::getenv("SDL_AUDIODRIVER"), PulseServedByPipeWire());
  for (const std::string& driver : order) {
    if (OpenDriver(driver)) break;
  }
  const char* debug = std::getenv("KIPINAKISA_AUDIO_DEBUG");
  debug_ = debug != nullptr && *debug != '\0' && notice_;
  if (!debug_) return;
  std::string line = "sound: " + (Playing() ? DriverName() : std::string("none"));
  if (own_ != nullptr && !own_->Server().empty()) line += " at " + own_->Server();
  // A server grants its sizes once the stream runs: these are the asked.
  if (Playing()) {
    line += ", " + std::to_string(SampleRate()) + " Hz, " + std::to_string(BufferFrames()) +
            " frames a buffer";
  }
  notice_(line);
}

SoundOutput* SdlSpeaker::OwnOutput(std::string_view driver) {
  if (driver == "pulse") return &pulse_;
  if (driver == "pw") return &pipewire_;
  if (driver == "alsa") return &alsa_;
  return nullptr;
}

bool SdlSpeaker::OpenDriver(const std::string& driver) {
  if (SoundOutput* own = OwnOutput(driver)) {
    own_ = own;
    ownName_ = driver;
    if (OpenDevice()) return true;
    own_ = nullptr;
    ownName_.clear();
    return false;
  }
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  audioStarted_ = true;
  if (OpenDevice()) return true;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioStarted_ = false;
  return false;
}

bool SdlSpeaker::OpenDevice() {
  if (own_ != nullptr) return own_->Start(keepEvents_ ? &events_ : nullptr);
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

void SdlSpeaker::CloseDevice() {
  if (own_ != nullptr) own_->Stop();
  if (device_ != 0) SDL_CloseAudioDevice(device_);
  device_ = 0;
}

void SdlSpeaker::Close() {
  CloseDevice();
  resting_ = false;
  own_ = nullptr;
  ownName_.clear();
  if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  audioStarted_ = false;
}

int SdlSpeaker::SampleRate() const {
  if (own_ != nullptr) return own_->SampleRate();
  return stream_ ? stream_->SampleRate() : 0;
}

int SdlSpeaker::BufferFrames() const {
  return own_ != nullptr ? own_->BufferFrames() : bufferFrames_;
}

int SdlSpeaker::TargetFrames() const { return own_ != nullptr ? own_->TargetFrames() : 0; }

int64_t SdlSpeaker::LatencyNs() const { return own_ != nullptr ? own_->LatencyNs() : 0; }

std::string SdlSpeaker::DriverName() const {
  if (own_ != nullptr) return ownName_;
  const char* sdlDriver = audioStarted_ ? SDL_GetCurrentAudioDriver() : nullptr;
  return sdlDriver != nullptr ? sdlDriver : "";
}

std::string SdlSpeaker::AudioThreadPriority() const {
  return own_ != nullptr ? own_->AudioThreadPriority() : "";
}

std::optional<RealClock::time_point> SdlSpeaker::RestTime() const {
  if (!Playing() || sounding_) return std::nullopt;
  return lastChange_ + kRestAfter;
}

void SdlSpeaker::Rest() {
  if (!Playing() || sounding_) return;
  CloseDevice();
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
  if (!Playing()) return;
  WatchServer(at);
  // The audio thread's priority is granted on a thread of its own, after
  // the first line.
  if (debug_ && !priorityTold_ && !AudioThreadPriority().empty()) {
    priorityTold_ = true;
    notice_("sound: the audio thread at " + AudioThreadPriority());
  }
  changes_.Push(ToneChange{hz, NsOf(at)});
}

// A server that stopped answering is only ever waited for here, by looking.
void SdlSpeaker::WatchServer(RealClock::time_point at) {
  if (own_ == nullptr || silenceTold_) return;
  if (own_->AnsweredWithin(NsOf(at), std::chrono::nanoseconds(kAnswerWait).count())) return;
  silenceTold_ = true;
  if (!notice_) return;
  notice_(ownName_ == "alsa" ? "the sound device does not answer: playing without sound"
                             : "the sound server does not answer: playing without sound");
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
  if (keepEvents_) PassEvents(std::span(bufferEvents_).first(eventCount), NowNs(), events_);
}

}  // namespace kk
