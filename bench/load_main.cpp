// The load of a large table: the time and the peak memory of LoadScores on
// the enkat.enk of the current folder, beside the time a plain read of the
// whole file takes, both with the file read from the disk (its pages dropped
// from the page cache first) and from the page cache.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/real_time.h"
#include "scores/score_file.h"

namespace {

// Only this file's pages leave the cache; the machine's other files stay.
void DropFromPageCache() {
  const int fd = open(kk::kScoreFileName, O_RDONLY);
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

// Every byte once, in the loader's chunk size, and nothing else.
void PlainRead() {
  const int fd = open(kk::kScoreFileName, O_RDONLY);
  std::vector<char> chunk(64 * 1024);
  while (read(fd, chunk.data(), chunk.size()) > 0) {
  }
  close(fd);
}

double Seconds(void (*step)(), bool fromDisk) {
  if (fromDisk) DropFromPageCache();
  const kk::RealClock::time_point start = kk::RealClock::now();
  step();
  return std::chrono::duration<double>(kk::RealClock::now() - start).count();
}

double PeakResidentMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

}  // namespace

int main() {
  struct stat info {};
  if (stat(kk::kScoreFileName, &info) != 0) {
    std::fprintf(stderr, "no %s here\n", kk::kScoreFileName);
    return 1;
  }
  const double coldRead = Seconds(PlainRead, true);
  const double peakBefore = PeakResidentMib();
  const double coldLoad = Seconds(kk::LoadScores, true);
  const double warmRead = Seconds(PlainRead, false);
  const double warmLoad = Seconds(kk::LoadScores, false);
  std::printf("%lld | %.3f / %.3f | %.3f / %.3f | %.1f (%.1f before the load) |\n",
              static_cast<long long>(info.st_size), coldRead, coldLoad, warmRead, warmLoad,
              PeakResidentMib(), peakBefore);
  return 0;
}
