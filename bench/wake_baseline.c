/* The machine's own share of a key's latency: one process writes its
   monotonic time into a pipe at random moments, another sleeping in poll on
   the pipe wakes and takes the difference. Prints one line per wake-up, in
   nanoseconds. */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kWakeUps = 300 };

static int64_t Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

int main(void) {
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
    return 0;
  }
  srand(1);
  for (int i = 0; i < kWakeUps; ++i) {
    usleep(20000 + (useconds_t)(rand() % 40000));
    const int64_t sent = Now();
    int64_t latency = 0;
    if (write(there[1], &sent, sizeof sent) != sizeof sent) return 1;
    if (read(back[0], &latency, sizeof latency) != sizeof latency) return 1;
    printf("%lld\n", (long long)latency);
  }
  return waitpid(child, NULL, 0) == child ? 0 : 1;
}
