// One look of the task watch over 2,000 unchanged task files with a warm
// cache (scanFolder, history included) against an opendir/readdir loop with
// one fstatat per entry in the same run ("ratio"; the goal is at most 1.5).
// "read_bytes" is what the look read from files, from /proc/self/io: 0 when
// every file was known from the cache.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>

#include "app/review/task_read.h"
#include "app_open.h"
#include "base/testing/temp_dir.h"
#include "platform/confined/root.h"

using namespace tandrel;

namespace {

using Clock = std::chrono::steady_clock;

int64_t readChars() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t v = 0;
  while (io >> key >> v) {
    if (key == "rchar:") return v;
  }
  return -1;
}

void BM_TaskWatchLook(benchmark::State& state) {
  base::testing::TempDir dir;
  std::string tasks = dir / "agents/tasks";
  for (int i = 1; i <= 2000; ++i) {
    std::string name = std::to_string(i) + "-fix-the-total" + (i % 10 == 0 ? ".done-1.md" : ".md");
    std::string text = "---\ncomment: " + std::to_string(i) + "\nid: c_" + std::to_string(i) +
                       "\nscreen: \"Checkout\"\ntype: bug\nstatus: " + (i % 3 ? "open" : "done") +
                       "\ncommit: 0123\n---\n\n# Comment " + std::to_string(i) + ": Fix the total\n\n" +
                       std::string(1500, 'x') + "\n\n## Result\n\nDone.\n";
    dir.Write("agents/tasks/" + name, text);
  }
  auto root = platform::Root::Open(tasks);
  if (!root) {
    state.SkipWithError(root.error().Message().c_str());
    return;
  }
  app::taskCache cache;
  auto warm = app::scanFolder(*root, &cache, true);
  if (!warm) {
    state.SkipWithError(warm.error().Message().c_str());
    return;
  }
  // Reading /proc/self/io counts itself; that much is taken off.
  int64_t self = readChars();
  self = readChars() - self;
  Clock::duration looked{}, floor{};
  int64_t read_bytes = 0;
  size_t current = 0;
  for (auto _ : state) {
    int64_t before = readChars();
    auto t0 = Clock::now();
    auto scan = app::scanFolder(*root, &cache, true);
    auto t1 = Clock::now();
    read_bytes += readChars() - before - self;
    current = scan ? scan->current.size() : 0;
    int fd = ::open(tasks.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = ::fdopendir(fd);
    size_t n = 0;
    struct stat st {};
    while (dirent* e = ::readdir(d)) {
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) ++n;
    }
    ::closedir(d);
    benchmark::DoNotOptimize(n);
    auto t2 = Clock::now();
    looked += t1 - t0;
    floor += t2 - t1;
  }
  bench::RatioCounters(state, "look", looked, floor);
  state.counters["read_bytes"] = static_cast<double>(read_bytes) / static_cast<double>(state.iterations());
  state.counters["tasks"] = static_cast<double>(current);
}
BENCHMARK(BM_TaskWatchLook)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
