// A sound card of the tests' own, as an ALSA plugin ("type kkclock"): it
// plays at the real clock, its hardware pointer passing one frame every
// 1/rate seconds of CLOCK_MONOTONIC from the moment it starts, and every
// frame the pointer passes is appended to `file` (s16 mono). Each start
// writes a line "FRAME NS" to `file`.times: the frame of the file that the
// run begins with and the moment the pointer reaches it; the run's later
// frames follow at the rate. A program that does not write in time gets an
// underrun, as on a card; one whose stop threshold is the boundary hears
// the card play on, silence where nothing was written, as a card that fills
// silence does. alsa-lib's own `null` takes everything at once and `file`
// writes at its slave's pace, so neither has a clock to measure by.
//
//   pcm_type.kkclock { lib "/path/libasound_module_pcm_kkclock.so" }
//   pcm.!default { type kkclock file "/path/sound.raw" }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int64_t kNsPerSecond = 1'000'000'000;
constexpr unsigned kRate = 48000;

int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

struct ClockSink {
  snd_pcm_ioplug_t io{};
  snd_pcm_ioplug_callback_t callbacks{};
  int timer = -1;
  int data = -1;
  FILE* times = nullptr;
  std::vector<int16_t> ring;
  snd_pcm_uframes_t availMin = 0;
  snd_pcm_uframes_t boundary = 1;
  bool playsOn = false;
  bool running = false;
  int64_t startNs = 0;
  // Frames of this run passed by the pointer.
  uint64_t played = 0;

  // Frames of this run the program has given, or skipped.
  uint64_t Written() const { return io.appl_ptr; }

  uint64_t PlayedBy(int64_t ns) const {
    return static_cast<uint64_t>((ns - startNs) * io.rate / kNsPerSecond);
  }
  int64_t MomentOf(uint64_t frame) const {
    return startNs + static_cast<int64_t>((frame * kNsPerSecond + io.rate - 1) / io.rate);
  }
  // Up to the frame the pointer reached by then, or, for a card that stops
  // when it runs dry, the last frame written.
  uint64_t PassedBy(int64_t ns) const {
    const uint64_t passed = PlayedBy(ns);
    return playsOn ? passed : std::min(passed, Written());
  }
  // `given`: frames being given, not yet counted by alsa-lib.
  int64_t AvailBy(int64_t ns, uint64_t given = 0) const {
    return static_cast<int64_t>(io.buffer_size + PassedBy(ns)) -
           static_cast<int64_t>(Written() + given);
  }
};

// The frames the pointer passed go to the file, and their places in the
// ring to silence, which is what a place not written again plays.
void PlayTo(ClockSink& sink, uint64_t frame) {
  while (sink.played < frame) {
    const std::size_t at = sink.played % sink.ring.size();
    const std::size_t count = std::min<uint64_t>(frame - sink.played, sink.ring.size() - at);
    if (write(sink.data, sink.ring.data() + at, count * sizeof(int16_t)) < 0) return;
    std::fill_n(sink.ring.begin() + static_cast<std::ptrdiff_t>(at), count, int16_t{0});
    sink.played += count;
  }
}

// The poll descriptor is a timer that goes off when the program may write:
// at once while there is room and the card waits to start, else when the
// pointer frees the room the program asked for.
void Rearm(ClockSink& sink, uint64_t given = 0) {
  itimerspec when{};
  const uint64_t written = sink.Written() + given;
  int64_t ns = 0;
  if (!sink.running) {
    ns = written < sink.io.buffer_size ? 1 : 0;
  } else if (sink.AvailBy(NowNs(), given) >= static_cast<int64_t>(sink.availMin)) {
    ns = 1;
  } else {
    ns = sink.MomentOf(written + sink.availMin - sink.io.buffer_size);
  }
  const int flags = ns > 1 ? TFD_TIMER_ABSTIME : 0;
  when.it_value = {static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
  timerfd_settime(sink.timer, flags, &when, nullptr);
}

ClockSink& Of(snd_pcm_ioplug_t* io) { return *static_cast<ClockSink*>(io->private_data); }

int Start(snd_pcm_ioplug_t* io) {
  ClockSink& sink = Of(io);
  sink.startNs = NowNs();
  sink.running = true;
  struct stat file {};
  fstat(sink.data, &file);
  std::fprintf(sink.times, "%lld %lld\n", static_cast<long long>(file.st_size / 2),
               static_cast<long long>(sink.startNs));
  std::fflush(sink.times);
  Rearm(sink);
  return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
  ClockSink& sink = Of(io);
  if (sink.running) PlayTo(sink, sink.PassedBy(NowNs()));
  sink.running = false;
  Rearm(sink);
  return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
  ClockSink& sink = Of(io);
  if (sink.running) {
    const int64_t now = NowNs();
    if (!sink.playsOn && sink.PlayedBy(now) > sink.Written()) {
      PlayTo(sink, sink.Written());
      sink.running = false;
      return -EPIPE;
    }
    PlayTo(sink, sink.PassedBy(now));
    Rearm(sink);
  }
  // The whole count: a program late by more than a buffer is told so.
  return static_cast<snd_pcm_sframes_t>(sink.played % sink.boundary);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                           snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  ClockSink& sink = Of(io);
  const auto* base = static_cast<const char*>(areas[0].addr);
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    // A frame whose moment has gone is never heard.
    const uint64_t frame = sink.Written() + i;
    if (frame < sink.played) continue;
    const std::size_t bit = areas[0].first + (offset + i) * areas[0].step;
    sink.ring[frame % sink.ring.size()] = *reinterpret_cast<const int16_t*>(base + bit / 8);
  }
  Rearm(sink, size);
  return static_cast<snd_pcm_sframes_t>(size);
}

int HwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* /*params*/) {
  Of(io).ring.assign(io->buffer_size, 0);
  return 0;
}

int SwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
  ClockSink& sink = Of(io);
  snd_pcm_uframes_t stop = 0;
  snd_pcm_sw_params_get_avail_min(params, &sink.availMin);
  snd_pcm_sw_params_get_boundary(params, &sink.boundary);
  snd_pcm_sw_params_get_stop_threshold(params, &stop);
  sink.playsOn = stop >= sink.boundary;
  return 0;
}

int Prepare(snd_pcm_ioplug_t* io) {
  ClockSink& sink = Of(io);
  sink.running = false;
  sink.played = 0;
  std::fill(sink.ring.begin(), sink.ring.end(), int16_t{0});
  if (sink.availMin == 0) sink.availMin = io->period_size;
  Rearm(sink);
  return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int /*nfds*/,
                unsigned short* revents) {
  ClockSink& sink = Of(io);
  uint64_t expirations = 0;
  if ((fds[0].revents & POLLIN) != 0 && read(sink.timer, &expirations, sizeof expirations) < 0) {
    expirations = 0;
  }
  if (sink.running) {
    *revents = sink.AvailBy(NowNs()) >= static_cast<int64_t>(sink.availMin) ? POLLOUT : 0;
  } else {
    *revents = sink.Written() < sink.io.buffer_size ? POLLOUT : 0;
  }
  Rearm(sink);
  return 0;
}

int Close(snd_pcm_ioplug_t* io) {
  ClockSink* sink = &Of(io);
  if (sink->timer >= 0) close(sink->timer);
  if (sink->data >= 0) close(sink->data);
  if (sink->times != nullptr) std::fclose(sink->times);
  delete sink;
  return 0;
}

int Constrain(snd_pcm_ioplug_t* io) {
  static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
  int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses);
  if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, kRate, kRate);
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 32, 1 << 16);
  }
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  if (err >= 0) {
    err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 64, 1 << 20);
  }
  return err;
}

std::string FileOf(snd_config_t* conf) {
  snd_config_iterator_t i = nullptr;
  snd_config_iterator_t next = nullptr;
  snd_config_for_each(i, next, conf) {
    snd_config_t* entry = snd_config_iterator_entry(i);
    const char* id = nullptr;
    const char* value = nullptr;
    if (snd_config_get_id(entry, &id) < 0) continue;
    if (std::string(id) == "file" && snd_config_get_string(entry, &value) >= 0) return value;
  }
  return "";
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(kkclock) {
  (void)root;
  const std::string path = FileOf(conf);
  if (path.empty()) {
    SNDERR("kkclock: no file given");
    return -EINVAL;
  }
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  auto* sink = new ClockSink;
  sink->io.private_data = sink;
  sink->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  sink->data = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  sink->times = std::fopen((path + ".times").c_str(), "ae");
  if (sink->timer < 0 || sink->data < 0 || sink->times == nullptr) {
    Close(&sink->io);
    return -errno;
  }
  sink->callbacks.start = Start;
  sink->callbacks.stop = Stop;
  sink->callbacks.pointer = Pointer;
  sink->callbacks.transfer = Transfer;
  sink->callbacks.close = Close;
  sink->callbacks.hw_params = HwParams;
  sink->callbacks.sw_params = SwParams;
  sink->callbacks.prepare = Prepare;
  sink->callbacks.poll_revents = PollRevents;
  sink->io.version = SND_PCM_IOPLUG_VERSION;
  sink->io.name = "a sound card on the real clock";
  sink->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC | SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
  sink->io.poll_fd = sink->timer;
  sink->io.poll_events = POLLIN;
  sink->io.callback = &sink->callbacks;
  int err = snd_pcm_ioplug_create(&sink->io, name, stream, mode);
  if (err < 0) {
    Close(&sink->io);
    return err;
  }
  err = Constrain(&sink->io);
  if (err < 0) {
    snd_pcm_ioplug_delete(&sink->io);
    return err;
  }
  *pcmp = sink->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(kkclock);

}  // extern "C"
