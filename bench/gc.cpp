// Garbage collection over generated data and cache folders: 20 real stores
// with 2,000 blob files each, 60 job folders with ended traces, 5,000
// thumbnail folders, 2,000 component crops and 10 joined rooms.
//
// BM_DryRun times a dry run against a floor measured in the same run: two
// no-follow lstat walks of both folders (nftw with FTW_PHYS, as du does).
// "of_floor" is the dry run's time over the floor's (goal at most 1.5).
// BM_RealRun collects a fresh copy of the folders each time; "sweep_share" is
// the time store::Sweep alone takes on another fresh copy over the whole run.
// BM_TraceEnded reads the end of a 1 GiB trace with a short last line against
// a 1 KiB one ("of_small", goal at most 2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "base/context.h"
#include "base/random.h"
#include "base/testing/temp_dir.h"
#include "model/capture.h"
#include "store/blobs.h"
#include "store/capture/drop.h"
#include "store/capture/runs.h"
#include "store/store.h"
#include "upkeep/gc.h"
#include "upkeep/run_cache.h"
#include "upkeep/testing/fixture.h"

namespace {

using namespace tandrel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using upkeep::testing::Age;
using upkeep::testing::Put;

constexpr int kStores = 20;
constexpr int kBlobsPerStore = 2000;
constexpr int kJobs = 60;
constexpr int kThumbs = 5000;
constexpr int kCrops = 2000;
constexpr int kRooms = 10;

const base::Context kBg = base::Background();

void die(const std::string& what) {
  std::fprintf(stderr, "gc bench: %s\n", what.c_str());
  std::exit(1);
}

std::shared_ptr<store::Store> openStore(const fs::path& project) {
  auto s = store::Store::OpenAt(kBg, (project / "project.db").string(),
                                (project / "blobs" / "sha256").string());
  if (!s) die(s.error().Message());
  return *s;
}

// Each blob gets its own file (BlobPath writes an inline blob out once); all
// of them are old enough to sweep and nothing refers to them.
void makeStore(const fs::path& project, int index) {
  auto s = openStore(project);
  for (int b = 0; b < kBlobsPerStore; ++b) {
    const std::string content = "blob " + std::to_string(index) + "/" + std::to_string(b) + " " +
                                std::string(512, 'x');
    auto blob = store::PutBlob(kBg, *s, store::BytesReader(content));
    if (!blob) die(blob.error().Message());
    auto path = store::BlobPath(kBg, *s, blob->Hash);
    if (!path) die(path.error().Message());
    Age(*path, 2h);
  }
  model::Run run;
  run.ID = "landed";
  if (auto added = store::AddRun(kBg, *s, run); !added) die(added.error().Message());
  if (auto closed = s->Close(); !closed) die(closed.error().Message());
}

void makeCache(const fs::path& cache) {
  const std::string trace = R"({"type":"meta","runId":"r"})" "\n"
                            R"({"type":"end","status":"passed"})" "\n";
  for (int j = 0; j < kJobs; ++j) {
    const fs::path job = cache / "runs" / ("core" + std::to_string(j % 3)) / ("job" + std::to_string(j));
    const auto age = std::chrono::hours(2 + j * 4);
    Put(job / "run" / "trace.ndjson", trace, age);
    Put(job / "run" / "shot.png", std::string(4096, 'p'), age);
    Age(job / "run", age);
    Age(job, age);
  }
  for (int t = 0; t < kThumbs; ++t) {
    const fs::path dir = cache / "thumbs" / base::RandomHex(32);
    Put(dir / "t.jpg", std::string(2048, 't'));
    Age(dir, 2h);
  }
  for (int c = 0; c < kCrops; ++c) {
    const std::string hash = base::RandomHex(32);
    Put(cache / "components" / hash.substr(0, 2) / (hash + "-0-0-10-10.png"), std::string(512, 'c'));
  }
  for (int r = 0; r < kRooms; ++r) {
    Put(cache / "joined" / base::RandomHex(32) / "replica-v1" / "copy.db", std::string(8192, 'r'),
        std::chrono::hours(24 * (r + 1)));
  }
}

// The generated folders, made once for the whole program.
struct Fixture {
  base::testing::TempDir dir;
  fs::path data = fs::path(dir.Path()) / "data";
  fs::path cache = fs::path(dir.Path()) / "cache";

  Fixture() {
    for (int i = 0; i < kStores; ++i) makeStore(data / "projects" / base::RandomHex(20), i);
    makeCache(cache);
  }

  // A copy of both folders below at, for a run that changes them; cp -a
  // keeps the ages the collection goes by.
  void CopyTo(const fs::path& at) const {
    fs::remove_all(at);
    fs::create_directories(at);
    const std::string cmd = "cp -a '" + data.string() + "' '" + cache.string() + "' '" + at.string() + "'";
    if (std::system(cmd.c_str()) != 0) die(cmd);
  }
};

const Fixture& fixture() {
  static const Fixture f;  // removed at exit
  return f;
}

upkeep::GCOptions options(const fs::path& data, const fs::path& cache, bool dry) {
  upkeep::GCOptions o;
  o.DataDir = data.string();
  o.CacheDir = cache.string();
  o.DryRun = dry;
  return o;
}

int64_t g_walked = 0;
int countEntry(const char*, const struct stat* st, int, struct FTW*) {
  if (S_ISREG(st->st_mode)) g_walked += st->st_size;
  return 0;
}

int64_t lstatWalk(const fs::path& root) {
  g_walked = 0;
  if (::nftw(root.c_str(), countEntry, 64, FTW_PHYS) != 0) die("nftw " + root.string());
  return g_walked;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_DryRun(benchmark::State& state) {
  const Fixture& f = fixture();
  double gc = 0, floor = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto [report, status] = upkeep::GC(kBg, options(f.data, f.cache, true));
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(report);
    if (!status) die(status.error().Message());
    const int64_t bytes = lstatWalk(f.data) + lstatWalk(f.cache);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(bytes);
    gc += seconds(t1 - t0);
    floor += seconds(t2 - t1);
  }
  state.counters["of_floor"] = gc / floor;
  state.counters["dry_ms"] = 1000 * gc / state.iterations();
  state.counters["floor_ms"] = 1000 * floor / state.iterations();
}
BENCHMARK(BM_DryRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_RealRun(benchmark::State& state) {
  const Fixture& f = fixture();
  const fs::path work = fs::path(f.dir.Path()) / "work";
  double gc = 0, sweep = 0;
  int64_t freed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.CopyTo(work);
    state.ResumeTiming();
    auto t0 = Clock::now();
    auto [report, status] = upkeep::GC(kBg, options(work / "data", work / "cache", false));
    gc += seconds(Clock::now() - t0);
    if (!status) die(status.error().Message());
    freed = report.FreedBytes;

    state.PauseTiming();
    f.CopyTo(work);
    for (const auto& project : fs::directory_iterator(work / "data" / "projects")) {
      auto s = openStore(project.path());
      auto t1 = Clock::now();
      auto swept = store::Sweep(kBg, *s);
      sweep += seconds(Clock::now() - t1);
      if (!swept) die(swept.error().Message());
      if (auto closed = s->Close(); !closed) die(closed.error().Message());
    }
    state.ResumeTiming();
  }
  fs::remove_all(work);
  state.counters["sweep_share"] = sweep / gc;
  state.counters["freed_mb"] = static_cast<double>(freed) / (1 << 20);
}
BENCHMARK(BM_RealRun)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A trace of size bytes (sparse, so 1 GiB costs no disk) ending in a short
// end line.
fs::path makeTrace(const fs::path& dir, const std::string& name, off_t size) {
  const fs::path p = dir / name;
  const std::string end = "\n" R"({"type":"end","status":"passed"})" "\n";
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ::ftruncate(fd, size - static_cast<off_t>(end.size())) != 0 ||
      ::pwrite(fd, end.data(), end.size(), size - static_cast<off_t>(end.size())) !=
          static_cast<ssize_t>(end.size())) {
    die("write " + p.string());
  }
  ::close(fd);
  return p;
}

void BM_TraceEnded(benchmark::State& state) {
  base::testing::TempDir dir;
  const fs::path big = makeTrace(dir.Path(), "big.ndjson", off_t(1) << 30);
  const fs::path small = makeTrace(dir.Path(), "small.ndjson", 1024);
  double tb = 0, ts = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    const bool a = upkeep::TraceEnded(big.string());
    auto t1 = Clock::now();
    const bool b = upkeep::TraceEnded(small.string());
    auto t2 = Clock::now();
    if (!a || !b) die("a trace did not read as ended");
    tb += seconds(t1 - t0);
    ts += seconds(t2 - t1);
  }
  state.counters["of_small"] = tb / ts;
}
BENCHMARK(BM_TraceEnded)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
