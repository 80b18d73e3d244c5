#include "platform/alsa/alsa_output.h"

#include <alsa/asoundlib.h>
#include <pthread.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/alsa/device_timing.h"
#include "platform/linux/real_clock.h"
#include "platform/linux/realtime_thread.h"

namespace kk {
namespace {

// 2 ms a period and four in all: 8 ms from a change to its sound and the
// margin. The thread wakes once a period and may come 6 ms late before the
// card runs dry: with three periods a busy machine left it dry a few times
// a game.
constexpr snd_pcm_uframes_t kPeriodFrames = AlsaOutput::kRate * 2 / 1000;
constexpr snd_pcm_uframes_t kBufferFrames = kPeriodFrames * 4;
// Longer than any period, so a wait ends by the card's own wake-up.
constexpr int kWaitMs = 20;
constexpr auto kStopWait = std::chrono::milliseconds(5);
constexpr std::size_t kEventsPerBuffer = 16;
constexpr int64_t kNsPerSecond = 1'000'000'000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(RealClock::now().time_since_epoch())
      .count();
}

}  // namespace

struct AlsaOutput::Shared {
  ToneQueue* changes = nullptr;
  AudioEvents* events = nullptr;
  // Held by the output's thread while it takes changes and gives events,
  // and by Stop to end that for good.
  std::mutex handOver;
  bool released = false;

  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<int64_t> lastWriteNs{0};
  std::atomic<int> rate{kRate};
  std::atomic<int> periodFrames{static_cast<int>(kPeriodFrames)};
  std::atomic<int> bufferFrames{static_cast<int>(kBufferFrames)};
  std::atomic<int64_t> latencyNs{0};
  // Asked by the output's thread: one that comes late leaves the card dry.
  PriorityRequest priority;

  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
};

namespace {

using Shared = AlsaOutput::Shared;

// The sizes asked for, or the nearest the device has; false if it has no
// such format.
bool SetFormat(snd_pcm_t* pcm, unsigned& rate, snd_pcm_uframes_t& period,
               snd_pcm_uframes_t& buffer) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
      snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, 1) < 0 ||
      snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0 ||
      snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) < 0 ||
      snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0 ||
      snd_pcm_hw_params(pcm, hw) < 0) {
    return false;
  }
  return snd_pcm_hw_params_get_period_size(hw, &period, nullptr) >= 0 &&
         snd_pcm_hw_params_get_buffer_size(hw, &buffer) >= 0;
}

// Time stamps on the program's clock, with every status. A card that runs
// dry plays on in silence rather than stopping, so that every frame keeps
// its moment: a buffer that comes too late loses its start, and nothing
// after it comes later.
bool SetPlaying(snd_pcm_t* pcm, snd_pcm_uframes_t period) {
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  snd_pcm_uframes_t boundary = 0;
  return snd_pcm_sw_params_current(pcm, sw) >= 0 &&
         snd_pcm_sw_params_get_boundary(sw, &boundary) >= 0 &&
         snd_pcm_sw_params_set_avail_min(pcm, sw, period) >= 0 &&
         snd_pcm_sw_params_set_start_threshold(pcm, sw, period) >= 0 &&
         snd_pcm_sw_params_set_stop_threshold(pcm, sw, boundary) >= 0 &&
         snd_pcm_sw_params_set_silence_threshold(pcm, sw, 0) >= 0 &&
         snd_pcm_sw_params_set_silence_size(pcm, sw, boundary) >= 0 &&
         snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE) >= 0 &&
         snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC) >= 0 &&
         snd_pcm_sw_params(pcm, sw) >= 0;
}

bool Configure(snd_pcm_t* pcm, Shared& shared) {
  unsigned rate = AlsaOutput::kRate;
  snd_pcm_uframes_t period = kPeriodFrames;
  snd_pcm_uframes_t buffer = kBufferFrames;
  if (!SetFormat(pcm, rate, period, buffer) || !SetPlaying(pcm, period)) return false;
  shared.rate.store(static_cast<int>(rate));
  shared.periodFrames.store(static_cast<int>(period));
  shared.bufferFrames.store(static_cast<int>(buffer));
  return true;
}

// The output's thread: the device is its own from opening to closing.
class Player {
 public:
  explicit Player(Shared& shared) : shared_(shared) {}
  ~Player() {
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
  }

  bool Open() {
    if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
      pcm_ = nullptr;
      return false;
    }
    if (!Configure(pcm_, shared_)) return false;
    rate_ = shared_.rate.load();
    tones_.emplace(rate_, ToneStream::Timing::FromServer);
    timing_.emplace(rate_);
    samples_.resize(static_cast<std::size_t>(shared_.bufferFrames.load()));
    return true;
  }

  // Until told to stop, or the device fails.
  bool Play() {
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    while (!shared_.stop.load()) {
      if (snd_pcm_wait(pcm_, kWaitMs) < 0 && !Recover()) return false;
      if (snd_pcm_status(pcm_, status) < 0) return false;
      const snd_pcm_state_t state = snd_pcm_status_get_state(status);
      if (state == SND_PCM_STATE_XRUN) {
        if (!Recover()) return false;
        continue;
      }
      if (state != SND_PCM_STATE_RUNNING && state != SND_PCM_STATE_PREPARED) return false;
      auto avail = static_cast<int64_t>(snd_pcm_status_get_avail(status));
      if (avail <= 0) continue;
      const int64_t nowNs = NowNs();
      shared_.lastWriteNs.store(nowNs, std::memory_order_relaxed);
      const bool running = state == SND_PCM_STATE_RUNNING;
      int64_t heardNs = HeardNs(status, running, nowNs);
      if (!SkipGone(avail, heardNs, nowNs)) break;
      const auto frames = static_cast<std::size_t>(avail);
      if (!Fill(frames, timing_->FillTime(nowNs, heardNs, avail))) break;
      const snd_pcm_sframes_t wrote = snd_pcm_writei(pcm_, samples_.data(), frames);
      if (wrote < 0 && !Recover()) return false;
      // A card that starts only now reports its real place from now on.
      if (!running) timing_->Restart();
      shared_.latencyNs.store(timing_->LatencyNs(), std::memory_order_relaxed);
    }
    return true;
  }

 private:
  // When the next frame written is heard: by the card's report, or, before
  // it starts, at once.
  int64_t HeardNs(const snd_pcm_status_t* status, bool running, int64_t nowNs) const {
    const int64_t delayNs =
        static_cast<int64_t>(snd_pcm_status_get_delay(status)) * kNsPerSecond / rate_;
    if (!running) return nowNs + delayNs;
    snd_htimestamp_t stamp{};
    snd_pcm_status_get_htstamp(status, &stamp);
    return stamp.tv_sec * kNsPerSecond + stamp.tv_nsec + delayNs;
  }

  // Came round too late: the card played on in silence past what it had,
  // and the stream skips those frames with it. False once stopped.
  bool SkipGone(int64_t& avail, int64_t& heardNs, int64_t nowNs) {
    const auto bufferFrames = static_cast<int64_t>(samples_.size());
    while (avail > bufferFrames) {
      const int64_t gone = std::min(avail - bufferFrames, bufferFrames);
      if (!Fill(static_cast<std::size_t>(gone), timing_->FillTime(nowNs, heardNs, gone))) {
        return false;
      }
      snd_pcm_forward(pcm_, static_cast<snd_pcm_uframes_t>(gone));
      heardNs += gone * kNsPerSecond / rate_;
      avail -= gone;
    }
    return true;
  }

  // A card that stopped all the same (suspended, or one that knows no
  // playing on) starts again from the next buffer.
  bool Recover() {
    timing_->Restart();
    return snd_pcm_prepare(pcm_) >= 0;
  }

  // False once the output was stopped: the changes are no longer its own.
  bool Fill(std::size_t frames, int64_t fillNs) {
    const std::lock_guard<std::mutex> lock(shared_.handOver);
    if (shared_.released) return false;
    const std::size_t count = tones_->Fill(std::span<int16_t>(samples_.data(), frames), fillNs,
                                           *shared_.changes, events_);
    if (shared_.events != nullptr) {
      PassEvents(std::span(events_).first(count), NowNs(), *shared_.events);
    }
    return true;
  }

  Shared& shared_;
  snd_pcm_t* pcm_ = nullptr;
  int rate_ = AlsaOutput::kRate;
  std::optional<ToneStream> tones_;
  std::optional<DeviceTiming> timing_;
  std::vector<int16_t> samples_;
  std::array<AudioEvent, kEventsPerBuffer> events_{};
};

void Run(const std::shared_ptr<Shared>& shared) {
  // Named apart from the game's thread, so that its share shows in a
  // profile and in the benchmark's figures per thread.
  pthread_setname_np(pthread_self(), "alsa-output");
  UseFineTimerSlack();
  shared->priority.AskForThisThread();
  {
    Player player(*shared);
    if (!player.Open() || !player.Play()) shared->failed.store(true);
  }
  const std::lock_guard<std::mutex> lock(shared->doneMutex);
  shared->done = true;
  shared->doneChanged.notify_all();
}

// Reads the configuration files only: no device or server is asked.
bool HasDefaultDevice() {
  if (snd_config_update() < 0 || snd_config == nullptr) return false;
  snd_config_t* device = nullptr;
  if (snd_config_search_definition(snd_config, "pcm", "default", &device) < 0) return false;
  snd_config_delete(device);
  return true;
}

}  // namespace

bool AlsaOutput::Start(AudioEvents* events) {
  if (shared_ != nullptr) return true;
  if (!HasDefaultDevice()) return false;
  shared_ = std::make_shared<Shared>();
  shared_->changes = &changes_;
  shared_->events = events;
  shared_->lastWriteNs.store(NowNs());
  std::thread(Run, shared_).detach();
  return true;
}

void AlsaOutput::Stop() {
  if (shared_ == nullptr) return;
  {
    const std::lock_guard<std::mutex> lock(shared_->handOver);
    shared_->released = true;
  }
  shared_->stop.store(true);
  std::unique_lock<std::mutex> lock(shared_->doneMutex);
  shared_->doneChanged.wait_for(lock, kStopWait, [this] { return shared_->done; });
  lock.unlock();
  granted_ = {shared_->rate.load(), shared_->periodFrames.load(), shared_->bufferFrames.load(),
              shared_->latencyNs.load(), shared_->priority.Granted()};
  shared_.reset();
}

bool AlsaOutput::AnsweredWithin(int64_t nowNs, int64_t windowNs) const {
  return shared_ != nullptr && !shared_->failed.load() &&
         nowNs - shared_->lastWriteNs.load(std::memory_order_relaxed) <= windowNs;
}

int AlsaOutput::SampleRate() const { return shared_ ? shared_->rate.load() : granted_.rate; }

int AlsaOutput::BufferFrames() const {
  return shared_ ? shared_->periodFrames.load() : granted_.periodFrames;
}

int AlsaOutput::TargetFrames() const {
  return shared_ ? shared_->bufferFrames.load() : granted_.bufferFrames;
}

int64_t AlsaOutput::LatencyNs() const {
  return shared_ ? shared_->latencyNs.load() : granted_.latencyNs;
}

std::string AlsaOutput::AudioThreadPriority() const {
  return shared_ ? shared_->priority.Granted() : granted_.priority;
}

}  // namespace kk
