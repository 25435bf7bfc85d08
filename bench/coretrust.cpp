// Trust and detection costs against floors measured in the same run: the
// tree hash of a generated 10,000-file core (about 50 MB) on a miss, against
// SHA-256 of the same bytes plus the two lstat walks the hash makes
// ("vs_floor", goal at most 1.3), and on a hit, against one bare lstat walk
// ("vs_walk", goal at most 1.5); and the detect walk of 200,000 entries
// against a bare getdents walk of the same tree ("vs_getdents", goal at most 2).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "coreproc/detect.h"
#include "coreproc/tree_hash.h"

namespace {

using namespace tandrel;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Times calls into coreproc against plain file-system work on generated trees, both in every
// iteration, and reports the call's time over the floor's, so lower is better. The trees are built
// once, on first use, below a single temporary folder that main removes after the runs. The two
// hash benchmarks share one tree: the miss case changes a file's times before each call, while the
// hit case leaves the tree alone after a warming call.
std::string scratch() {
  static const std::string dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "tandrel-coretrust-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return dir;
}

// 10,000 files of 5,000 bytes in 100 folders.
const std::string& coreFolder() {
  static const std::string dir = [] {
    std::string d = scratch() + "/core";
    std::string content(5000, 'x');
    for (int f = 0; f < 100; ++f) {
      fs::create_directories(d + "/lib" + std::to_string(f));
      for (int i = 0; i < 100; ++i) {
        // Varies the first byte through 26 letters, so files 0 and 26 of a folder are alike but
        // neighbours differ.
        content[0] = static_cast<char>('a' + i % 26);
        std::ofstream(d + "/lib" + std::to_string(f) + "/m" + std::to_string(i) + ".js") << content;
      }
    }
    return d;
  }();
  return dir;
}

// 200 folders of 1,000 names (hard links of one file each): 200,200 entries.
const std::string& projectFolder() {
  static const std::string dir = [] {
    std::string d = scratch() + "/project";
    for (int f = 0; f < 200; ++f) {
      std::string sub = d + "/d" + std::to_string(f);
      fs::create_directories(sub);
      std::string first = sub + "/f0";
      std::ofstream(first) << "";
      // Links avoid creating 200,000 separate files. A fresh first file per folder keeps each at
      // 1,000 links, below limits such as ext4's 65,000.
      for (int i = 1; i < 1000; ++i) {
        if (::link(first.c_str(), (sub + "/f" + std::to_string(i)).c_str()) != 0) std::abort();
      }
    }
    return d;
  }();
  return dir;
}

// One bare walk: lstat of every entry, no sorting, no strings kept.
int64_t lstatWalk(const std::string& dir) {
  int64_t n = 0;
  // Folders count as entries too, so the core tree gives 10,100. Symbolic links to folders are not
  // followed by default.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st;
    ::lstat(it->path().c_str(), &st);
    ++n;
  }
  return n;
}

// Hashes each file by itself and feeds the hex digests to a total. Files come in directory order,
// which is not fixed, so the result serves only to cost the work and is not a stable tree hash.
std::string hashBytes(const std::string& dir) {
  base::Sha256 total;
  std::vector<char> buf(1 << 20);
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
    base::Sha256 one;
    for (ssize_t r; (r = ::read(fd, buf.data(), buf.size())) > 0;) one.Update(std::string_view(buf.data(), static_cast<size_t>(r)));
    ::close(fd);
    total.Update(one.HexSum());
  }
  return total.HexSum();
}

// Runs f once and returns the elapsed time; results have to leave through DoNotOptimize or a check
// inside f.
template <class F>
Clock::duration timed(F f) {
  auto t = Clock::now();
  f();
  return Clock::now() - t;
}

void BM_TreeHashMiss(benchmark::State& state) {
  const std::string& dir = coreFolder();
  const std::string touched = dir + "/lib0/m0.js";
  Clock::duration ours{0}, floor{0};
  // Grows by one second per iteration, so no two iterations set the same file time. The change is
  // made outside the timed part.
  int64_t stamp = 1000000000;
  for (auto _ : state) {
    struct timespec ts[2] = {{stamp, 0}, {stamp, 0}};
    ++stamp;
    ::utimensat(AT_FDCWD, touched.c_str(), ts, 0);  // a new signature: a miss
    ours += timed([&] {
      if (!coreproc::hashCoreContext(base::Background(), dir)) std::abort();
    });
    floor += timed([&] {
      benchmark::DoNotOptimize(hashBytes(dir));
      benchmark::DoNotOptimize(lstatWalk(dir));
      benchmark::DoNotOptimize(lstatWalk(dir));
    });
  }
  state.counters["hash_ms"] = std::chrono::duration<double, std::milli>(ours).count() / static_cast<double>(state.iterations());
  state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / static_cast<double>(state.iterations());
  // Here the measured call is on top: 130 ms against a floor of 100 ms gives 1.3, just at the
  // goal. The goal is only reported; exceeding it fails nothing.
  state.counters["vs_floor"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(floor);
  state.counters["goal_max"] = 1.3;
}
BENCHMARK(BM_TreeHashMiss)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TreeHashHit(benchmark::State& state) {
  const std::string& dir = coreFolder();
  // Hashes once before the clocks start, so that the calls in the loop find an unchanged, already
  // hashed tree.
  if (!coreproc::hashCoreContext(base::Background(), dir)) std::abort();
  Clock::duration ours{0}, walk{0};
  for (auto _ : state) {
    ours += timed([&] {
      if (!coreproc::hashCoreContext(base::Background(), dir)) std::abort();
    });
    walk += timed([&] { benchmark::DoNotOptimize(lstatWalk(dir)); });
  }
  state.counters["hit_ms"] = std::chrono::duration<double, std::milli>(ours).count() / static_cast<double>(state.iterations());
  state.counters["walk_ms"] = std::chrono::duration<double, std::milli>(walk).count() / static_cast<double>(state.iterations());
  state.counters["vs_walk"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(walk);
  state.counters["goal_max"] = 1.5;
}
BENCHMARK(BM_TreeHashHit)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// A bare recursive getdents walk, counting entries.
int64_t getdentsWalk(int fd) {
  int64_t n = 0;
  std::vector<char> buf(32768);
  std::vector<std::string> subs;
  for (;;) {
    // Zero means the folder is finished and a negative value is an error; both end the listing.
    // The calls use up the descriptor's position, so another walk needs a freshly opened one.
    long got = ::syscall(SYS_getdents64, fd, buf.data(), buf.size());
    if (got <= 0) break;
    for (long off = 0; off < got;) {
      auto* d = reinterpret_cast<struct dirent64*>(buf.data() + off);
      // Records vary in length. Stepping on before the test below lets its continue move to the
      // next record.
      off += d->d_reclen;
      // Skips "." and "..", which would otherwise be counted and descended into without end.
      if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0))) continue;
      ++n;
      // Relies on the type the file system reports; an entry of unknown type is counted but not
      // entered.
      if (d->d_type == DT_DIR) subs.emplace_back(d->d_name);
    }
  }
  // Subfolders are opened only after the listing ends, one at a time, so open descriptors grow
  // with depth and not with width.
  for (const std::string& name : subs) {
    int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    n += getdentsWalk(sub);
    ::close(sub);
  }
  return n;
}

void BM_DetectWalk(benchmark::State& state) {
  const std::string& dir = projectFolder();
  coreproc::DetectRules rules;
  // Matches nothing in the tree, so the walk cannot stop early on a hit.
  rules.AnyFiles = {"**/no-such-file"};
  Clock::duration ours{0}, floor{0};
  for (auto _ : state) {
    ours += timed([&] {
      coreproc::DetectResult r = coreproc::Evaluate(rules, base::Background(), dir);
      // Requires the walk to report truncation, so the project tree's 200,200 entries must stay
      // above the limit at which Evaluate cuts off.
      if (r.Matched || !r.Truncated) std::abort();
    });
    floor += timed([&] {
      int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      benchmark::DoNotOptimize(getdentsWalk(fd));
      ::close(fd);
    });
  }
  state.counters["walk_ms"] = std::chrono::duration<double, std::milli>(ours).count() / static_cast<double>(state.iterations());
  state.counters["getdents_ms"] = std::chrono::duration<double, std::milli>(floor).count() / static_cast<double>(state.iterations());
  state.counters["vs_getdents"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(floor);
  state.counters["goal_max"] = 2.0;
}
BENCHMARK(BM_DetectWalk)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Written out in place of BENCHMARK_MAIN so that the scratch folder can be removed once the
// benchmarks are done.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // If no benchmark ran, scratch() creates the folder here and it is removed at once. The error
  // code overload keeps a failed removal from throwing.
  fs::remove_all(scratch(), ec);
  return 0;
}
