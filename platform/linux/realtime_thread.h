// A thread that must come round on time however busy the machine, such as
// the one that hands a sound server its samples: realtime scheduling where
// the system allows it, else what a desktop grants through its realtime
// policy service (rtkit, on the system bus), else a raised nice level, else
// nothing. Any thread may ask for any thread of the process.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace kk {

// Round-robin at a modest priority: just below a sound server's own output
// thread (PulseAudio's default is 5), far below the kernel's threads.
inline constexpr int kRealtimePriority = 4;
inline constexpr int kRaisedNice = -11;

struct ThreadPriority {
  enum class Way { Unchanged, Realtime, RealtimeThroughRtkit, Nice, NiceThroughRtkit };
  Way way = Way::Unchanged;
  int level = 0;  // the realtime priority, or the nice level
};

// For the debug line: "realtime (SCHED_RR 4)", "nice -11 through rtkit"...
std::string Describe(const ThreadPriority& priority);

// What the system allows and the steps that ask for it.
struct PrioritySystem {
  bool privileged = false;  // may set any priority (CAP_SYS_NICE)
  int realtimeLimit = 0;    // RLIMIT_RTPRIO: the highest realtime priority allowed
  int niceLimit = 0;        // RLIMIT_NICE: nice may be lowered to 20 - this
  // Each step is true when the thread got the priority or nice level.
  std::function<bool(pid_t thread, int priority)> setRealtime;
  std::function<bool(pid_t thread, int nice)> setNice;
  // Through rtkit: its limits are its own, asked of it first; false where
  // there is no rtkit.
  std::function<bool(pid_t thread, int wantedPriority, int& granted)> rtkitRealtime;
  std::function<bool(pid_t thread, int wantedNice, int& granted)> rtkitNice;
};

// What a thread runs at, however it came by it, for a thread the program
// did not start (a sound library's): `policy` as sched_getscheduler gives
// it, `level` the realtime priority under a realtime policy, else the nice
// level. "realtime (SCHED_FIFO 88)", "nice -11", "normal priority".
std::string DescribeScheduling(int policy, int level);

struct ThreadScheduling {
  int policy = 0;
  int level = 0;
};
ThreadScheduling CurrentThreadScheduling();

// Tries the ways in turn and says which one took.
ThreadPriority RaiseThreadPriority(pid_t thread, const PrioritySystem& system);

// The same on this system. May wait up to a fraction of a second for the
// system bus: call it where a wait costs nothing (see RaisePriorityLater).
ThreadPriority RaiseThreadPriority(pid_t thread);

// The calling thread's id, to hand RaiseThreadPriority.
pid_t CurrentThreadId();

// Raises the thread's priority on a short-lived thread of its own, so that
// neither the caller nor the thread waits for the system bus, and hands the
// result to `done` there (which must outlive nothing the caller frees).
void RaisePriorityLater(pid_t thread, std::function<void(ThreadPriority)> done);

// An audio thread's priority, asked once by the thread itself, and what it
// was granted, for any thread to read once the answer has come.
class PriorityRequest {
 public:
  // The first call asks for the calling thread; later calls do nothing.
  void AskForThisThread();
  // Described (see Describe), or empty before the answer.
  std::string Granted() const;

 private:
  // Shared with the thread that asks, which may outlive the request.
  struct Report {
    std::atomic<bool> known{false};  // set last
    std::atomic<ThreadPriority::Way> way{};
    std::atomic<int> level{0};
  };

  bool asked_ = false;
  std::shared_ptr<Report> report_ = std::make_shared<Report>();
};

}  // namespace kk
