/* The machine's own share of a key's latency and of a delay's overshoot.
   "pipe": one process writes its monotonic time into a pipe at random
   moments, another sleeping in poll on the pipe wakes and takes the
   difference. "timer": a process with 1 us of timer slack sleeps to
   absolute times on the monotonic clock (clock_nanosleep) and takes how
   late it woke. Prints one line per wake-up: its kind and nanoseconds.
   "cadence": a process asleep in poll is woken through a pipe at a sound
   server's cadence for a few seconds and does nothing else; prints the
   wake-ups a second and the CPU the woken process took, in nanoseconds,
   against the nanoseconds it ran: what the waking alone costs.
   "realtime": a thread of the highest class (SCHED_FIFO), as a sound
   server's and the program's audio threads are, sleeps to absolute times
   2 ms apart for a while, first on the machine as it is, then with every
   core kept busy by processes of the ordinary class that only spin; prints
   for each how many wake-ups, how many came over 1, 2 and 5 ms late, and
   the latest, in nanoseconds: how long even such a thread may go unrun. */
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kWakeUps = 300 };

static int64_t ClockNs(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static int64_t Now(void) { return ClockNs(CLOCK_MONOTONIC); }

/* Until an absolute time on the monotonic clock; 0 once there. */
static int SleepUntil(int64_t wakeNs) {
  const struct timespec at = {(time_t)(wakeNs / 1000000000), (long)(wakeNs % 1000000000)};
  return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL);
}

/* 20 to 60 ms, as the keys of the benchmark come. */
static int64_t RandomPauseNs(void) { return (20000 + rand() % 40000) * (int64_t)1000; }

static int Pipe(void) {
  int there[2], back[2];
  if (pipe(there) != 0 || pipe(back) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    for (int i = 0; i < kWakeUps; ++i) {
      struct pollfd input = {there[0], POLLIN, 0};
      int64_t sent = 0;
      if (poll(&input, 1, -1) != 1) return 1;
      const int64_t woken = Now();
      if (read(there[0], &sent, sizeof sent) != sizeof sent) return 1;
      const int64_t latency = woken - sent;
      if (write(back[1], &latency, sizeof latency) != sizeof latency) return 1;
    }
    _exit(0);
  }
  for (int i = 0; i < kWakeUps; ++i) {
    usleep((useconds_t)(RandomPauseNs() / 1000));
    const int64_t sent = Now();
    int64_t latency = 0;
    if (write(there[1], &sent, sizeof sent) != sizeof sent) return 1;
    if (read(back[0], &latency, sizeof latency) != sizeof latency) return 1;
    printf("pipe %lld\n", (long long)latency);
  }
  return waitpid(child, NULL, 0) == child ? 0 : 1;
}

static int Timer(void) {
  prctl(PR_SET_TIMERSLACK, 1UL);
  for (int i = 0; i < kWakeUps; ++i) {
    const int64_t wake = Now() + RandomPauseNs();
    if (SleepUntil(wake) != 0) return 1;
    printf("timer %lld\n", (long long)(Now() - wake));
  }
  return 0;
}

static int64_t CpuNs(void) { return ClockNs(CLOCK_PROCESS_CPUTIME_ID); }

enum { kCadenceSeconds = 3 };

static int Cadence(int64_t periodNs) {
  int there[2], back[2];
  if (pipe(there) != 0 || pipe(back) != 0) return 1;
  const int wakeUps = (int)(kCadenceSeconds * (int64_t)1000000000 / periodNs);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    const int64_t cpuStart = CpuNs(), start = Now();
    for (int i = 0; i < wakeUps; ++i) {
      struct pollfd input = {there[0], POLLIN, 0};
      char byte = 0;
      if (poll(&input, 1, -1) != 1 || read(there[0], &byte, 1) != 1) return 1;
    }
    const int64_t report[2] = {CpuNs() - cpuStart, Now() - start};
    if (write(back[1], report, sizeof report) != sizeof report) return 1;
    _exit(0);
  }
  prctl(PR_SET_TIMERSLACK, 1UL);
  int64_t wake = Now();
  for (int i = 0; i < wakeUps; ++i) {
    wake += periodNs;
    if (SleepUntil(wake) != 0) return 1;
    if (write(there[1], "w", 1) != 1) return 1;
  }
  int64_t report[2] = {0, 0};
  if (read(back[0], report, sizeof report) != sizeof report) return 1;
  printf("cadence %lld %lld %lld\n", (long long)(1000000000 / periodNs), (long long)report[0],
         (long long)report[1]);
  return waitpid(child, NULL, 0) == child ? 0 : 1;
}

enum { kRealtimeSeconds = 20, kRealtimePriority = 80 };

static int Realtime(const char* load) {
  const struct sched_param priority = {.sched_priority = kRealtimePriority};
  if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0) {
    printf("realtime %s unavailable\n", load);
    return 0;
  }
  const int64_t periodNs = 2000000;
  const int wakeUps = (int)(kRealtimeSeconds * (int64_t)1000000000 / periodNs);
  int over1 = 0, over2 = 0, over5 = 0;
  int64_t latest = 0;
  int64_t wake = Now();
  for (int i = 0; i < wakeUps; ++i) {
    wake += periodNs;
    if (SleepUntil(wake) != 0) return 1;
    const int64_t late = Now() - wake;
    over1 += late > 1000000;
    over2 += late > 2000000;
    over5 += late > 5000000;
    if (late > latest) latest = late;
  }
  const struct sched_param ordinary = {.sched_priority = 0};
  sched_setscheduler(0, SCHED_OTHER, &ordinary);
  printf("realtime %s %d %d %d %d %lld\n", load, wakeUps, over1, over2, over5, (long long)latest);
  return 0;
}

/* Every core busy, as stress-ng --cpu does, while the thread sleeps. */
static int RealtimeBusy(void) {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  pid_t spinners[1024];
  long started = 0;
  for (; started < cores && started < 1024; ++started) {
    const pid_t child = fork();
    if (child < 0) break;
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (volatile uint64_t n = 0;; ++n) {
      }
    }
    spinners[started] = child;
  }
  const int status = started == cores ? Realtime("busy") : 1;
  for (long i = 0; i < started; ++i) kill(spinners[i], SIGKILL);
  for (long i = 0; i < started; ++i) waitpid(spinners[i], NULL, 0);
  return status;
}

int main(void) {
  srand(1);
  if (Pipe() != 0) return 1;
  fflush(stdout);
  if (Timer() != 0) return 1;
  fflush(stdout);
  /* ALSA's period, PulseAudio's request, PipeWire's graph cycle. */
  const int64_t periodsNs[] = {2000000, 4000000, 5333333};
  for (size_t i = 0; i < sizeof periodsNs / sizeof periodsNs[0]; ++i) {
    if (Cadence(periodsNs[i]) != 0) return 1;
    fflush(stdout);
  }
  if (Realtime("quiet") != 0) return 1;
  fflush(stdout);
  return RealtimeBusy();
}
