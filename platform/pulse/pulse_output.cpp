#include "platform/pulse/pulse_output.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <span>

#include "platform/linux/real_clock.h"

namespace kk {
namespace {

constexpr std::size_t kFrameBytes = sizeof(int16_t);
// What the server may hold of ours, in all, and how much it asks for at a
// time. The thread wakes at every request, which is most of the program's
// CPU; what is left in the server's hands when it asks is what a late
// thread, or a late server, may take before a tone has a gap. Measured on
// classic PulseAudio: 6 and 3 ms kept 7.8 ms from a change to its sound,
// with 3.5 ms in hand at a request; these keep 9.4-9.8 ms (granted 8.5 and
// 4 ms), with 4.5 ms in hand and a quarter fewer wake-ups. PipeWire's
// PulseAudio server takes no less than 256 samples a request and three
// times that in all.
constexpr uint32_t kTargetFrames = PulseOutput::kRate * 8 / 1000;
constexpr uint32_t kRequestFrames = PulseOutput::kRate * 4 / 1000;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(RealClock::now().time_since_epoch())
      .count();
}

bool Over(pa_context_state_t state) {
  return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

}  // namespace

bool PulseOutput::Start(AudioEvents* events) {
  if (loop_ != nullptr) return true;
  events_ = events;
  failed_.store(false);
  lastRequestNs_.store(NowNs());
  bufferFrames_.store(static_cast<int>(kRequestFrames));
  targetFrames_.store(static_cast<int>(kTargetFrames));
  latencyNs_.store(0);
  priority_ = PriorityRequest{};
  tones_.emplace(kRate, ToneStream::Timing::FromServer);
  timing_.emplace(kRate);
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return false;
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "kipinakisa");
  pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
  context_ =
      pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "kipinakisa", properties);
  pa_proplist_free(properties);
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, ContextChanged, this);
    // Without a server's socket the connection fails at once; a server that
    // has it but does not answer is found out later.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
        !Over(pa_context_get_state(context_)) && pa_threaded_mainloop_start(loop_) == 0) {
      return true;
    }
  }
  Stop();
  return false;
}

// Every step only hands the server a message or closes the socket: none
// waits for an answer.
void PulseOutput::Stop() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr) {
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_ != nullptr) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

bool PulseOutput::AnsweredWithin(int64_t nowNs, int64_t windowNs) const {
  return !failed_.load() && nowNs - lastRequestNs_.load(std::memory_order_relaxed) <= windowNs;
}

std::string PulseOutput::Server() const {
  if (loop_ == nullptr) return "";
  pa_threaded_mainloop_lock(loop_);
  const char* server = pa_context_get_server(context_);
  std::string name = server != nullptr ? server : "";
  pa_threaded_mainloop_unlock(loop_);
  return name;
}

std::string PulseOutput::AudioThreadPriority() const { return priority_.Granted(); }

void PulseOutput::ContextChanged(pa_context* context, void* output) {
  auto* self = static_cast<PulseOutput*>(output);
  const pa_context_state_t state = pa_context_get_state(context);
  if (state == PA_CONTEXT_READY) self->OpenStream();
  if (Over(state)) self->failed_.store(true);
}

void PulseOutput::OpenStream() {
  const pa_sample_spec spec{PA_SAMPLE_S16NE, kRate, 1};
  stream_ = pa_stream_new(context_, "speaker", &spec, nullptr);
  if (stream_ == nullptr) {
    failed_.store(true);
    return;
  }
  pa_stream_set_state_callback(stream_, StreamChanged, this);
  pa_stream_set_write_callback(stream_, WriteRequested, this);
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = kTargetFrames * kFrameBytes;
  // Playing on through an underrun, rather than waiting to fill up again,
  // keeps every sample at its moment: a buffer that comes too late loses
  // its start, instead of putting everything after it later.
  attributes.prebuf = 0;
  attributes.minreq = kRequestFrames * kFrameBytes;
  attributes.fragsize = static_cast<uint32_t>(-1);
  // The server sizes its own buffer to the target; the timing is asked for
  // by itself and read between answers without a round trip.
  const auto flags = static_cast<pa_stream_flags_t>(
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_playback(stream_, nullptr, &attributes, flags, nullptr, nullptr) < 0) {
    failed_.store(true);
  }
}

void PulseOutput::StreamChanged(pa_stream* stream, void* output) {
  auto* self = static_cast<PulseOutput*>(output);
  switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
      if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream)) {
        self->bufferFrames_.store(static_cast<int>(granted->minreq / kFrameBytes));
        self->targetFrames_.store(static_cast<int>(granted->tlength / kFrameBytes));
      }
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      self->failed_.store(true);
      break;
    default:
      break;
  }
}

void PulseOutput::WriteRequested(pa_stream* /*stream*/, std::size_t bytes, void* output) {
  static_cast<PulseOutput*>(output)->Write(bytes);
}

void PulseOutput::Write(std::size_t bytes) {
  // A thread that comes late lets the server's buffer run dry: a gap of
  // silence inside a tone.
  priority_.AskForThisThread();
  const int64_t nowNs = NowNs();
  lastRequestNs_.store(nowNs, std::memory_order_relaxed);
  // Before the server's first timing report nothing of ours is queued; once
  // the stream has settled the report is not needed.
  int64_t queuedNs = 0;
  pa_usec_t latency = 0;
  int negative = 0;
  if (!timing_->Settled() && pa_stream_get_latency(stream_, &latency, &negative) == 0) {
    queuedNs = static_cast<int64_t>(latency) * 1000 * (negative != 0 ? -1 : 1);
  }
  while (bytes >= kFrameBytes) {
    void* data = nullptr;
    std::size_t length = bytes;
    if (pa_stream_begin_write(stream_, &data, &length) < 0 || data == nullptr) return;
    const std::size_t frames = std::min(length, bytes) / kFrameBytes;
    const int64_t fillNs = timing_->FillTime(nowNs, queuedNs, static_cast<int64_t>(frames));
    if (timing_->Settled()) tones_->SetTiming(ToneStream::Timing::FromCallbacks);
    const std::size_t eventCount = tones_->Fill(
        std::span<int16_t>(static_cast<int16_t*>(data), frames), fillNs, changes_, bufferEvents_);
    if (pa_stream_write(stream_, data, frames * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
      return;
    }
    bytes -= frames * kFrameBytes;
    queuedNs += static_cast<int64_t>(frames) * 1'000'000'000 / kRate;
    latencyNs_.store(timing_->LatencyNs(), std::memory_order_relaxed);
    if (events_ != nullptr) {
      PassEvents(std::span(bufferEvents_).first(eventCount), NowNs(), *events_);
    }
  }
}

}  // namespace kk
