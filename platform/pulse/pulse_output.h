// The speaker's samples to a PulseAudio server, PulseAudio itself or
// PipeWire's, through libpulse's asynchronous API on a thread of its own.
// The stream asks for small buffers and the server sizes its own to match;
// every change is placed from the server's report of how long until what is
// written is heard (see ServerTiming), so the first tone is as late as the
// last. Nothing here waits for the server: a server that stops answering
// leaves the speaker silent, and starting and stopping take no longer than
// a busy thread does.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/realtime_thread.h"
#include "platform/sound_output.h"
#include "platform/tone_stream.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

namespace kk {

class PulseOutput final : public SoundOutput {
 public:
  static constexpr int kRate = 48000;

  explicit PulseOutput(ToneQueue& changes) : changes_(changes) {}
  PulseOutput(const PulseOutput&) = delete;
  PulseOutput& operator=(const PulseOutput&) = delete;
  ~PulseOutput() override { Stop(); }

  bool Start(AudioEvents* events) override;
  void Stop() override;
  bool Started() const override { return loop_ != nullptr; }

  // A server that, though connected, has not asked for samples failed, or
  // has stopped answering, or never linked the stream to an output.
  bool AnsweredWithin(int64_t nowNs, int64_t windowNs) const override;

  int SampleRate() const override { return kRate; }
  int BufferFrames() const override { return bufferFrames_.load(std::memory_order_relaxed); }
  int TargetFrames() const override { return targetFrames_.load(std::memory_order_relaxed); }
  int64_t LatencyNs() const override { return latencyNs_.load(std::memory_order_relaxed); }
  std::string Server() const override;
  std::string AudioThreadPriority() const override;

 private:
  static constexpr std::size_t kEventsPerBuffer = 16;

  static void ContextChanged(pa_context* context, void* output);
  static void StreamChanged(pa_stream* stream, void* output);
  static void WriteRequested(pa_stream* stream, std::size_t bytes, void* output);
  void OpenStream();
  void Write(std::size_t bytes);

  ToneQueue& changes_;
  AudioEvents* events_ = nullptr;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;

  // The server's thread's own while it runs.
  std::optional<ToneStream> tones_;
  std::optional<ServerTiming> timing_;
  std::array<AudioEvent, kEventsPerBuffer> bufferEvents_{};
  PriorityRequest priority_;

  std::atomic<bool> failed_{false};
  std::atomic<int64_t> lastRequestNs_{0};
  std::atomic<int> bufferFrames_{0};
  std::atomic<int> targetFrames_{0};
  std::atomic<int64_t> latencyNs_{0};
};

}  // namespace kk
