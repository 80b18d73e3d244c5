/*
 * Checks how a thread's priority is raised: realtime directly, realtime through rtkit, a nice
 * level directly, then a nice level through rtkit, stopping at the first that works. The first
 * suite replaces the four steps with lambdas that record each request, so order and levels can be
 * compared without changing a real thread. One test then raises a real thread and compares what is
 * reported with what the kernel says. The last suite forks a child for each case, which sets its
 * own limits, gives up its privilege and sends a report back through a pipe.
 */
#include "platform/linux/realtime_thread.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace kk {
namespace {

using Way = ThreadPriority::Way;

constexpr pid_t kThread = 4242;

struct PriorityCase {
  std::string name;
  bool privileged;
  // The highest realtime priority allowed without privilege. 0 allows none, and the direct step is
  // then not even asked.
  int realtimeLimit;
  // Counted as the kernel counts RLIMIT_NICE: n allows nice levels down to 20 - n, so 25 stops at
  // -5.
  int niceLimit;
  bool realtimeTakes;  // what the kernel does when asked
  bool niceTakes;
  int rtkitMostPriority;  // 0: no rtkit
  int rtkitLowestNice;    // 0: rtkit grants no nice level
  Way way;
  int level;
  std::vector<std::string> asked;  // every step, with the level asked for
};

class RaiseThreadPriorityTest : public testing::TestWithParam<PriorityCase> {};

TEST_P(RaiseThreadPriorityTest, TakesTheFirstWayTheSystemAllows) {
  const PriorityCase& c = GetParam();
  std::vector<std::string> asked;
  const PrioritySystem system{
      .privileged = c.privileged,
      .realtimeLimit = c.realtimeLimit,
      .niceLimit = c.niceLimit,
      .setRealtime =
          [&](pid_t thread, int priority) {
            EXPECT_EQ(thread, kThread);
            asked.push_back("realtime " + std::to_string(priority));
            return c.realtimeTakes;
          },
      .setNice =
          [&](pid_t thread, int nice) {
            EXPECT_EQ(thread, kThread);
            asked.push_back("nice " + std::to_string(nice));
            return c.niceTakes;
          },
      .rtkitRealtime =
          [&](pid_t thread, int wanted, int& granted) {
            EXPECT_EQ(thread, kThread);
            asked.push_back("rtkit realtime " + std::to_string(wanted));
            // With a ceiling of 1 the wanted 4 becomes 1 and counts as granted. With 0 it becomes
            // 0, which is no realtime priority, so the step fails.
            granted = std::min(wanted, c.rtkitMostPriority);
            return granted >= 1;
          },
      .rtkitNice =
          [&](pid_t thread, int wanted, int& granted) {
            EXPECT_EQ(thread, kThread);
            asked.push_back("rtkit nice " + std::to_string(wanted));
            // A lower nice is stronger, so the maximum is the weaker of the two: -11 wanted with a
            // floor of -5 gives -5. A floor of 0 gives 0, which gains nothing, and the step fails.
            granted = std::max(wanted, c.rtkitLowestNice);
            return granted < 0;
          },
  };
  const ThreadPriority priority = RaiseThreadPriority(kThread, system);
  EXPECT_EQ(priority.way, c.way);
  EXPECT_EQ(priority.level, c.level);
  // Comparing the whole list also shows that nothing is asked after a success and that a step the
  // limits rule out is skipped.
  EXPECT_EQ(asked, c.asked);
}

// Privilege overrides the limits: realtime 4 is asked though the limit is 0. Without it the
// request is cut to the limit, from 4 to 2, or from nice -11 to 20 - 25 = -5. A refusal moves on
// to the next step, so PrivilegedButRefused goes through all four. In NothingAllowed the kernel
// would say yes, but with both limits at 0 only rtkit is asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, RaiseThreadPriorityTest,
    testing::Values(
        PriorityCase{"PrivilegedWithoutLimits",
                     true,
                     0,
                     0,
                     true,
                     true,
                     0,
                     0,
                     Way::Realtime,
                     kRealtimePriority,
                     {"realtime 4"}},
        PriorityCase{"LimitAboveTheWanted",
                     false,
                     95,
                     0,
                     true,
                     true,
                     0,
                     0,
                     Way::Realtime,
                     4,
                     {"realtime 4"}},
        PriorityCase{
            "LimitBelowTheWanted", false, 2, 0, true, true, 0, 0, Way::Realtime, 2, {"realtime 2"}},
        PriorityCase{"NoRealtimeLimitAsksRtkit",
                     false,
                     0,
                     0,
                     true,
                     true,
                     20,
                     -15,
                     Way::RealtimeThroughRtkit,
                     4,
                     {"rtkit realtime 4"}},
        PriorityCase{"RtkitsOwnCeiling",
                     false,
                     0,
                     0,
                     false,
                     false,
                     1,
                     -15,
                     Way::RealtimeThroughRtkit,
                     1,
                     {"rtkit realtime 4"}},
        PriorityCase{"KernelRefusesDespiteTheLimit",
                     false,
                     10,
                     0,
                     false,
                     false,
                     3,
                     0,
                     Way::RealtimeThroughRtkit,
                     3,
                     {"realtime 4", "rtkit realtime 4"}},
        PriorityCase{"NiceWithinItsLimit",
                     false,
                     0,
                     35,
                     false,
                     true,
                     0,
                     0,
                     Way::Nice,
                     -11,
                     {"rtkit realtime 4", "nice -11"}},
        PriorityCase{"NiceLimitBelowTheWanted",
                     false,
                     0,
                     25,
                     false,
                     true,
                     0,
                     0,
                     Way::Nice,
                     -5,
                     {"rtkit realtime 4", "nice -5"}},
        PriorityCase{"NiceThroughRtkit",
                     false,
                     0,
                     0,
                     false,
                     false,
                     0,
                     -15,
                     Way::NiceThroughRtkit,
                     -11,
                     {"rtkit realtime 4", "rtkit nice -11"}},
        PriorityCase{"RtkitsLowestNice",
                     false,
                     0,
                     0,
                     false,
                     false,
                     0,
                     -5,
                     Way::NiceThroughRtkit,
                     -5,
                     {"rtkit realtime 4", "rtkit nice -11"}},
        PriorityCase{"PrivilegedButRefused",
                     true,
                     0,
                     0,
                     false,
                     false,
                     0,
                     0,
                     Way::Unchanged,
                     0,
                     {"realtime 4", "rtkit realtime 4", "nice -11", "rtkit nice -11"}},
        PriorityCase{"NothingAllowed",
                     false,
                     0,
                     0,
                     true,
                     true,
                     0,
                     0,
                     Way::Unchanged,
                     0,
                     {"rtkit realtime 4", "rtkit nice -11"}}),
    [](const testing::TestParamInfo<PriorityCase>& param) { return param.param.name; });

TEST(DescribeTest, SaysTheWayAndTheLevel) {
  EXPECT_EQ(Describe({Way::Realtime, 4}), "realtime (SCHED_RR 4)");
  EXPECT_EQ(Describe({Way::RealtimeThroughRtkit, 1}), "realtime (SCHED_RR 1) through rtkit");
  EXPECT_EQ(Describe({Way::Nice, -11}), "nice -11");
  EXPECT_EQ(Describe({Way::NiceThroughRtkit, -5}), "nice -5 through rtkit");
  EXPECT_EQ(Describe({}), "normal priority");
}

TEST(DescribeSchedulingTest, SaysThePolicyAndTheLevel) {
  EXPECT_EQ(DescribeScheduling(SCHED_FIFO, 88), "realtime (SCHED_FIFO 88)");
  // Linux reports the reset-on-fork flag inside the policy, so it has to be taken off before the
  // name is chosen.
  EXPECT_EQ(DescribeScheduling(SCHED_RR | SCHED_RESET_ON_FORK, 20), "realtime (SCHED_RR 20)");
  EXPECT_EQ(DescribeScheduling(SCHED_OTHER, -11), "nice -11");
  EXPECT_EQ(DescribeScheduling(SCHED_OTHER, 0), "normal priority");
  EXPECT_EQ(DescribeScheduling(SCHED_OTHER, 5), "nice 5");
}

// On this system, whatever it allows: the thread has what is said.
TEST(RaiseThreadPriorityTest, TheThreadHasWhatIsSaid) {
  std::promise<ThreadPriority> said;
  ThreadPriority priority;
  int policy = -1;
  sched_param parameter{};
  int nice = 0;
  ThreadScheduling read;
  // A thread of its own keeps the raised priority away from the one that runs the tests. It must
  // take the readings itself, since 0 means the caller.
  std::thread thread([&] {
    RaisePriorityLater(CurrentThreadId(), [&](ThreadPriority granted) { said.set_value(granted); });
    // The result arrives through the callback; waiting for it keeps the readings below from being
    // taken before the change.
    priority = said.get_future().get();
    policy = sched_getscheduler(0);
    sched_getparam(0, &parameter);
    // On Linux the nice level belongs to a thread, so its id is passed rather than the process's.
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
    read = CurrentThreadScheduling();
  });
  thread.join();
  EXPECT_EQ(read.policy, policy);
  EXPECT_EQ(read.level, priority.way == Way::Realtime || priority.way == Way::RealtimeThroughRtkit
                            ? parameter.sched_priority
                            : nice);
  switch (priority.way) {
    case Way::Realtime:
    case Way::RealtimeThroughRtkit:
      EXPECT_EQ(policy, SCHED_RR | SCHED_RESET_ON_FORK);
      EXPECT_EQ(parameter.sched_priority, priority.level);
      break;
    case Way::Nice:
    case Way::NiceThroughRtkit:
      EXPECT_EQ(policy, SCHED_OTHER);
      EXPECT_EQ(nice, priority.level);
      break;
    // No level is compared here: the thread keeps the nice it inherited, whatever that is.
    case Way::Unchanged:
      EXPECT_EQ(policy, SCHED_OTHER);
      break;
  }
}

// The real steps in a child process that has given up the right to any
// priority, with only the limits of the case, and no system bus.
struct LimitsCase {
  std::string name;
  int realtimeLimit;
  int niceLimit;
  Way way;
  int level;
};

class RaiseThreadPriorityLimitsTest : public testing::TestWithParam<LimitsCase> {};

// Takes CAP_SYS_NICE out of the calling thread's effective and permitted sets. With it the kernel
// would let the thread go past the two limits under test; once it is gone from permitted, capset
// cannot restore it. Returns false if either system call fails.
bool DropNiceCapability() {
  __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
  std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
  if (syscall(SYS_capget, &header, data.data()) != 0) return false;
  // CAP_SYS_NICE is 23, so this is bit 23 of word 0 of the two 32-bit words that version 3 uses.
  const unsigned bit = 1U << (CAP_SYS_NICE % 32);
  data[CAP_SYS_NICE / 32].effective &= ~bit;
  data[CAP_SYS_NICE / 32].permitted &= ~bit;
  return syscall(SYS_capset, &header, data.data()) == 0;
}

bool SetLimit(__rlimit_resource resource, int value) {
  // Soft and hard limit are set alike. Lowering them is open to any process, but raising the hard
  // one needs privilege, and without it the call fails.
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  return setrlimit(resource, &limit) == 0;
}

// What the child writes back: whether it could take the case's limits, what
// was said, and what the thread has.
struct ChildReport {
  // The report crosses the pipe as raw bytes, so it must hold plain values, no strings or
  // pointers.
  bool limitsTaken = false;
  ThreadPriority priority;
  int policy = -1;
  int realtime = -1;
  int nice = 99;
};

TEST_P(RaiseThreadPriorityLimitsTest, TakesWhatTheLimitsAllow) {
  const LimitsCase& c = GetParam();
  std::array<int, 2> pipe{};
  ASSERT_EQ(::pipe(pipe.data()), 0);
  // The child's environment, limits and capabilities are its own, so none of the changes below
  // reach the test program.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ChildReport report;
    // The bus address leads nowhere, which rules rtkit out. The chain stops at the first step that
    // fails, leaving limitsTaken false.
    report.limitsTaken = setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1) == 0 &&
                         SetLimit(RLIMIT_RTPRIO, c.realtimeLimit) &&
                         SetLimit(RLIMIT_NICE, c.niceLimit) && DropNiceCapability();
    if (report.limitsTaken) {
      report.priority = RaiseThreadPriority(CurrentThreadId());
      report.policy = sched_getscheduler(0);
      sched_param parameter{};
      sched_getparam(0, &parameter);
      report.realtime = parameter.sched_priority;
      report.nice = getpriority(PRIO_PROCESS, 0);
    }
    const bool written = write(pipe[1], &report, sizeof report) == sizeof report;
    // _exit skips the exit handlers and the stream buffers copied by the fork, and keeps the child
    // from running on into the remaining tests.
    _exit(written ? 0 : 1);
  }
  // While the parent holds a writing end, read would wait forever if the child died before
  // writing; with it closed, read returns 0.
  close(pipe[1]);
  ChildReport report;
  const ssize_t got = read(pipe[0], &report, sizeof report);
  close(pipe[0]);
  int status = 0;
  // Reaps the child before the report is judged, so a failed check below leaves no zombie.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof report)) << "the child wrote no report";
  // Raising a limit takes the privilege the test may not have.
  if (!report.limitsTaken) GTEST_SKIP() << "the limits of the case could not be set here";
  EXPECT_EQ(report.priority.way, c.way);
  EXPECT_EQ(report.priority.level, c.level);
  if (c.way == Way::Realtime) {
    EXPECT_EQ(report.policy, SCHED_RR | SCHED_RESET_ON_FORK);
    EXPECT_EQ(report.realtime, c.level);
  } else {
    // Unchanged comes here too: its level 0 requires that the test itself was started at nice 0.
    EXPECT_EQ(report.policy, SCHED_OTHER);
    EXPECT_EQ(report.nice, c.level);
  }
}

// The first two rows allow less than the wanted 4 and -11, so the limits decide: 2 for realtime,
// and 20 - 30 = -10 for nice.
INSTANTIATE_TEST_SUITE_P(Cases, RaiseThreadPriorityLimitsTest,
                         testing::Values(LimitsCase{"RealtimeUpToTheLimit", 2, 0, Way::Realtime, 2},
                                         LimitsCase{"NiceUpToTheLimit", 0, 30, Way::Nice, -10},
                                         LimitsCase{"NothingAllowed", 0, 0, Way::Unchanged, 0}),
                         [](const testing::TestParamInfo<LimitsCase>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace kk
