/* The machine's own share of a key's latency and of a delay's overshoot.
   "pipe": one process writes its monotonic time into a pipe at random
   moments, another sleeping in poll on the pipe wakes and takes the
   difference. "timer": a process with 1 us of timer slack sleeps to
   absolute times on the monotonic clock (clock_nanosleep) and takes how
   late it woke. Prints one line per wake-up: its kind and nanoseconds. */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kWakeUps = 300 };

static int64_t Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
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
    const struct timespec at = {(time_t)(wake / 1000000000), (long)(wake % 1000000000)};
    if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) != 0) return 1;
    printf("timer %lld\n", (long long)(Now() - wake));
  }
  return 0;
}

int main(void) {
  srand(1);
  if (Pipe() != 0) return 1;
  fflush(stdout);
  return Timer();
}
