/*
 * Raises a thread's priority by trying four steps in order, direct realtime, realtime through
 * rtkit, direct nice, nice through rtkit, and stopping at the first that succeeds. The limits and
 * the steps reach the deciding function in a PrioritySystem, so the order is kept apart from the
 * system calls and the bus. Both rtkit steps share one connection, opened at the first question
 * and closed when the attempt returns. PriorityRequest runs the attempt on a detached thread and
 * publishes the outcome through atomics in a report that both sides keep alive.
 */
#include "platform/linux/realtime_thread.h"

#include <dbus/dbus.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace kk {
namespace {

constexpr int kNiceBase = 20;  // RLIMIT_NICE counts from here down
// Serves both as the bus name and as the interface, in method calls and in property reads.
constexpr char kRtkitService[] = "org.freedesktop.RealtimeKit1";
constexpr char kRtkitPath[] = "/org/freedesktop/RealtimeKit1";
// rtkit answers at once; a bus that does not is given up on.
constexpr int kBusTimeoutMs = 500;

// Beyond any priority or nice level a limit could allow.
constexpr rlim_t kNoLimit = 99;

// An unlimited value is the largest rlim_t, so it is capped before the cast to int. A failed read
// gives 0, which rules out both direct steps for an unprivileged thread.
int Limit(__rlimit_resource resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0) return 0;
  return static_cast<int>(std::min(limit.rlim_cur, kNoLimit));
}

bool HasNiceCapability() {
  // Version 3 spreads the capability bits over 32-bit words, hence the array below and the
  // division and remainder that pick word and bit. A pid of 0 means the calling thread.
  __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
  if (syscall(SYS_capget, &header, data.data()) != 0) return false;
  return (data[CAP_SYS_NICE / 32].effective & (1U << (CAP_SYS_NICE % 32))) != 0;
}

// SCHED_RESET_ON_FORK: a process the thread starts is not realtime.
bool SetRealtime(pid_t thread, int priority) {
  const sched_param parameter{.sched_priority = priority};
  return sched_setscheduler(thread, SCHED_RR | SCHED_RESET_ON_FORK, &parameter) == 0;
}

// On Linux a thread has a nice level of its own.
bool SetNice(pid_t thread, int nice) {
  return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), nice) == 0;
}

// rtkit on the system bus, reached on first use and closed with this.
class Rtkit {
 public:
  Rtkit() = default;
  Rtkit(const Rtkit&) = delete;
  Rtkit& operator=(const Rtkit&) = delete;
  ~Rtkit() {
    if (bus_ == nullptr) return;
    // A private connection has to be closed before its last reference is dropped; unref alone does
    // not close it.
    dbus_connection_close(bus_);
    dbus_connection_unref(bus_);
  }

  // Both properties are read before anything is changed. With 4 wanted and a maximum of 3, granted
  // becomes 3. It is written before the request is made, so it means something only when the
  // result is true.
  bool MakeRealtime(pid_t thread, int wanted, int& granted) {
    const std::optional<int64_t> most = Property("MaxRealtimePriority");
    const std::optional<int64_t> cpuLimit = Property("RTTimeUSecMax");
    if (!most || !cpuLimit) return false;
    granted = std::min(wanted, static_cast<int>(*most));
    // rtkit grants realtime only to a process whose realtime threads are
    // stopped when they spin, as they are with a CPU time limit.
    if (granted < 1 || !LimitRealtimeCpu(static_cast<rlim_t>(*cpuLimit))) return false;
    auto priority = static_cast<dbus_uint32_t>(granted);
    return Call("MakeThreadRealtime", thread, DBUS_TYPE_UINT32, &priority);
  }

  bool MakeNice(pid_t thread, int wanted, int& granted) {
    const std::optional<int64_t> lowest = Property("MinNiceLevel");
    if (!lowest) return false;
    granted = std::max(wanted, static_cast<int>(*lowest));
    // A level of 0 or above would raise nothing, so rtkit is not asked for it.
    if (granted >= 0) return false;
    auto nice = static_cast<dbus_int32_t>(granted);
    return Call("MakeThreadHighPriority", thread, DBUS_TYPE_INT32, &nice);
  }

 private:
  static bool LimitRealtimeCpu(rlim_t microseconds) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return false;
    // A hard limit that is already tight enough stays, since the soft limit cannot exceed it.
    // Otherwise both are lowered, for the whole process, and an unprivileged process cannot raise
    // the hard one again.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= microseconds) return true;
    limit.rlim_cur = limit.rlim_max = microseconds;
    return setrlimit(RLIMIT_RTTIME, &limit) == 0;
  }

  bool Connect() {
    if (bus_ != nullptr) return true;
    // A failed connection is remembered, so the nice step does not try again after the realtime
    // step found no bus.
    if (triedBus_) return false;
    triedBus_ = true;
    DBusError error;
    dbus_error_init(&error);
    bus_ = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    dbus_error_free(&error);
    // libdbus makes connections from dbus_bus_get_private end the process when the bus goes away;
    // losing the bus must not stop the program.
    if (bus_ != nullptr) dbus_connection_set_exit_on_disconnect(bus_, FALSE);
    return bus_ != nullptr;
  }

  // The reply, or null; the caller unrefs it.
  DBusMessage* Send(DBusMessage* message) {
    DBusError error;
    dbus_error_init(&error);
    // Null on a timeout and also when the service answers with an error. The message is released
    // either way, so callers must not touch it after Send.
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(bus_, message, kBusTimeoutMs, &error);
    dbus_error_free(&error);
    dbus_message_unref(message);
    return reply;
  }

  std::optional<int64_t> Property(const char* name) {
    if (!Connect()) return std::nullopt;
    DBusMessage* message = dbus_message_new_method_call(kRtkitService, kRtkitPath,
                                                        "org.freedesktop.DBus.Properties", "Get");
    if (message == nullptr) return std::nullopt;
    const char* interface = kRtkitService;
    dbus_message_append_args(message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                             DBUS_TYPE_INVALID);
    DBusMessage* reply = Send(message);
    if (reply == nullptr) return std::nullopt;
    std::optional<int64_t> value;
    DBusMessageIter outer;
    DBusMessageIter variant;
    if (dbus_message_iter_init(reply, &outer) &&
        dbus_message_iter_get_arg_type(&outer) == DBUS_TYPE_VARIANT) {
      dbus_message_iter_recurse(&outer, &variant);
      // Get wraps its answer in a variant, and the number inside may have either width. Any other
      // type leaves the value empty, which the callers treat as a refusal.
      if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT32) {
        dbus_int32_t number = 0;
        dbus_message_iter_get_basic(&variant, &number);
        value = number;
      } else if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_INT64) {
        dbus_int64_t number = 0;
        dbus_message_iter_get_basic(&variant, &number);
        value = number;
      }
    }
    dbus_message_unref(reply);
    return value;
  }

  // levelType must match what level points to: unsigned 32 bits for a realtime priority, signed 32
  // bits for a nice level.
  bool Call(const char* method, pid_t thread, int levelType, void* level) {
    if (!Connect()) return false;
    DBusMessage* message =
        dbus_message_new_method_call(kRtkitService, kRtkitPath, kRtkitService, method);
    if (message == nullptr) return false;
    auto threadId = static_cast<dbus_uint64_t>(thread);
    dbus_message_append_args(message, DBUS_TYPE_UINT64, &threadId, levelType, level,
                             DBUS_TYPE_INVALID);
    DBusMessage* reply = Send(message);
    if (reply == nullptr) return false;
    const bool granted = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    dbus_message_unref(reply);
    return granted;
  }

  DBusConnection* bus_ = nullptr;
  bool triedBus_ = false;
};

}  // namespace

std::string DescribeScheduling(int policy, int level) {
  const std::string number = std::to_string(level);
  // The kernel reports the reset flag mixed into the policy, and no case would match with it left
  // in.
  switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_FIFO:
      return "realtime (SCHED_FIFO " + number + ")";
    case SCHED_RR:
      return "realtime (SCHED_RR " + number + ")";
    default:
      return level != 0 ? "nice " + number : "normal priority";
  }
}

// What the thread was given, in the words of what it runs at.
std::string Describe(const ThreadPriority& priority) {
  using Way = ThreadPriority::Way;
  const bool realtime = priority.way == Way::Realtime || priority.way == Way::RealtimeThroughRtkit;
  const bool throughRtkit =
      priority.way == Way::RealtimeThroughRtkit || priority.way == Way::NiceThroughRtkit;
  // Without a grant the level is taken as 0, which reads as "normal priority".
  const int level = priority.way == Way::Unchanged ? 0 : priority.level;
  const std::string scheduling = DescribeScheduling(realtime ? SCHED_RR : SCHED_OTHER, level);
  return throughRtkit ? scheduling + " through rtkit" : scheduling;
}

ThreadScheduling CurrentThreadScheduling() {
  const int policy = sched_getscheduler(0);
  sched_param parameter{};
  // A failed query returns zeros, the same as an ordinary thread at nice 0.
  if (policy < 0 || sched_getparam(0, &parameter) != 0) return {};
  const int base = policy & ~SCHED_RESET_ON_FORK;
  if (base == SCHED_FIFO || base == SCHED_RR) return {policy, parameter.sched_priority};
  return {policy, getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()))};
}

ThreadPriority RaiseThreadPriority(pid_t thread, const PrioritySystem& system) {
  using Way = ThreadPriority::Way;
  // A limit of 2 lowers the request to 2; a limit of 0 skips the step. rtkit is then asked for the
  // full priority, because this limit does not bind it.
  const int realtime =
      system.privileged ? kRealtimePriority : std::min(kRealtimePriority, system.realtimeLimit);
  if (realtime >= 1 && system.setRealtime(thread, realtime)) return {Way::Realtime, realtime};
  int granted = 0;
  if (system.rtkitRealtime(thread, kRealtimePriority, granted)) {
    return {Way::RealtimeThroughRtkit, granted};
  }
  // A limit of 31 allows 20 - 31 = -11, the full raise; 25 allows only -5; 0 gives 20, which the
  // test below turns away.
  const int nice =
      system.privileged ? kRaisedNice : std::max(kRaisedNice, kNiceBase - system.niceLimit);
  if (nice < 0 && system.setNice(thread, nice)) return {Way::Nice, nice};
  if (system.rtkitNice(thread, kRaisedNice, granted)) return {Way::NiceThroughRtkit, granted};
  return {};
}

ThreadPriority RaiseThreadPriority(pid_t thread) {
  // std::function needs copyable callables and Rtkit cannot be copied, so the two lambdas share
  // one through the pointer.
  const auto rtkit = std::make_shared<Rtkit>();
  const PrioritySystem system{
      .privileged = HasNiceCapability(),
      .realtimeLimit = Limit(RLIMIT_RTPRIO),
      .niceLimit = Limit(RLIMIT_NICE),
      .setRealtime = SetRealtime,
      .setNice = SetNice,
      .rtkitRealtime = [rtkit](pid_t id, int wanted,
                               int& granted) { return rtkit->MakeRealtime(id, wanted, granted); },
      .rtkitNice = [rtkit](pid_t id, int wanted,
                           int& granted) { return rtkit->MakeNice(id, wanted, granted); },
  };
  return RaiseThreadPriority(thread, system);
}

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void RaisePriorityLater(pid_t thread, std::function<void(ThreadPriority)> done) {
  // Nothing joins this thread, so done must own or share whatever it uses.
  std::thread([thread, done = std::move(done)] { done(RaiseThreadPriority(thread)); }).detach();
}

void PriorityRequest::AskForThisThread() {
  if (asked_) return;
  asked_ = true;
  // The id is taken here, on the asking thread; inside the callback it would name the helper. The
  // copied pointer keeps the report alive if the request is destroyed first.
  RaisePriorityLater(CurrentThreadId(), [report = report_](ThreadPriority granted) {
    report->way.store(granted.way);
    report->level.store(granted.level);
    report->known.store(true, std::memory_order_release);
  });
}

std::string PriorityRequest::Granted() const {
  // Pairs with the release store, so once known reads true, way and level are the granted ones.
  if (!report_->known.load(std::memory_order_acquire)) return {};
  return Describe(ThreadPriority{report_->way.load(), report_->level.load()});
}

}  // namespace kk
