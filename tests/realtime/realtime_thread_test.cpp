#include "platform/linux/realtime_thread.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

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
  int realtimeLimit;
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
            granted = std::min(wanted, c.rtkitMostPriority);
            return granted >= 1;
          },
      .rtkitNice =
          [&](pid_t thread, int wanted, int& granted) {
            EXPECT_EQ(thread, kThread);
            asked.push_back("rtkit nice " + std::to_string(wanted));
            granted = std::max(wanted, c.rtkitLowestNice);
            return granted < 0;
          },
  };
  const ThreadPriority priority = RaiseThreadPriority(kThread, system);
  EXPECT_EQ(priority.way, c.way);
  EXPECT_EQ(priority.level, c.level);
  EXPECT_EQ(asked, c.asked);
}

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

// On this system, whatever it allows: the thread has what is said.
TEST(RaiseThreadPriorityTest, TheThreadHasWhatIsSaid) {
  std::promise<ThreadPriority> said;
  ThreadPriority priority;
  int policy = -1;
  sched_param parameter{};
  int nice = 0;
  std::thread thread([&] {
    RaisePriorityLater(CurrentThreadId(), [&](ThreadPriority granted) { said.set_value(granted); });
    priority = said.get_future().get();
    policy = sched_getscheduler(0);
    sched_getparam(0, &parameter);
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
  });
  thread.join();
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
    case Way::Unchanged:
      EXPECT_EQ(policy, SCHED_OTHER);
      break;
  }
}

}  // namespace
}  // namespace kk
