// A sound client of the program's own (PulseAudio's, PipeWire's, ALSA's):
// it takes the speaker's changes from the queue on a thread of its own and
// places each from its server's or card's own timing report. Starting and
// stopping only hand work to that thread, so the game never waits for the
// server.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tone_stream.h"

namespace kk {

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;

  // False when nothing takes the connection. With `events`, what became of
  // every change goes there.
  virtual bool Start(AudioEvents* events) = 0;
  virtual void Stop() = 0;
  virtual bool Started() const = 0;

  // Whether the server or card has asked for samples within the window: a
  // running stream asks every few milliseconds.
  virtual bool AnsweredWithin(int64_t nowNs, int64_t windowNs) const = 0;

  virtual int SampleRate() const = 0;
  // The granted request size and what the server or card holds of ours in
  // all once the stream runs, else the asked.
  virtual int BufferFrames() const = 0;
  virtual int TargetFrames() const = 0;
  // The latency from a change to its sound that the stream keeps; 0 before
  // its first buffer.
  virtual int64_t LatencyNs() const = 0;
  // Where the server was found, for the debug line; empty for a card.
  virtual std::string Server() const { return {}; }
  // The audio thread's scheduling once known ("realtime (SCHED_RR 4)"), else
  // empty.
  virtual std::string AudioThreadPriority() const { return {}; }
};

}  // namespace kk
