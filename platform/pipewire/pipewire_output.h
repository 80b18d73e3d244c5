// The speaker's samples to PipeWire through its own client library: a
// stream of its own in the graph, with a small latency of its own asked for
// (node.latency), filled in the graph's cycle on PipeWire's data thread.
// Every change is placed from the stream's timing report (see
// graph_clock.h), so the first tone is as late as the
// last. Nothing here waits for the server: a server that stops answering
// leaves the speaker silent, and starting and stopping only hand the server
// messages.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/pipewire/graph_clock.h"
#include "platform/sound_output.h"
#include "platform/tone_stream.h"

struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_thread_loop;

namespace kk {

class PipeWireOutput final : public SoundOutput {
 public:
  static constexpr int kRate = 48000;
  // The graph's cycle the stream asks for: 256 samples, 5.3 ms. Half that
  // wakes the data thread twice as often for no fewer gaps on a busy
  // machine; either keeps a change within 10 ms of its sound.
  static constexpr int kLatencyFrames = 256;

  explicit PipeWireOutput(ToneQueue& changes);
  PipeWireOutput(const PipeWireOutput&) = delete;
  PipeWireOutput& operator=(const PipeWireOutput&) = delete;
  ~PipeWireOutput() override;

  // False when no PipeWire daemon takes the connection.
  bool Start(AudioEvents* events) override;
  void Stop() override;
  bool Started() const override { return loop_ != nullptr; }

  // A graph that, though connected, has not asked for samples: the stream
  // failed, the server stopped answering, or nothing linked the stream to
  // an output.
  bool AnsweredWithin(int64_t nowNs, int64_t windowNs) const override;

  int SampleRate() const override { return kRate; }
  // The graph's cycle and what it holds of ours in all (the cycle and the
  // delay to the device).
  int BufferFrames() const override { return bufferFrames_.load(std::memory_order_relaxed); }
  int TargetFrames() const override { return targetFrames_.load(std::memory_order_relaxed); }
  int64_t LatencyNs() const override { return latencyNs_.load(std::memory_order_relaxed); }
  // Which PipeWire daemon: its socket.
  std::string Server() const override;
  // The data thread's scheduling, as PipeWire's configuration set it; empty
  // before the first cycle.
  std::string AudioThreadPriority() const override;

 private:
  static constexpr std::size_t kEventsPerBuffer = 16;

  struct Hooks;

  bool OpenStream();
  void Fill();

  ToneQueue& changes_;
  AudioEvents* events_ = nullptr;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  std::unique_ptr<Hooks> hooks_;

  // The data thread's own while the stream runs.
  std::optional<ToneStream> tones_;
  std::optional<GraphTiming> timing_;
  std::array<AudioEvent, kEventsPerBuffer> bufferEvents_{};

  std::atomic<bool> failed_{false};
  std::atomic<int64_t> lastCycleNs_{0};
  std::atomic<int> bufferFrames_{0};
  std::atomic<int> targetFrames_{0};
  std::atomic<int64_t> latencyNs_{0};
  // Read on the data thread at its first cycle; set last.
  std::atomic<bool> schedulingKnown_{false};
  std::atomic<int> schedulingPolicy_{0};
  std::atomic<int> schedulingLevel_{0};
};

}  // namespace kk
