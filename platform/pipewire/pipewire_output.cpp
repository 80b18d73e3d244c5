#include "platform/pipewire/pipewire_output.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <span>

#include "platform/linux/real_clock.h"
#include "platform/linux/realtime_thread.h"

namespace kk {
namespace {

constexpr uint32_t kFrameBytes = sizeof(int16_t);

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(RealClock::now().time_since_epoch())
      .count();
}

void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

struct PipeWireOutput::Hooks {
  static void StateChanged(void* output, pw_stream_state /*old*/, pw_stream_state state,
                           const char* /*error*/) {
    if (state == PW_STREAM_STATE_ERROR) static_cast<PipeWireOutput*>(output)->failed_.store(true);
  }
  static void Process(void* output) { static_cast<PipeWireOutput*>(output)->Fill(); }

  static constexpr pw_stream_events kEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = StateChanged;
    events.process = Process;
    return events;
  }();

  spa_hook listener{};
};

PipeWireOutput::PipeWireOutput(ToneQueue& changes) : changes_(changes) {}

PipeWireOutput::~PipeWireOutput() { Stop(); }

bool PipeWireOutput::Start(AudioEvents* events) {
  if (loop_ != nullptr) return true;
  InitLibrary();
  events_ = events;
  failed_.store(false);
  lastCycleNs_.store(NowNs());
  bufferFrames_.store(kLatencyFrames);
  targetFrames_.store(kLatencyFrames);
  latencyNs_.store(0);
  schedulingKnown_.store(false);
  tones_.emplace(kRate, ToneStream::Timing::FromServer);
  timing_.emplace(kRate);
  loop_ = pw_thread_loop_new("kipinakisa-sound", nullptr);
  if (loop_ == nullptr) return false;
  // PipeWire's configuration for real-time clients: the data thread runs at
  // the priority the daemon's own has, where the system allows it, so that a
  // busy machine does not make it miss the graph's cycle (a gap of silence).
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                            pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  // Without a daemon's socket the connection fails at once; a daemon that
  // has it but does not answer is found out later. The loop's thread is not
  // running yet: nothing needs its lock.
  if (context_ != nullptr) core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ != nullptr && OpenStream() && pw_thread_loop_start(loop_) == 0) return true;
  Stop();
  return false;
}

bool PipeWireOutput::OpenStream() {
  pw_properties* properties = pw_properties_new(
      PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE, "Game",
      PW_KEY_APP_NAME, "kipinakisa", PW_KEY_NODE_NAME, "kipinakisa", nullptr);
  pw_properties_setf(properties, PW_KEY_NODE_LATENCY, "%d/%d", kLatencyFrames, kRate);
  stream_ = pw_stream_new(core_, "speaker", properties);
  if (stream_ == nullptr) return false;
  hooks_ = std::make_unique<Hooks>();
  pw_stream_add_listener(stream_, &hooks_->listener, &Hooks::kEvents, this);
  std::array<uint8_t, 256> podSpace{};
  spa_pod_builder builder{};
  spa_pod_builder_init(&builder, podSpace.data(), static_cast<uint32_t>(podSpace.size()));
  spa_audio_info_raw format{};
  format.format = SPA_AUDIO_FORMAT_S16;
  format.rate = kRate;
  format.channels = 1;
  format.position[0] = SPA_AUDIO_CHANNEL_MONO;
  const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &format)};
  // Filled in the graph's own cycle, on its data thread, without a hop
  // through the loop's thread.
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
  return pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0;
}

// Every step only hands the daemon a message or closes the socket: none
// waits for an answer.
void PipeWireOutput::Stop() {
  if (loop_ == nullptr) return;
  pw_thread_loop_lock(loop_);
  if (stream_ != nullptr) pw_stream_destroy(stream_);
  stream_ = nullptr;
  hooks_.reset();
  if (core_ != nullptr) pw_core_disconnect(core_);
  core_ = nullptr;
  pw_thread_loop_unlock(loop_);
  pw_thread_loop_stop(loop_);
  if (context_ != nullptr) pw_context_destroy(context_);
  context_ = nullptr;
  pw_thread_loop_destroy(loop_);
  loop_ = nullptr;
}

bool PipeWireOutput::AnsweredWithin(int64_t nowNs, int64_t windowNs) const {
  return !failed_.load() && nowNs - lastCycleNs_.load(std::memory_order_relaxed) <= windowNs;
}

// Where the library looks for the daemon's socket.
std::string PipeWireOutput::Server() const {
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  const std::string name = remote != nullptr && *remote != '\0' ? remote : "pipewire-0";
  if (name.starts_with('/')) return name;
  for (const char* folder : {std::getenv("PIPEWIRE_RUNTIME_DIR"), std::getenv("XDG_RUNTIME_DIR")}) {
    if (folder != nullptr && *folder != '\0') return std::string(folder) + "/" + name;
  }
  return name;
}

std::string PipeWireOutput::AudioThreadPriority() const {
  if (!schedulingKnown_.load(std::memory_order_acquire)) return {};
  return DescribeScheduling(schedulingPolicy_.load(), schedulingLevel_.load());
}

void PipeWireOutput::Fill() {
  const int64_t nowNs = NowNs();
  lastCycleNs_.store(nowNs, std::memory_order_relaxed);
  if (!schedulingKnown_.load(std::memory_order_relaxed)) {
    const ThreadScheduling scheduling = CurrentThreadScheduling();
    schedulingPolicy_.store(scheduling.policy);
    schedulingLevel_.store(scheduling.level);
    schedulingKnown_.store(true, std::memory_order_release);
  }
  pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
  if (buffer == nullptr) return;
  spa_data& data = buffer->buffer->datas[0];
  if (data.data == nullptr) {
    pw_stream_queue_buffer(stream_, buffer);
    return;
  }
  uint64_t frames = data.maxsize / kFrameBytes;
  // The graph says how much it takes this cycle: exactly that, so that
  // nothing of ours waits in the stream.
  if (buffer->requested != 0) frames = std::min(frames, buffer->requested);
  pw_time time{};
  GraphClock clock;
  if (pw_stream_get_time_n(stream_, &time, sizeof(time)) == 0) {
    clock = {.nowNs = time.now,
             .rateNum = time.rate.num,
             .rateDenom = time.rate.denom,
             .delay = time.delay,
             .queued = time.queued,
             .buffered = time.buffered};
  }
  // Before the graph's first report nothing of ours is queued.
  const int64_t heardAfterNs = HeardAfterNs(clock, nowNs, kRate).value_or(0);
  const auto count = static_cast<int64_t>(frames);
  const int64_t fillNs = timing_->FillTime(nowNs, std::max<int64_t>(heardAfterNs, 0), count);
  const std::size_t eventCount =
      tones_->Fill(std::span<int16_t>(static_cast<int16_t*>(data.data), frames), fillNs, changes_,
                   bufferEvents_);
  data.chunk->offset = 0;
  data.chunk->stride = kFrameBytes;
  data.chunk->size = static_cast<uint32_t>(frames * kFrameBytes);
  // Counted in frames, as the report's `queued` is then.
  buffer->size = frames;
  pw_stream_queue_buffer(stream_, buffer);
  bufferFrames_.store(static_cast<int>(frames), std::memory_order_relaxed);
  const int64_t heardAfterFrames = heardAfterNs * kRate / 1'000'000'000;
  targetFrames_.store(static_cast<int>(count + heardAfterFrames), std::memory_order_relaxed);
  latencyNs_.store(timing_->LatencyNs(), std::memory_order_relaxed);
  if (events_ != nullptr) PassEvents(std::span(bufferEvents_).first(eventCount), NowNs(), *events_);
}

}  // namespace kk
